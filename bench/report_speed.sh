#!/usr/bin/env bash
# Times daverur-report's default report (totals per extension) over generated capture
# files beside a plain awk that sums the durations per extension on the same files, in
# one hyperfine run; checks first that both give the same sums; then the peak memory of
# the report over a tenth and over all of the files.
#
#   bench/report_speed.sh [--build-dir DIR] [--data DIR] [--lines N] [--files N] [--runs N]
#
# Defaults: build/, /tmp/daverur-report-bench, 1,000,000 call lines in 1,000 daily files,
# 10 runs. The files are generated once (daverur_capture_gen) and kept for the next run.
# Needs hyperfine (scripts/deps installs it) and /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
data="/tmp/daverur-report-bench"
lines=1000000
files=1000
runs=10
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build="$2"; shift 2 ;;
        --data) data="$2"; shift 2 ;;
        --lines) lines="$2"; shift 2 ;;
        --files) files="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *) echo "report_speed.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

report="$build/daverur-report"
generate="$build/bench/daverur_capture_gen"
if [ ! -x "$report" ] || [ ! -x "$generate" ]; then
    echo "report_speed.sh: build first: cmake --build $build --target daverur-report daverur_capture_gen" >&2
    exit 1
fi
command -v hyperfine >/dev/null || { echo "report_speed.sh: hyperfine is missing (scripts/deps installs it)" >&2; exit 1; }
# Debian's awk is mawk unless gawk is installed; say which one ran.
awk_bin="$(readlink -f "$(command -v awk)")"

make_data() { # DIR LINES FILES
    if [ "$(cat "$1/.generated" 2>/dev/null)" != "$2 $3" ]; then
        rm -rf "$1"
        "$generate" --dir "$1" --lines "$2" --files "$3" --first 2024-01-01 --seed 1 >/dev/null
        echo "$2 $3" > "$1/.generated"
    fi
}
make_data "$data" "$lines" "$files"
make_data "$data-tenth" "$((lines / 10))" "$((files / 10))"

# A plain awk: the extension is the first field, the duration the last field with a
# colon in it (the digits may be missing).
awk_program='/^2[1-8]  / { for (i = NF; i > 0; i--) if (index($i, ":")) { split($i, t, ":"); s[$1] += t[1] * 3600 + t[2] * 60 + t[3]; n[$1]++; break } } END { for (e in s) print e, n[e], s[e] }'

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "awk:     $awk_bin ($("$awk_bin" -W version 2>/dev/null | head -1 || true))"
echo "data:    $(ls "$data"/*.log | wc -l) files, $(cat "$data"/*.log | grep -c '^2[1-8]  ') call lines, $(cat "$data"/*.log | wc -c) bytes in $data"

# The same sums from both, or the race means nothing.
from_report="$("$report" "$data" | awk '/^2[1-8] / { split($(NF-6), t, ":"); print $1, $(NF-7), t[1] * 3600 + t[2] * 60 + t[3] }' | sort)"
from_awk="$("$awk_bin" "$awk_program" "$data"/*.log | sort)"
if [ "$from_report" != "$from_awk" ]; then
    echo "report_speed.sh: the report and awk disagree:" >&2
    diff <(echo "$from_report") <(echo "$from_awk") >&2 || true
    exit 1
fi
echo "check:   both give the same calls and seconds per extension"
echo

hyperfine --warmup 2 --runs "$runs" \
    --command-name "daverur-report" "$report $data > /dev/null" \
    --command-name "awk" "$awk_bin '$awk_program' $data/*.log > /dev/null"

echo
for d in "$data-tenth" "$data"; do
    /usr/bin/time -f "peak memory: %M KB for $(cat "$d/.generated" | cut -d' ' -f1) lines in $(cat "$d/.generated" | cut -d' ' -f2) files (%e s)" \
        "$report" "$d" > /dev/null
done
