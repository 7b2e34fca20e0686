# The licence texts that go with a release of the game built against one of
# our own Qt builds (tools/build-qt.sh): the game's own licence, Qt's and
# those of what it is built from, with a notice of where its source comes
# from, and the carried banner faces with what the IPA Font License asks of
# a derived font (a copy of each, the licence and how to use the originals).
#
#   quillaby_install_release_licences(NOTICE_TEMPLATE QT_TARGET)
#
# NOTICE_TEMPLATE names the notice to configure with the Qt source package's
# version (@QT_SOURCE_VERSION@); QT_TARGET is the build-qt.sh target, named
# in the message when the Qt build lacks its licences.
function(quillaby_install_release_licences notice_template qt_target)
    set(qt_licences ${QT6_INSTALL_PREFIX}/licenses)
    if(NOT EXISTS ${qt_licences}/qt/SOURCE-VERSION)
        message(FATAL_ERROR "${qt_licences}/qt/SOURCE-VERSION is missing: build Qt with tools/build-qt.sh ${qt_target}")
    endif()
    file(STRINGS ${qt_licences}/qt/SOURCE-VERSION QT_SOURCE_VERSION LIMIT_COUNT 1)
    configure_file(${notice_template} ${CMAKE_BINARY_DIR}/NOTICE.txt @ONLY)

    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
    install(DIRECTORY ${qt_licences}/ DESTINATION licenses PATTERN SOURCE-VERSION EXCLUDE)
    install(FILES ${CMAKE_BINARY_DIR}/NOTICE.txt DESTINATION licenses)
    install(FILES
            ${PROJECT_SOURCE_DIR}/assets/fonts/README.txt
            ${PROJECT_SOURCE_DIR}/assets/fonts/IPA_Font_License_v1.0.txt
            ${PROJECT_SOURCE_DIR}/assets/fonts/banner-mincho.ttf
            ${PROJECT_SOURCE_DIR}/assets/fonts/banner-gothic.ttf
        DESTINATION licenses/fonts)
endfunction()
