# cmake -DFILE=<metainfo file> -DFROM=<text> -DTO=<text> -DTAG=<issue tag>
#       -DWORK=<folder> -P validate_metainfo_fails.cmake
#
# The check of validate_metainfo.cmake itself: FILE with FROM replaced by TO
# must fail it, and the failure must name TAG.

cmake_minimum_required(VERSION 3.21)

file(READ "${FILE}" text)
string(FIND "${text}" "${FROM}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${FILE} holds no '${FROM}' to replace")
endif()
string(REPLACE "${FROM}" "${TO}" text "${text}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${FILE}" NAME)
file(WRITE "${WORK}/${name}" "${text}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -DFILE=${WORK}/${name}
        -P "${CMAKE_CURRENT_LIST_DIR}/validate_metainfo.cmake"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    RESULT_VARIABLE status)
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a file with ${TAG}:\n${output}")
endif()
if(NOT output MATCHES "\nrejected: ${TAG}\n")
    message(FATAL_ERROR "the check failed, but not on ${TAG}:\n${output}")
endif()
message("failed on ${TAG}, as it should")
