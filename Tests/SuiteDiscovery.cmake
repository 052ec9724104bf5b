# Run by ctest before the tests: registers the CTest entries of the test executable's GoogleTest suites, a process
# for each slow suite and one shared process per core for the rest, which keeps the start-up and exit cost of the
# large sanitized binary (relocations, the leak checker's final scan) to a few dozen processes. A failure still prints
# the failing test's full name; `--gtest_filter='Suite.*'` on the executable runs one suite alone. The suite list
# (each suite with its number of tests) is cached beside the executable and rebuilt whenever the executable is newer
# than it.
#
# Expects TEST_EXECUTABLE, TEST_WORKING_DIR, SUITE_LIST_FILE, SUITE_TIMES_DIR, SUITE_COST_FILE and SUITE_RUNNER
# (RunSuite.sh) to be set by the including file.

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
    # "Suite|tests" entries, in the executable's order.
    set(entries "")
    set(suite "")
    foreach(line IN LISTS lines)
        # Suite lines start in the first column and end with a dot, perhaps followed by a type-parameter comment;
        # their tests follow, indented.
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
            if(NOT suite STREQUAL "")
                list(APPEND entries "${suite}|${count}")
            endif()
            set(suite "${CMAKE_MATCH_1}")
            set(count 0)
        elseif(line MATCHES "^  [A-Za-z_]")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
    if(NOT suite STREQUAL "")
        list(APPEND entries "${suite}|${count}")
    endif()
    file(WRITE "${SUITE_LIST_FILE}" "${entries}")
endif()
file(READ "${SUITE_LIST_FILE}" entries)

# What each suite took in earlier runs, in milliseconds: every process writes its suites' times into
# SUITE_TIMES_DIR (see RunSuite.sh), which are folded into SUITE_COST_FILE here, so a run of a few suites
# (`ctest -R`) keeps what is known of the others.
set(known "")
if(EXISTS "${SUITE_COST_FILE}")
    file(STRINGS "${SUITE_COST_FILE}" cost_lines)
    list(APPEND known ${cost_lines})
endif()
file(GLOB time_files "${SUITE_TIMES_DIR}/*.txt")
foreach(time_file IN LISTS time_files)
    file(STRINGS "${time_file}" time_lines)
    list(APPEND known ${time_lines})
