#!/usr/bin/env bash
# Runs one process of suites of the test executable: `RunSuite.sh <times file> <executable> <arguments>...`. Each
# suite's time, as GoogleTest reports it at the suite's end, is written to the times file ("Suite milliseconds" lines),
# from which the next run deals the suites out to processes of even length and test.sh names the slowest.
#
# In the sanitizer build the leak checker stops every thread at exit for its final scan. Now and then (about once in
# fifty runs of a gl suite on a loaded machine, and twice running on one CI run) its tracer crashes while the GL
# driver's threads wind down, and a suite whose tests all passed fails without any leak having been looked at. Only
# that case, every test passed and the leak checker reporting its own fatal error, runs the suite again, at most
# twice; every other failure stands as it is.
times_file=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# Streamed as it comes (and kept for the checks below), so a suite stopped by ctest's time limit still shows the
# test it was in.
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
for retry in 1 2; do
    if [ "$status" -eq 0 ] || ! grep -q "LeakSanitizer has encountered a fatal error" "$output" \
        || ! grep -q '^\[  PASSED  \]' "$output" || grep -q '^\[  FAILED  \]' "$output"; then
        break
    fi
    echo "RunSuite: the leak checker failed at exit after every test passed; running the suite again ($retry of 2)"
    "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
done
mkdir -p "$(dirname "$times_file")"
sed -nE 's/^\[----------\] [0-9]+ tests? from ([^ ,]+).* \(([0-9]+) ms total\)$/\1 \2/p' "$output" >"$times_file"
exit "$status"
