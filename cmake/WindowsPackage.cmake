# The Windows release: what goes into the player's folder beside
# quillaby.exe, and how CPack packs that folder as a zip and as an NSIS
# installer (cpack -G ZIP, cpack -G NSIS in the build folder).
#
# The folder holds every library the game loads that Windows does not have:
# the Qt libraries, the Windows platform and style plugins in the sub-folders
# Qt looks in beside the executable, and the MinGW runtime, plus the licence
# texts that come with them.

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseLicences.cmake)
quillaby_install_release_licences(${PROJECT_SOURCE_DIR}/data/windows/NOTICE.txt.in windows)

install(FILES
        $<TARGET_FILE:Qt6::Core>
        $<TARGET_FILE:Qt6::Gui>
        $<TARGET_FILE:Qt6::Widgets>
    DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The C++ runtime as the compiler links it, found where the compiler finds it
# and stripped of its symbols (Debian ships them unstripped, several times
# their size), with its terms as Debian's MinGW-w64 packages state them.
if(MINGW)
    set(stripped_runtime)
    foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(
            COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE runtime_path
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
        endif()
        set(stripped ${CMAKE_BINARY_DIR}/runtime/${runtime})
        add_custom_command(OUTPUT ${stripped}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/runtime
            COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${runtime_path}
            DEPENDS ${runtime_path}
            COMMENT "Stripping ${runtime}"
            VERBATIM)
        list(APPEND stripped_runtime ${stripped})
    endforeach()
    add_custom_target(quillaby_runtime ALL DEPENDS ${stripped_runtime})
    install(FILES ${stripped_runtime} DESTINATION .)
    foreach(package gcc-mingw-w64-base mingw-w64-common)
        set(terms /usr/share/doc/${package}/copyright)
        if(EXISTS ${terms})
            install(FILES ${terms} DESTINATION licenses/mingw-w64 RENAME ${package}.txt)
        else()
            message(WARNING "${terms} not found: the package will lack the MinGW-w64 runtime's terms")
        endif()
    endforeach()
endif()

set(CPACK_PACKAGE_NAME Quillaby)
set(CPACK_PACKAGE_VENDOR "The Quillaby developers")
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quillaby)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quillaby)
# The Start-menu shortcut: the executable's name, then the shortcut's.
set(CPACK_PACKAGE_EXECUTABLES quillaby Quillaby)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_STRIP_FILES ON)
# The generators that take the file name from here name the installer too.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackPerGenerator.cmake)

# A 64-bit installer for a 64-bit game: it runs wherever the game does, and
# under a 64-bit-only Wine. Per machine, under the 64-bit Program Files; an
# older copy is removed first.
# The uninstaller leaves the vendor's registry key behind once the game's key
# under it is gone; removed at the very end, and only if nothing else is in it.
# No file's time goes into the installer: CPack stages the files and writes
# some of its own (the dialogs' settings) afresh on every run, so their times
# would tell one build's installer from another's. Installed files take the
# time they are installed.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
SetDateSave off
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
FunctionEnd")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Quillaby)
set(CPACK_NSIS_DISPLAY_NAME Quillaby)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/quillaby.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/quillaby.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME quillaby.exe)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN quillaby.exe)

include(CPack)
