# cmake -DFILE=<metainfo file> -DPREFIX=<install prefix> -P validate_metainfo.cmake
#
# Validates the metainfo file on its own, then the whole installed tree (which
# also checks that the launchable desktop entry is installed beside it). Fails
# on every issue appstreamcli reports, pedantic hints included, except those
# in `accepted`.

cmake_minimum_required(VERSION 3.21)

# cid-contains-uppercase-letter: the component id keeps the capital of the
# reverse-DNS application id, so that it stays equal to the desktop file's
# name and to the id Wayland compositors are given.
set(accepted cid-contains-uppercase-letter)

find_program(APPSTREAMCLI appstreamcli REQUIRED)

function(validate command target)
    execute_process(
        COMMAND "${APPSTREAMCLI}" ${command} --no-net --pedantic --strict --explain "${target}"
        OUTPUT_VARIABLE report
        ERROR_VARIABLE report
        RESULT_VARIABLE status)
    message("${report}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "appstreamcli ${command} failed (${status})")
    endif()
    # Issue lines read "  X: <where>: <tag> <detail>", X one of E, W, I, P.
    string(REGEX MATCHALL "(^|\n) *[EWIP]: [^\n]*" issues "${report}")
    foreach(issue IN LISTS issues)
        string(REGEX MATCH "[EWIP]: [^ ]+ ([^ \n]+)" _ "${issue}")
        if(NOT CMAKE_MATCH_1 IN_LIST accepted)
            message(FATAL_ERROR "appstreamcli ${command} reported:${issue}")
        endif()
    endforeach()
endfunction()

validate(validate "${FILE}")
validate(validate-tree "${PREFIX}")
