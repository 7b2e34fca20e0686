# The web build: how the game is linked for a browser, and the page's folder
# that `cmake --install` lays out (index.html, the game's .js and .wasm, Qt's
# loader, the icons, the web app manifest, the service worker and the
# licences), which any static web server serves as it is.

# Only the title's wait, NewGame()'s nested event loop, has to be suspended
# while the browser runs: Asyncify is linked in for it, but only the functions
# that can be on the stack then are instrumented (web/asyncify-add.txt; every
# other indirect call is taken never to suspend). Instrumenting every
# function would cost a quarter more download. The list is the stack at the
# suspension, frame by frame, as the browser's console shows it for a build
# linked at -O0 with --profiling-funcs; names that the optimizer inlines away
# draw a warning at the link and are harmless, since their callers are listed.
set(asyncify_add ${PROJECT_SOURCE_DIR}/web/asyncify-add.txt)
target_link_options(quillaby PRIVATE
    -Oz
    "SHELL:-s ASYNCIFY=1"
    "SHELL:-s ASYNCIFY_IGNORE_INDIRECT=1"
    "SHELL:-s ASYNCIFY_ADD=@${asyncify_add}")
set_property(TARGET quillaby APPEND PROPERTY LINK_DEPENDS ${asyncify_add})
# The game's .js starts with a hint to chromium (web/compile-ahead.js).
set(compile_ahead ${PROJECT_SOURCE_DIR}/web/compile-ahead.js)
target_link_options(quillaby PRIVATE "SHELL:--extern-pre-js ${compile_ahead}")
set_property(TARGET quillaby APPEND PROPERTY LINK_DEPENDS ${compile_ahead})
# The game draws PNG pictures only.
qt_import_plugins(quillaby EXCLUDE_BY_TYPE imageformats)

# What a player downloads, smaller (bench/wasm-size.mjs shows where the
# bytes go): the small allocator, and the JavaScript minified by the Closure
# Compiler. (-Oz already has the optimizer take low memory as unused; a
# second -Oz run over what Asyncify made would save 13 KB, but every game
# left alone then ended the same way, 13 games of 13, where both endings
# come otherwise.)
# Debian's emscripten finds only Debian's own Closure Compiler, from 2013,
# which cannot read emscripten's JavaScript: the build uses the one npm
# installs from tools/closure/package-lock.json (tools/web-release.sh runs
# npm ci there), named to emscripten for the link alone.
set(QUILLABY_CLOSURE_COMPILER ${PROJECT_SOURCE_DIR}/tools/closure/node_modules/.bin/google-closure-compiler
    CACHE FILEPATH "The Closure Compiler that emscripten minifies the web build's JavaScript with")
if(NOT EXISTS ${QUILLABY_CLOSURE_COMPILER})
    message(FATAL_ERROR "${QUILLABY_CLOSURE_COMPILER} is missing: run `npm ci` in tools/closure (tools/web-release.sh does)")
endif()
target_link_options(quillaby PRIVATE
    "SHELL:-s MALLOC=emmalloc"
    "SHELL:--closure 1")
set_property(TARGET quillaby PROPERTY CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env EM_CLOSURE_COMPILER=${QUILLABY_CLOSURE_COMPILER})

# Qt links its modules' resources in whole, whether anything reads them or
# not: the standard icons of dialogs, file views and dock windows, the
# message box's, the PDF writer's and the shaders of OpenGL-composited
# widgets (a third of a megabyte, compressed). The game's windows reach none
# of them: its style draws the scroll bar and the button in code, and the
# windows' frames are the platform plugin's own drawing.
foreach(number RANGE 1 4)
    foreach(module IN ITEMS Gui Widgets)
        if(TARGET Qt6::${module}_resources_${number})
            set_target_properties(Qt6::${module}_resources_${number} PROPERTIES
                IMPORTED_OBJECTS_RELEASE "" IMPORTED_OBJECTS "")
        endif()
    endforeach()
