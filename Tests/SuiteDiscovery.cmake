# Run by ctest before the tests: registers the CTest entries of the test executable's GoogleTest suites, a process
# for each slow suite and a few shared ones for the rest, which keeps the start-up and exit cost of the large
# sanitized binary (relocations, the leak checker's final scan) to a few dozen processes. A failure still prints the
# failing test's full name; `--gtest_filter='Suite.*'` on the executable runs one suite alone. The suite list is
# cached beside the executable and rebuilt whenever the executable is newer than it.
#
# Expects TEST_EXECUTABLE, TEST_WORKING_DIR, SUITE_LIST_FILE and SUITE_RUNNER (RunSuite.sh) to be set by the
# including file.

if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(WARNING "VarnholdTests: ${TEST_EXECUTABLE} does not exist; build it first")
    return()
endif()

if(NOT EXISTS "${SUITE_LIST_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${SUITE_LIST_FILE}")
    execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${TEST_WORKING_DIR}"
        OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "VarnholdTests: listing the tests failed (${result}):\n${listing}")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    foreach(line IN LISTS lines)
        # Suite lines start in the first column and end with a dot, perhaps followed by a type-parameter comment.
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
            list(APPEND suites "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    file(WRITE "${SUITE_LIST_FILE}" "${suites}")
endif()

file(READ "${SUITE_LIST_FILE}" suites)

# Suites that start programs (the game, the battle runner, servers, an X server) or draw through GL run in a process
# of their own: they take seconds to minutes and are sensitive to what else runs in their process. Every other suite
# takes well under a second, about half of it the sanitized executable's start and exit, so they share
# SHARED_PROCESSES processes, dealt out suite by suite in turn (a suite's own set-up then runs once).
set(SUITES_ALONE "Xvfb|InputScript|BattleRunner|Pvp|Gl$|Gl[A-Z/]|Golden|Process|Server|Soak|Offscreen|Clipboard|RenderPresets")
set(SHARED_PROCESSES 16)
foreach(index RANGE 1 ${SHARED_PROCESSES})
    set(shared_filter_${index} "")
endforeach()
set(shared_next 1)
foreach(suite IN LISTS suites)
    if(NOT suite MATCHES "${SUITES_ALONE}")
        string(APPEND shared_filter_${shared_next} "${suite}.*:")
        math(EXPR shared_next "${shared_next} % ${SHARED_PROCESSES} + 1")
        continue()
    endif()
    add_test("${suite}" "${SUITE_RUNNER}" "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*" "--gtest_color=no")
    # A suite that hangs is stopped after five minutes (the slowest takes about one on a loaded machine), naming
    # itself, instead of holding the whole run until CI gives up on it.
    set_tests_properties("${suite}" PROPERTIES WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT 300)
    # The battle roads play a fight through the game's own frames with the mouse; with every core busy beside them a
    # sanitized game's frames grow so long that the clicks land late and the fight goes otherwise. They run alone, as
    # does the optimised game's drawn road through the same fight.
    # The keep's roads type a save's name and pan the camera for a set count of steps, which a starved game's
    # frames let slip as well.
    if(suite STREQUAL "InputScriptBattle" OR suite STREQUAL "ReleaseBattleRoadXvfb" OR
       suite MATCHES "^InputScriptSunkenkeep")
        set_tests_properties("${suite}" PROPERTIES RUN_SERIAL TRUE)
    endif()
    # GlEffect compiles every cooked effect on Mesa's software driver; with other suites beside it, the leak
    # checker's tracer crashed at exit three times in a row while the driver's threads wound down (alone it passed).
    # Its exit scan is left out; the address and undefined-behaviour checks stay on.
    if(suite STREQUAL "GlEffect")
        set_tests_properties("${suite}" PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    endif()
endforeach()
foreach(index RANGE 1 ${SHARED_PROCESSES})
    if(shared_filter_${index} STREQUAL "")
        continue()
    endif()
    set(name "SharedSuites_${index}_of_${SHARED_PROCESSES}")
    add_test("${name}" "${SUITE_RUNNER}" "${TEST_EXECUTABLE}" "--gtest_filter=${shared_filter_${index}}"
        "--gtest_color=no")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT 300)
endforeach()
