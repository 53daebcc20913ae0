# The program's four-number version, compiled in. Major, feature and fix come from
# the project() call; the build number is the commit count unless given.
if(KONFEX_BUILD_NUMBER STREQUAL "")
    find_package(Git QUIET)
    set(KONFEX_VERSION_BUILD 0)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            OUTPUT_VARIABLE _konfex_count OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE _konfex_git_result ERROR_QUIET)
        if(_konfex_git_result EQUAL 0 AND _konfex_count MATCHES "^[0-9]+$")
            set(KONFEX_VERSION_BUILD ${_konfex_count})
        endif()
    endif()
else()
    set(KONFEX_VERSION_BUILD ${KONFEX_BUILD_NUMBER})
endif()
set(KONFEX_VERSION_FULL "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${KONFEX_VERSION_BUILD}")
message(STATUS "Konfex version ${KONFEX_VERSION_FULL}")
