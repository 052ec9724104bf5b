#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, runs them.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
# No include may point up the layers of the source tree; cheap, so it runs before the build.
./scripts/check-layers.sh

# The compiler cache rewrites paths below the tree to relative ones and ignores the working folder, so a clone
# in another folder hits what an earlier clone compiled (the build also maps the tree's path out of debug info).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

BUILD_DIR=${VARNHOLD_TEST_BUILD_DIR:-build-test}
RUN_DIR=${VARNHOLD_BUILD_DIR:-build}

# At the end, pass or fail: how long the builds and ctest took, and the ten slowest suites of this run (each
# process of suites writes its suites' times, see Tests/RunSuite.sh).
build_seconds=""
ctest_seconds=""
fuzz_seconds=""
report_times() {
    # Runs on the way out, pass or fail: nothing here may change the run's exit status.
    set +e
    echo
    [ -n "$build_seconds" ] && echo "test.sh: the builds took ${build_seconds} s wall"
    [ -n "$ctest_seconds" ] && echo "test.sh: ctest took ${ctest_seconds} s wall"
    [ -n "$fuzz_seconds" ] && echo "test.sh: the fuzz targets' build and regression pass took ${fuzz_seconds} s wall"
    if [ -n "$ctest_seconds" ] && compgen -G "$BUILD_DIR/Tests/SuiteTimes/*.txt" >/dev/null; then
        echo "test.sh: the ten slowest suites (seconds):"
        # awk reads the whole list, so no stage of the pipe is cut off early (head would end sort with SIGPIPE).
        cat "$BUILD_DIR"/Tests/SuiteTimes/*.txt | sort -k2,2nr |
            awk 'NR <= 10 { printf "  %8.1f  %s\n", $2 / 1000, $1 }'
    fi
}
trap report_times EXIT
started=$SECONDS
# -O1 with line tables only: the sanitizers' reports keep their files and lines, and the libraries compile in about a
# third less time than at -O2 with full debug information (configure by hand with -g for a debugger's locals).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLD_TESTS=ON -DVARNHOLD_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build "$BUILD_DIR"

# The run tree that ./run.sh builds, with the tests configured: its optimised game and battle runner draw the long
# screenshot runs under Xvfb (named to the tests below), and its determinism check runs after the tests. After
# ./run.sh only the check's own test sources compile here.
cmake -S . -B "$RUN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLD_TESTS=ON
cmake --build "$RUN_DIR" --target Varnhold VarnholdBattleRunner VarnholdDeterminismCheck
build_seconds=$((SECONDS - started))
export VARNHOLD_RELEASE_GAME="$PWD/$RUN_DIR/Varnhold"
export VARNHOLD_RELEASE_BATTLE_RUNNER="$PWD/$RUN_DIR/Tools/BattleRunner/VarnholdBattleRunner"

# Tests must never touch a real user folder or open a window.
export VARNHOLD_USER_DIR="$PWD/$BUILD_DIR/TestUser"
export VARNHOLD_HEADLESS=1
# Frames of returned functions stay poisoned, so a pointer kept to a local past its function's end is reported.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Mesa's software renderer starts a drawing thread per core in every GL context, and ctest already runs a process per
# core: one thread each keeps the drawn suites from crowding each other's cores (the pixels do not change).
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
rm -rf "$VARNHOLD_USER_DIR"
mkdir -p "$VARNHOLD_USER_DIR"
# A suite stopped by its time limit runs once more, so an intermittent hang is named in the log (as "Timeout") while
# the run goes on; a suite that fails, or hangs twice, still fails the run.
started=$SECONDS
ctest_status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --repeat after-timeout:2) || ctest_status=$?
ctest_seconds=$((SECONDS - started))
[ "$ctest_status" -eq 0 ] || exit "$ctest_status"

# The battle's per-turn checksums must match the checked-in reference in an optimised build without sanitizers
# too, so a change of flags, compiler or library that moves a bit of the simulation is caught in either build.
(cd "$RUN_DIR/Tests" && ./VarnholdDeterminismCheck)

# Hostile levels, navigation files and animation files are refused by the optimised battle runner too, not only by
# the sanitizer build's: the same tests, run against the run tree's runner.
VARNHOLD_HOSTILE_BATTLE_RUNNER="$VARNHOLD_RELEASE_BATTLE_RUNNER" "$BUILD_DIR/Tests/VarnholdTests" \
    --gtest_filter='BattleRunnerHostile.*:BattleRunner.TheProgramRefusesAnimationFilesOfEndlessLengthAndRunsOn'

# Every reader's fuzz target once over each of its seeds and past crash inputs (Tests/Fuzz/regressions/), without
# open-ended fuzzing: a crash, a sanitizer report or a hang fails the run. The targets replay their inputs from
# this sanitizer tree, which built them beside the tests (clang's fuzz tree, build-fuzz/, is for fuzzing only).
started=$SECONDS
./scripts/fuzz.sh --regressions
fuzz_seconds=$((SECONDS - started))
