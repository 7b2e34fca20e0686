# cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -P install_for_test.cmake
#
# Installs the build into PREFIX, emptied first so that nothing left from an
# earlier run can stand in for a file the install no longer puts there.
cmake_minimum_required(VERSION 3.21)

# A DESTDIR in the environment would put the files elsewhere.
unset(ENV{DESTDIR})
file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
    COMMAND_ERROR_IS_FATAL ANY)
