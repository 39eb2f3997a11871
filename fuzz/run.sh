#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a set time, one after the
# other, starting from its checked-in seeds. New inputs go to
# BUILD/corpus/TARGET (kept between runs), crashes to fuzz/artifacts/.
# Prints the executions each target ran; fails if any target fails.
# Usage: fuzz/run.sh BUILD SECONDS [TARGET ...]
set -u
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
    set -- $(cd "$build/fuzz" && ls fuzz_* 2>/dev/null)
fi
[ $# -gt 0 ] || { echo "fuzz: no targets in $build/fuzz" >&2; exit 1; }
mkdir -p "$here/artifacts"
status=0
summary=""
for target in "$@"; do
    work="$build/corpus/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$work"
    echo "fuzz: $target for ${seconds}s"
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$here/artifacts/$target-" "$work" "$here/corpus/$target" >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ $rc -ne 0 ]; then
        status=1
        tail -n 40 "$log" >&2
        summary="$summary$(printf '%-16s FAILED after %s executions (log %s)' "$target" "${runs:-?}" "$log")\n"
    else
        summary="$summary$(printf '%-16s %12s executions, corpus %s' "$target" "${runs:-?}" "$(ls "$work" | wc -l)")\n"
    fi
done
printf "fuzz: results\n$summary"
exit $status
