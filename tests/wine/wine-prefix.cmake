# Makes or removes the Wine prefix of the Windows storage tests; CTest runs it with WINEPREFIX
# and the rest of Wine's settings in the environment.
#   cmake -DACTION=create|remove -DPREFIX=<dir> -DWINE=<wine> [-DWINESERVER=<wineserver>] -P wine-prefix.cmake
if(NOT PREFIX OR NOT "$ENV{WINEPREFIX}" STREQUAL PREFIX)
    message(FATAL_ERROR "WINEPREFIX must be ${PREFIX}, not '$ENV{WINEPREFIX}'")
endif()

if(ACTION STREQUAL "create")
    file(REMOVE_RECURSE "${PREFIX}")
    execute_process(COMMAND "${WINE}" wineboot.exe -i
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
        message(FATAL_ERROR "Wine could not make its prefix in ${PREFIX} (${WINE}: ${rc})\n${out}\n"
                            "Install Wine with: ./build.sh packages wine wine64")
    endif()
elseif(ACTION STREQUAL "remove")
    # Ends this prefix's wineserver only (the one the tests started), then its files.
    if(WINESERVER)
        execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    endif()
    file(REMOVE_RECURSE "${PREFIX}")
else()
    message(FATAL_ERROR "ACTION must be create or remove")
endif()
