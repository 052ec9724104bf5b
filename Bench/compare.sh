#!/usr/bin/env bash
# Compares two commits on the same benchmarks: `Bench/compare.sh BEFORE AFTER FILTER [REPETITIONS]`.
#
# Each commit is checked out into a folder of its own under build-compare/ (a detached worktree) and its Release
# bench built there, so neither build sees the other's objects. The filtered benchmarks then run alternately, before
# and after, REPETITIONS times each (3 by default), pinned to one core (VARNHOLD_BENCH_CORE, the last core by
# default), and the median of each figure is printed for both commits with their ratio: before / after for times,
# after / before for every counter, so for times and rates (steps/s) a ratio above 1 is a speed-up.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

if [ $# -lt 3 ]; then
    echo "usage: Bench/compare.sh BEFORE AFTER FILTER [REPETITIONS]" >&2
    exit 2
fi
before=$(git rev-parse --verify "$1^{commit}")
after=$(git rev-parse --verify "$2^{commit}")
filter=$3
repetitions=${4:-3}
core=${VARNHOLD_BENCH_CORE:-$(($(nproc) - 1))}
root=${VARNHOLD_COMPARE_DIR:-$PWD/build-compare}
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

build_at() {
    local commit=$1 tree="$root/${1:0:12}"
    if [ ! -d "$tree/source" ]; then
        mkdir -p "$tree"
        git worktree add --detach "$tree/source" "$commit" >/dev/null
    fi
    # The game's target builds the data folder the benchmarks read beside the executables.
    if ! { cmake -S "$tree/source" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLD_BENCH=ON &&
        cmake --build "$tree/build" --target Varnhold VarnholdBench; } >"$tree/build.log" 2>&1; then
        tail -n 20 "$tree/build.log" >&2
        echo "compare: the bench of $commit does not build (the whole log: $tree/build.log)" >&2
        return 1
    fi
    echo "$tree/build"
}

before_build=$(build_at "$before")
after_build=$(build_at "$after")
results="$root/results-${before:0:12}-${after:0:12}"
rm -rf "$results"
mkdir -p "$results"
for ((run = 1; run <= repetitions; ++run)); do
    for side in before after; do
        build_dir=$before_build
        [ "$side" = after ] && build_dir=$after_build
        echo "compare: run $run of $repetitions, $side" >&2
        (cd "$build_dir" && taskset -c "$core" ./Bench/VarnholdBench --benchmark_filter="$filter" \
            --benchmark_format=json --benchmark_out="$results/$side-$run.json" >/dev/null)
    done
done

python3 - "$results" "$repetitions" "${before:0:12}" "${after:0:12}" <<'EOF'
import json, statistics, sys
folder, repetitions, before_name, after_name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
SKIP = {"name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
        "repetition_index", "threads", "iterations", "time_unit", "aggregate_name", "aggregate_unit", "label",
        "error_occurred", "error_message"}
def figures(side):
    runs = {}
    for run in range(1, repetitions + 1):
        with open(f"{folder}/{side}-{run}.json") as file:
            for bench in json.load(file)["benchmarks"]:
                for key, value in bench.items():
                    if key not in SKIP and isinstance(value, (int, float)):
                        runs.setdefault((bench["name"], key, bench.get("time_unit", "")), []).append(value)
    return {key: statistics.median(values) for key, values in runs.items()}
old, new = figures("before"), figures("after")
print(f"{'benchmark':<58} {'figure':<14} {before_name:>14} {after_name:>14} {'ratio':>9}")
for key in sorted(old):
    if key not in new:
        continue
    name, figure, unit = key
    a, b = old[key], new[key]
    is_time = figure in ("real_time", "cpu_time") or figure.endswith(("_ms", " ms", "_ns", " ns"))
    ratio = (a / b if b else float("nan")) if is_time else (b / a if a else float("nan"))
    label = f"{figure} ({unit})" if figure in ("real_time", "cpu_time") else figure
    print(f"{name:<58} {label:<14} {a:>14.4g} {b:>14.4g} {ratio:>8.2f}x")
EOF
