#!/usr/bin/env bash
# The readers' fuzz targets (Tests/Fuzz): builds them where needed, then
#   scripts/fuzz.sh TARGET [SECONDS [OPTION...]]  fuzzes one target (60 s by default), keeping what it finds;
#                                           libFuzzer options may follow (e.g. -fork=4 -ignore_crashes=1)
#   scripts/fuzz.sh --regressions [TARGET...]  runs every target (or those named) once over each of its seeds and
#                                           past crash inputs, without fuzzing: a crash, a sanitizer report or a
#                                           hang fails it (test.sh runs this)
#   scripts/fuzz.sh --list                  names the targets
# For fuzzing the targets are built with clang-16 (installed here when missing) in build-fuzz/
# (VARNHOLD_FUZZ_BUILD_DIR), with AddressSanitizer and UndefinedBehaviorSanitizer over every library. The
# regression pass replays the inputs through the same targets linked with a replaying driver in the sanitizer test
# tree build-test/ (VARNHOLD_TEST_BUILD_DIR; configured as test.sh does when missing), whose libraries carry the
# same two sanitizers, so it compiles no library a second time. With VARNHOLD_FUZZ_SKIP_BUILD=1 a run takes its
# tree as it is, for runs side by side after one build. The targets are seeded from what the data builder
# writes below build/ (VARNHOLD_BUILD_DIR; its Data is built here when missing), from Tests/Fuzz/seeds/<target>/,
# from what VarnholdFuzzSeeds writes, and from Tests/Fuzz/regressions/<target>/. A fuzzing run adds what it covers
# anew to build-fuzz/corpus/<target>/found/ (the next run starts from there too) and writes a finding to
# build-fuzz/findings/<target>/; a minimised finding belongs in Tests/Fuzz/regressions/<target>/ once its reader
# is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_DIR=${VARNHOLD_FUZZ_BUILD_DIR:-build-fuzz}
TEST_DIR=${VARNHOLD_TEST_BUILD_DIR:-build-test}
RUN_DIR=${VARNHOLD_BUILD_DIR:-build}
# The regression pass's own files (seeds, logs) sit in its tree's fuzz folder.
REGRESS_DIR="$TEST_DIR/Tests/Fuzz"
TARGETS_FILE=Tests/Fuzz/Targets.txt
# A single input that takes longer than this is a hang: every seed runs in well under a tenth of a second.
HANG_SECONDS=2