endforeach()
target_sources(quillaby PRIVATE ${PROJECT_SOURCE_DIR}/web/left_out_qt_resources.cpp)

# --- the page's folder ----------------------------------------------------------

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseLicences.cmake)
quillaby_install_release_licences(${PROJECT_SOURCE_DIR}/data/web/NOTICE.txt.in wasm)
# Our changes to Qt's source, as tools/build-qt.sh applied them to the Qt
# linked in: the notice names them, and the LGPL wants them at hand.
if(EXISTS ${QT6_INSTALL_PREFIX}/patches)
    install(DIRECTORY ${QT6_INSTALL_PREFIX}/patches/ DESTINATION licenses/qt-patches)
endif()

# The game's .js is installed with the target (app/); its .wasm lies beside it.
install(FILES $<TARGET_FILE_DIR:quillaby>/quillaby.wasm DESTINATION .)
install(FILES
        ${PROJECT_SOURCE_DIR}/web/index.html
        ${PROJECT_SOURCE_DIR}/web/page.js
        ${QT6_INSTALL_PREFIX}/plugins/platforms/qtloader.js
        ${PROJECT_SOURCE_DIR}/assets/icon.png
        ${PROJECT_SOURCE_DIR}/web/manifest.webmanifest
    DESTINATION .)

# The icons the web app manifest names: the 32 px icon scaled by whole
# pixels (6 and 16), as crisp as it is drawn.
find_program(QUILLABY_NODE NAMES node nodejs REQUIRED DOC "node, to make the page's icons and service worker")
set(web_icons)
foreach(size 192 512)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/web/icon-${size}.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/web
        COMMAND ${QUILLABY_NODE} ${PROJECT_SOURCE_DIR}/web/icon.mjs ${PROJECT_SOURCE_DIR}/assets/icon.png ${size} ${icon}
        DEPENDS ${PROJECT_SOURCE_DIR}/web/icon.mjs ${PROJECT_SOURCE_DIR}/assets/icon.png
        COMMENT "Scaling the icon to ${size}x${size} for the web app manifest"
        VERBATIM)
    list(APPEND web_icons ${icon})
endforeach()
add_custom_target(quillaby_web_icons ALL DEPENDS ${web_icons})
install(FILES ${web_icons} DESTINATION .)

# Qt for WebAssembly links in three fonts for the text it draws itself
# (DejaVu Sans, DejaVu Sans Mono and Vera: a megabyte, half a megabyte of the
# compressed download). The only such text here is the windows' captions,
# drawn in Vera, Qt's default face there; so the game leaves Qt's three out
# and carries Vera alone, Debian's copy of the same file, which it registers
# itself (UseCaptionFont).
set(vera_dir /usr/share/fonts/truetype/ttf-bitstream-vera)
if(NOT EXISTS ${vera_dir}/Vera.ttf)
    message(FATAL_ERROR "${vera_dir}/Vera.ttf is missing: install Debian's ttf-bitstream-vera")
endif()
set_target_properties(Qt6::QWasmIntegrationPlugin_resources_1 PROPERTIES
    IMPORTED_OBJECTS_RELEASE "" IMPORTED_OBJECTS "")
qt_add_resources(quillaby_core "caption_font"
    PREFIX "/web"
    BASE ${vera_dir}
    FILES ${vera_dir}/Vera.ttf)
install(FILES /usr/share/doc/ttf-bitstream-vera/copyright
    DESTINATION licenses/fonts RENAME Vera-copyright.txt)

# The service worker names every file it caches by the hash of its contents,
# so it is written last, from the installed files themselves.
install(CODE "
    execute_process(
        COMMAND \"${QUILLABY_NODE}\" \"${PROJECT_SOURCE_DIR}/web/release-key.mjs\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
        COMMAND_ERROR_IS_FATAL ANY)
")
