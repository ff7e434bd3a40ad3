#!/usr/bin/env bash
# Plays the simulated exchange into a monitor that captures, then compares the capture
# file with the calls the exchange played: how many calls were played, how many came out
# right (extension and digits), how many are missing and how many lines are wrong.
#
#   bench/capture_check.sh [--program PATH] [--build-dir DIR] [--keep] [--] SIM-ARGS...
#
#   --program PATH   the monitor to run with -capture (default: BUILD/daverur); a program
#                    named daverurd is run with --capture-dir instead
#   --build-dir DIR  where ordel-sim (and by default daverur) are (default: build/)
#   --keep           keep the temporary directory with the logs and the capture file
#   --syscalls       run the monitor under strace and count its syncs and writes: every
#                    line of the capture file is to be synced before the next
#   SIM-ARGS         what ordel-sim plays, e.g. --office-day --calls 60 --noise
#
# The monitor runs on the offscreen platform with a temporary settings file and working
# directory; it is ended with SIGTERM once the exchange has played everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
program=""
keep=0
syscalls=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --program) program="$(realpath "$2")"; shift 2 ;;
        --build-dir) build="$(realpath -m "$2")"; shift 2 ;;
        --keep) keep=1; shift ;;
        --syscalls) syscalls=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) break ;;
    esac
done
[[ -n "$program" ]] || program="$build/daverur"

source "$root/bench/scratch.sh"
bench_scratch check

"$build/ordel-sim" --link "$tmp/ordel" "$@" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -L "$tmp/ordel" ]] && break; sleep 0.05; done
[[ -L "$tmp/ordel" ]] || { cat "$tmp/sim.err" >&2; echo "capture_check.sh: the simulator did not start" >&2; exit 1; }

if [[ "$(basename "$program")" == daverurd ]]; then
    args=(--capture-dir "$tmp/cwd")
else
    args=(-capture)
fi
wrap=()
if [[ $syscalls == 1 ]]; then
    wrap=(strace -f -c -e trace=fdatasync,fsync,write -o "$tmp/strace.txt")
fi
(
    cd "$tmp/cwd"
    DAVERUR_SERIAL_DEVICE="$tmp/ordel" DAVERUR_CONFIG_DIR="$tmp/config" QT_QPA_PLATFORM=offscreen \
        XDG_RUNTIME_DIR="$tmp" exec "${wrap[@]}" "$program" "${args[@]}"
) >"$tmp/program.out" 2>"$tmp/program.err" &
app_pid=$!

wait "$sim_pid" || true
sim_pid=""
sleep 1
# Under strace the monitor is strace's child: it gets the signal, so that strace sees it
# end and writes its summary.
if [[ $syscalls == 1 ]]; then pkill -TERM -P "$app_pid" 2>/dev/null || true; else kill -TERM "$app_pid" 2>/dev/null || true; fi
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

# "ended  call on 23 to 0301234 (source 2)": the calls the exchange finished playing.
grep -o 'ended  call on [0-9]* to [^ ]*' "$tmp/sim.err" | awk '{print $4, $6}' | grep -v '(nothing)' | sort >"$tmp/played" || true
cat "$tmp"/cwd/*.log 2>/dev/null | tr -d '\r' | grep -E '^2[1-8]  ' | awk '{print $1, $NF}' | sort >"$tmp/captured" || true
played=$(wc -l <"$tmp/played")
right=$(comm -12 "$tmp/played" "$tmp/captured" | wc -l)
wrong=$(comm -13 "$tmp/played" "$tmp/captured" | wc -l)
echo "program: $program"
echo "exchange: ordel-sim $*"
echo "calls played: $played; captured right: $right; missing: $((played - right)); wrong lines: $wrong"
if [[ $syscalls == 1 ]]; then
    echo "capture file lines: $(cat "$tmp"/cwd/*.log 2>/dev/null | wc -l); capture files: $(ls "$tmp"/cwd/*.log 2>/dev/null | wc -l)"
    echo "system calls of the monitor (strace -c):"
    sed 's/^/  /' "$tmp/strace.txt"
fi
if [[ -s "$tmp/program.err" ]]; then
    echo "the program's standard error (last lines):"
    tail -5 "$tmp/program.err" | sed 's/^/  /'
fi
