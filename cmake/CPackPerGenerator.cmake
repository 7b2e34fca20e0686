# Read by cpack once for each generator: the installer is the same package
# name with -setup.exe, beside the zip.
if(CPACK_GENERATOR STREQUAL "NSIS")
    string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()
