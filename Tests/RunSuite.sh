#!/usr/bin/env bash
# Runs one suite of the test executable: "$@" is the executable and its arguments.
#
# In the sanitizer build the leak checker stops every thread at exit for its final scan. Now and then (about once in
# fifty runs of a gl suite on a loaded machine, and twice running on one CI run) its tracer crashes while the GL
# driver's threads wind down, and a suite whose tests all passed fails without any leak having been looked at. Only
# that case, every test passed and the leak checker reporting its own fatal error, runs the suite again, at most
# twice; every other failure stands as it is.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" >"$output" 2>&1
status=$?
cat "$output"
for retry in 1 2; do
    if [ "$status" -eq 0 ] || ! grep -q "LeakSanitizer has encountered a fatal error" "$output" \
        || ! grep -q '^\[  PASSED  \]' "$output" || grep -q '^\[  FAILED  \]' "$output"; then
        break
    fi
    echo "RunSuite: the leak checker failed at exit after every test passed; running the suite again ($retry of 2)"
    "$@" >"$output" 2>&1
    status=$?
    cat "$output"
done
exit "$status"
