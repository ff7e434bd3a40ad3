#!/usr/bin/env bash
# Times every output of daverur-report over generated capture files beside a plain awk
# that sums the durations per extension on the same files, all in one hyperfine run;
# checks first that the totals, the CSV and the JSON hold the calls awk counts. Then the
# peak memory of each output, and the page with every number (--html --top 0) over
# files that dial more than 100,000 different numbers.
#
#   bench/report_speed.sh [--build-dir DIR] [--data DIR] [--lines N] [--files N] [--runs N]
#
# Defaults: build/, /tmp/daverur-report-bench, 1,000,000 call lines in 1,000 daily files,
# 10 runs. The files are generated once (daverur_capture_gen) and kept for the next run.
# Needs hyperfine and mawk (scripts/deps installs them) and /usr/bin/time.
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
for tool in hyperfine mawk; do
    command -v "$tool" >/dev/null || { echo "report_speed.sh: $tool is missing (scripts/deps installs it)" >&2; exit 1; }
done
awk_bin="$(command -v mawk)"
scratch="$(mktemp -d /tmp/daverur-report-speed.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

make_data() { # DIR LINES FILES [NUMBERS]
    local numbers="${4:-400}"
    if [ "$(cat "$1/.generated" 2>/dev/null)" != "$2 $3 $numbers" ]; then
        rm -rf "$1"
        "$generate" --dir "$1" --lines "$2" --files "$3" --first 2024-01-01 --seed 1 --numbers "$numbers" >/dev/null
        echo "$2 $3 $numbers" > "$1/.generated"
    fi
}
make_data "$data" "$lines" "$files"
make_data "$data-tenth" "$((lines / 10))" "$((files / 10))"
make_data "$data-numbers" "$lines" "$files" 250000

# A plain awk: the extension is the first field, the duration the last field with a
# colon in it (the digits may be missing).
awk_program='/^2[1-8]  / { for (i = NF; i > 0; i--) if (index($i, ":")) { split($i, t, ":"); s[$1] += t[1] * 3600 + t[2] * 60 + t[3]; n[$1]++; break } } END { for (e in s) print e, n[e], s[e] }'

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "awk:     $awk_bin ($("$awk_bin" -W version 2>/dev/null | head -1 || true))"
echo "data:    $(ls "$data"/*.log | wc -l) files, $(cat "$data"/*.log | grep -c '^2[1-8]  ') call lines, $(cat "$data"/*.log | wc -c) bytes in $data"

# The same calls and seconds per extension from the totals, the CSV and the JSON as from
# awk, or the race means nothing.
from_awk="$("$awk_bin" "$awk_program" "$data"/*.log | sort)"
from_report="$("$report" "$data" | awk '/^2[1-8] / { split($(NF-6), t, ":"); print $1, $(NF-7), t[1] * 3600 + t[2] * 60 + t[3] }' | sort)"
from_csv="$("$report" --csv "$data" | awk -F, 'NR > 1 { n[$1]++; s[$1] += $5 } END { for (e in s) print e, n[e], s[e] }' | sort)"
from_json="$("$report" --json "$data" | sed -n 's/^{"id":"[^"]*","extension":\([0-9]*\),.*"duration_seconds":\([0-9]*\),.*/\1 \2/p' \
    | awk '{ n[$1]++; s[$1] += $2 } END { for (e in s) print e, n[e], s[e] }' | sort)"
for output in report csv json; do
    got="from_$output"
    if [ "${!got}" != "$from_awk" ]; then
        echo "report_speed.sh: the $output output and awk disagree:" >&2
        diff <(echo "${!got}") <(echo "$from_awk") >&2 || true
        exit 1
    fi
done
echo "check:   totals, CSV and JSON give the same calls and seconds per extension as awk"
echo

outputs=(
    "totals|"
    "by-day|--by day"
    "by-hour|--by hour"
    "by-weekday|--by weekday"
    "by-month|--by month"
    "by-number|--by number"
    "csv|--csv"
    "csv-excel|--csv-excel"
    "json|--json"
    "html|--html $scratch/page.html"
)
commands=()
for o in "${outputs[@]}"; do
    commands+=(--command-name "${o%%|*}" "$report ${o#*|} $data > /dev/null")
done
hyperfine --warmup 2 --runs "$runs" --export-markdown "$scratch/times.md" "${commands[@]}" \
    --command-name "mawk" "$awk_bin '$awk_program' $data/*.log > /dev/null"
echo
cat "$scratch/times.md"

echo
for o in "${outputs[@]}"; do
    /usr/bin/time -f "peak memory ${o%%|*}: %M KB (%e s)" "$report" ${o#*|} "$data" > /dev/null
done
for d in "$data-tenth" "$data"; do
    /usr/bin/time -f "peak memory totals, $(cut -d' ' -f1 "$d/.generated") lines in $(cut -d' ' -f2 "$d/.generated") files: %M KB (%e s)" \
        "$report" "$d" > /dev/null
done

echo
distinct="$("$report" --by number --top 1 "$data-numbers" | sed -n 's/^(\([0-9]*\) other numbers).*/\1/p')"
echo "many numbers: $lines call lines dialling $((distinct + 1)) different numbers in $data-numbers"
/usr/bin/time -f "--html --top 0: %e s, peak memory %M KB" "$report" --html "$scratch/numbers.html" --top 0 "$data-numbers" > /dev/null
echo "page: $(wc -c < "$scratch/numbers.html") bytes, $(grep -c '<tr><td class="n">' "$scratch/numbers.html") numbers listed"