usage() {
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

target_names() {
    grep -v '^\s*#' "$TARGETS_FILE" | awk 'NF { print $1 }'
}

# The words of the target's line after its name.
target_words() {
    awk -v name="$1" '!/^[[:space:]]*#/ && $1 == name { $1 = ""; print }' "$TARGETS_FILE"
}

install_clang() {
    local packages=(clang-16 libclang-rt-16-dev llvm-16)
    local missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "fuzz.sh: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Builds the targets in the tree named by the mode: "fuzz" (libFuzzer's, clang) or "regress" (the replaying ones in
# the sanitizer test tree); then the run tree's Data, which seeds them.
build() {
    local mode=$1
    # Runs side by side after one build skip it (two builds of one tree at once would meet).
    [ "${VARNHOLD_FUZZ_SKIP_BUILD:-0}" = 1 ] && return 0
    ./scripts/install-deps.sh
    export CCACHE_BASEDIR="$PWD"
    export CCACHE_NOHASHDIR=true
    # -O1 with line tables in either tree: reports keep their files and lines.
    local flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
    if [ "$mode" = fuzz ]; then
        install_clang
        if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
            cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DVARNHOLD_FUZZ=ON "${flags[@]}"
        fi
        cmake --build "$FUZZ_DIR" --target VarnholdFuzzTargets
    else
        if [ ! -f "$TEST_DIR/build.ninja" ]; then
            cmake -S . -B "$TEST_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLD_TESTS=ON \
                -DVARNHOLD_SANITIZE=ON "${flags[@]}"
        fi
        cmake --build "$TEST_DIR" --target VarnholdFuzzTargets
    fi
    if [ ! -f "$RUN_DIR/build.ninja" ]; then
        cmake -S . -B "$RUN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$RUN_DIR" --target DemoData
}

# Gathers the target's seeds from the built data and the seed writer <writer> into <dir>/corpus/<target>/seeds.
gather_seeds() {
    local target=$1 dir=$2 writer=$3
    local seeds="$dir/corpus/$target/seeds"
    rm -rf "$seeds"
    mkdir -p "$seeds"
    local word
    for word in $(target_words "$target"); do
        case "$word" in
            -*) continue ;;
        esac
        local file
        for file in "$RUN_DIR"/Data/$word; do
            [ -f "$file" ] || continue
            # Folders join the name: files of one name in two folders stay apart.
            cp "$file" "$seeds/$(echo "${file#"$RUN_DIR"/Data/}" | tr '/' '_')"
        done
    done
    # The seed writer writes every target's; this run keeps its own target's (runs side by side do not meet).
    local written
    written=$(mktemp -d)
    "$writer" "$written" "$PWD/$RUN_DIR" >/dev/null 2>&1
    if [ -d "$written/$target" ]; then
        cp "$written/$target"/* "$seeds/"
    fi
    rm -rf "$written"
}

target_options() {
    local word
    for word in $(target_words "$1"); do
        case "$word" in
            -*) echo "$word" ;;
        esac
    done
}

environment() {
    export VARNHOLD_FUZZ_DATA_ROOT="$PWD/$RUN_DIR"
    export VARNHOLD_HEADLESS=1
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    if [ -x /usr/bin/llvm-symbolizer-16 ]; then
        export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-16
        export UBSAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-16
    fi
}

check_target() {
    if ! target_names | grep -qx "$1"; then
        echo "fuzz.sh: no target \"$1\" (scripts/fuzz.sh --list names them)" >&2
        exit 2
    fi
}

fuzz_one() {
    local target=$1 seconds=$2
    shift 2
    check_target "$target"
    build fuzz
    environment
    gather_seeds "$target" "$FUZZ_DIR" "$FUZZ_DIR/Tests/Fuzz/VarnholdFuzzSeeds"
    mkdir -p "$FUZZ_DIR/corpus/$target/found"
    local findings="$FUZZ_DIR/findings/$target"
    mkdir -p "$findings"
    # The first folder is the one the fuzzer adds to.
    local corpus=("$FUZZ_DIR/corpus/$target/found" "$FUZZ_DIR/corpus/$target/seeds")
    local folder
    for folder in Tests/Fuzz/seeds/"$target" Tests/Fuzz/regressions/"$target"; do
        [ -d "$folder" ] && corpus+=("$folder")
    done
    # The readers' log lines would drown the fuzzer's own: both streams of the target are closed (the fuzzer and
    # the sanitizers still report through their own copy).
    "$FUZZ_DIR/Tests/Fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=$HANG_SECONDS -rss_limit_mb=4096 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" $(target_options "$target") "$@" \
        "${corpus[@]}"
}

# Runs every input of the target once through its replaying driver; false (the target's report printed) on a crash,
# a report or a hang. libFuzzer's limits for a single input hold as the sanitizer's: no allocation past 4 GB, no
# process past 4 GB resident.
regress_one() {
    local target=$1
    gather_seeds "$target" "$REGRESS_DIR" "$REGRESS_DIR/VarnholdFuzzSeeds"
    local folders=("$REGRESS_DIR/corpus/$target/seeds")
    local folder
    for folder in Tests/Fuzz/seeds/"$target" Tests/Fuzz/regressions/"$target"; do
        [ -d "$folder" ] && folders+=("$folder")
    done
    local count
    count=$(find "${folders[@]}" -maxdepth 1 -type f | wc -l)
    if [ "$count" -eq 0 ]; then
        echo "fuzz.sh: $target has no seed and no past crash input" >&2
        return 1
    fi
    local log="$REGRESS_DIR/regressions-$target.log"
    local asan="${ASAN_OPTIONS}:max_allocation_size_mb=4096:hard_rss_limit_mb=4096"
    local option
    for option in $(target_options "$target"); do
        case "$option" in
            -detect_leaks=*) asan="$asan:detect_leaks=${option#-detect_leaks=}" ;;
            *)
                echo "fuzz.sh: $target: the regression driver takes no option $option (Tests/Fuzz/Targets.txt)" >&2
                return 1
                ;;
        esac
    done
    if ASAN_OPTIONS="$asan" "$REGRESS_DIR/regress_$target" -timeout=$HANG_SECONDS "${folders[@]}" >"$log" 2>&1; then
        echo "fuzz.sh: $target: $count inputs pass"
        return 0
    fi
    echo "fuzz.sh: $target FAILED on an input (its report follows; the whole log is $log)" >&2
    tail -60 "$log" >&2
    return 1
}

regressions() {
    local targets=("$@")
    [ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(target_names)
    local target
    for target in "${targets[@]}"; do
        check_target "$target"
    done
    build regress
    environment
    local failed=()
    for target in "${targets[@]}"; do
        regress_one "$target" || failed+=("$target")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "fuzz.sh: the regression pass failed for: ${failed[*]}" >&2
        return 1
    fi
}

[ $# -ge 1 ] || usage
case "$1" in
    --list) target_names ;;
    --regressions)
        shift
        regressions "$@"
        ;;
    -*) usage ;;
    *)
        target=$1
        seconds=${2:-60}
        shift $(($# >= 2 ? 2 : 1))
        fuzz_one "$target" "$seconds" "$@"
        ;;
esac