endforeach()
set(known_suites "")
foreach(line IN LISTS known)
    if(line MATCHES "^([^ ]+) ([0-9]+)$")
        set(cost_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        list(APPEND known_suites "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(time_files)
    list(REMOVE_DUPLICATES known_suites)
    list(SORT known_suites)
    set(text "")
    foreach(suite IN LISTS known_suites)
        string(APPEND text "${suite} ${cost_${suite}}\n")
    endforeach()
    file(WRITE "${SUITE_COST_FILE}" "${text}")
    file(REMOVE ${time_files})
endif()

# Adds the process <name> running the suites of <filter>, with a time limit of <limit> seconds and ctest's
# estimate of its length.
function(varnhold_add_suite_process name filter limit cost_ms)
    add_test("${name}" "${SUITE_RUNNER}" "${SUITE_TIMES_DIR}/${name}.txt" "${TEST_EXECUTABLE}"
        "--gtest_filter=${filter}" "--gtest_color=no")
    math(EXPR cost_seconds "${cost_ms} / 1000 + 1")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${TEST_WORKING_DIR}" TIMEOUT ${limit}
        COST ${cost_seconds})
endfunction()

# Suites that start programs (the game, the battle runner, servers, an X server) or draw through GL run in a process
# of their own: they take seconds to minutes and are sensitive to what else runs in their process. Every other suite
# takes well under a second, about half of it the sanitized executable's start and exit, so they share as many
# processes as the machine has cores, each suite dealt in turn, longest first, to the process with the least work so
# far (a suite's own set-up then runs once). A suite's length is what it took last time, or for a suite never run
# here a guess from its number of tests.
set(SUITES_ALONE "Xvfb|InputScript|BattleRunner|Pvp|Gl$|Gl[A-Z/]|Golden|Process|Server|Soak|Offscreen|Clipboard|RenderPresets")
set(GUESSED_MS_PER_SHARED_TEST 200)
set(GUESSED_MS_PER_ALONE_TEST 20000)
execute_process(COMMAND nproc OUTPUT_VARIABLE SHARED_PROCESSES OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT SHARED_PROCESSES MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT SHARED_PROCESSES QUERY NUMBER_OF_LOGICAL_CORES)
endif()

set(shared_by_length "")
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([^|]+)\\|([0-9]+)$")
        continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(tests "${CMAKE_MATCH_2}")
    if(NOT suite MATCHES "${SUITES_ALONE}")
        if(DEFINED cost_${suite})
            set(length ${cost_${suite}})
        else()
            math(EXPR length "${tests} * ${GUESSED_MS_PER_SHARED_TEST}")
        endif()
        # Zero-padded, so the text order is the order of length.
        string(LENGTH "${length}" digits)
        math(EXPR padding "12 - ${digits}")
        string(REPEAT "0" ${padding} zeros)
        list(APPEND shared_by_length "${zeros}${length}|${suite}")
        continue()
    endif()
    if(DEFINED cost_${suite})
        set(length ${cost_${suite}})
    else()
        math(EXPR length "${tests} * ${GUESSED_MS_PER_ALONE_TEST}")
    endif()
    # A suite that hangs is stopped after five minutes (the slowest takes about one on a loaded machine), naming
    # itself, instead of holding the whole run until CI gives up on it.
    varnhold_add_suite_process("${suite}" "${suite}.*" 300 ${length})
    # The battle roads play a fight through the game's own frames with the mouse; with every core busy beside them a
    # sanitized game's frames grow so long that the clicks land late and the fight goes otherwise. They run alone, as
    # does the optimised game's drawn road through the same fight.
    # The keep's roads type a save's name and pan the camera for a set count of steps, which a starved game's
    # frames let slip as well. Gatehold's roads fight by the mouse as the first battle's do.
    if(suite STREQUAL "InputScriptBattle" OR suite STREQUAL "ReleaseBattleRoadXvfb" OR
       suite MATCHES "^InputScriptSunkenkeep" OR suite MATCHES "^InputScriptGatehold" OR
       suite STREQUAL "ReleaseGateholdXvfb")
        # Alone, the drawn ones give Mesa's software renderer a thread per core (test.sh gives every process one).
        set_tests_properties("${suite}" PROPERTIES RUN_SERIAL TRUE
            ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:${SHARED_PROCESSES}")
    endif()
    # The optimised game's campaign road fights all three maps in one run, some five minutes on a busy machine.
    if(suite STREQUAL "ReleaseBattleRoadXvfb")
        set_tests_properties("${suite}" PROPERTIES TIMEOUT 900)
    endif()
    # GlEffect compiles every cooked effect on Mesa's software driver; with other suites beside it, the leak
    # checker's tracer crashed at exit three times in a row while the driver's threads wound down (alone it passed).
    # Its exit scan is left out; the address and undefined-behaviour checks stay on.
    if(suite STREQUAL "GlEffect")
        set_tests_properties("${suite}" PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    endif()
endforeach()

foreach(index RANGE 1 ${SHARED_PROCESSES})
    set(shared_filter_${index} "")
    set(shared_length_${index} 0)
endforeach()
list(SORT shared_by_length ORDER DESCENDING)
foreach(entry IN LISTS shared_by_length)
    string(REGEX MATCH "^0*([0-9]+)\\|(.+)$" _ "${entry}")
    set(length "${CMAKE_MATCH_1}")
    set(suite "${CMAKE_MATCH_2}")
    set(least 1)
    foreach(index RANGE 2 ${SHARED_PROCESSES})
        if(shared_length_${index} LESS shared_length_${least})
            set(least ${index})
        endif()
    endforeach()
    string(APPEND shared_filter_${least} "${suite}.*:")
    math(EXPR shared_length_${least} "${shared_length_${least}} + ${length}")
endforeach()
foreach(index RANGE 1 ${SHARED_PROCESSES})
    if(shared_filter_${index} STREQUAL "")
        continue()
    endif()
    # Five minutes, or four times what the process took last time where that is longer (a machine with few cores
    # gives each process many suites).
    math(EXPR limit "${shared_length_${index}} * 4 / 1000")
    if(limit LESS 300)
        set(limit 300)
    endif()
    varnhold_add_suite_process("SharedSuites_${index}_of_${SHARED_PROCESSES}" "${shared_filter_${index}}" ${limit}
        ${shared_length_${index}})
endforeach()
