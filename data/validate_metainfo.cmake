# cmake -DFILE=<metainfo file> [-DPREFIX=<install prefix>] -P validate_metainfo.cmake
#
# Validates the metainfo file on its own, then, when PREFIX is given, the whole
# installed tree (which also checks that the launchable desktop entry is
# installed beside it). Fails on every issue appstreamcli reports, pedantic
# hints included, except those in `accepted`, and on every error whatever its
# tag. Debian 12's appstream (0.16) and Debian 13's (1.0) report different
# issues on the same file; each is held to what it reports.

cmake_minimum_required(VERSION 3.21)

# cid-contains-uppercase-letter (pedantic): the component id keeps the capital
# of the reverse-DNS application id, so that it stays equal to the desktop
# file's name and to the id Wayland compositors are given.
#
# developer-name-tag-deprecated, developer-info-missing (infos, appstream 1.0
# only): the file names its developer with <developer_name>, which both
# appstreams read, 1.0 as the name of its <developer>. The <developer> block
# that 1.0 asks for is unknown to 0.16, which calls it an unknown tag and
# would leave a Debian 12 software centre with no developer to show.
#
# url-homepage-missing (a warning, appstream 1.0 only): the project has no
# homepage, so the file gives none rather than an invented one.
set(accepted
    cid-contains-uppercase-letter
    developer-name-tag-deprecated
    developer-info-missing
    url-homepage-missing)

find_program(APPSTREAMCLI appstreamcli REQUIRED)

function(validate command target)
    execute_process(
        COMMAND "${APPSTREAMCLI}" ${command} --no-net --pedantic --strict --explain "${target}"
        OUTPUT_VARIABLE report
        ERROR_VARIABLE report
        RESULT_VARIABLE status)
    message("${report}")
    # Issue lines read "  X: <where>: <tag> <detail>", X one of E, W, I, P.
    string(REGEX MATCHALL "(^|\n) *[EWIP]: [^\n]*" issues "${report}")
    foreach(issue IN LISTS issues)
        string(REGEX MATCH "([EWIP]): [^ ]+ ([^ \n]+)" _ "${issue}")
        if(CMAKE_MATCH_1 STREQUAL "E" OR NOT CMAKE_MATCH_2 IN_LIST accepted)
            string(STRIP "${issue}" issue)
            message("rejected: ${CMAKE_MATCH_2}")
            message(FATAL_ERROR "appstreamcli ${command} reported: ${issue}")
        endif()
    endforeach()
    # --strict fails on the accepted infos and warnings too; a failure with no
    # issue reported at all is one this check cannot read.
    if(NOT status EQUAL 0 AND NOT issues)
        message(FATAL_ERROR "appstreamcli ${command} failed (${status})")
    endif()
endfunction()

validate(validate "${FILE}")
if(DEFINED PREFIX)
    validate(validate-tree "${PREFIX}")
endif()
