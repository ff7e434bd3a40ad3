#!/usr/bin/env bash
# CPU and memory of daverurd with its web view while the line is busy, with N clients
# following the push stream (curl -N on /api/events), and, on request, requests per
# second of /api/state on loopback (wrk). daverurd runs against the simulated exchange
# (build/ordel-sim) on a pseudo-terminal; its user + system time is read from /proc over
# the window, its resident memory at the end.
#
#   bench/web_load.sh [--build-dir DIR] [--clients N] [--seconds N] [--settle S] [--idle]
#                     [--wrk SECONDS] [--keep]
#
#   --build-dir DIR  where daverurd and ordel-sim are (default: build/ of the repository)
#   --clients N      clients following /api/events during the window (default 0)
#   --seconds N      length of the measured window (default 60)
#   --settle S       seconds after the switch into diagnostic mode and the clients'
#                    connection before the window starts (default 3)
#   --idle           an idle line (default: full rate, whole calls at 9600 baud)
#   --wrk SECONDS    afterwards, wrk -t2 -c16 on /api/state for that long
#   --keep           keep the temporary directory with the logs
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
clients=0
seconds=60
settle=3
full=1
wrk_seconds=0
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) build="$(realpath -m "$2")"; shift 2 ;;
        --clients) clients="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --idle) full=0; shift ;;
        --wrk) wrk_seconds="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "web_load.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for value in "$clients" "$seconds" "$settle" "$wrk_seconds"; do
    [[ "$value" =~ ^[0-9]+$ ]] || { echo "web_load.sh: $value is not a whole number" >&2; exit 2; }
done
[[ "$seconds" -gt 0 ]] || { echo "web_load.sh: --seconds needs a number above 0" >&2; exit 2; }
[[ "$clients" -le 64 ]] || { echo "web_load.sh: at most 64 clients follow the events" >&2; exit 2; }
[[ "$wrk_seconds" == 0 ]] || command -v wrk >/dev/null || { echo "web_load.sh: wrk is not installed (scripts/deps)" >&2; exit 1; }

source "$root/bench/scratch.sh"
bench_build web_load.sh "$build" daverurd ordel-sim
bench_scratch webload "$(for i in 0 1 2 3 4 5 6 7; do printf 'DEVICE-%d;=Nebenstelle %d\r\n' "$i" "$((21 + i))"; done)"

sim_args=(--link "$tmp/ordel" --stats)
if [[ $full == 1 ]]; then
    bench_busy_script "$tmp/busy.txt" $((settle + seconds + wrk_seconds + 40))
    sim_args+=(--script "$tmp/busy.txt")
fi
"$build/ordel-sim" "${sim_args[@]}" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -L "$tmp/ordel" ]] && break; sleep 0.05; done
[[ -L "$tmp/ordel" ]] || { cat "$tmp/sim.err" >&2; echo "web_load.sh: the simulator did not start" >&2; exit 1; }

DAVERUR_SERIAL_DEVICE="$tmp/ordel" DAVERUR_CONFIG_DIR="$tmp/config" \
    "$build/daverurd" --capture-dir "$tmp/cwd" --listen 127.0.0.1:0 >"$tmp/daverurd.out" 2>"$tmp/daverurd.err" &
app_pid=$!
port=""
for _ in $(seq 150); do
    port="$(sed -n 's|.*web view on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$tmp/daverurd.err")"
    [[ -n "$port" ]] && grep -q "switched to diagnostic mode" "$tmp/sim.err" && break
    sleep 0.1
done
if [[ -z "$port" ]] || ! grep -q "switched to diagnostic mode" "$tmp/sim.err"; then
    cat "$tmp/daverurd.err" "$tmp/sim.err" >&2
    echo "web_load.sh: daverurd did not come up" >&2
    exit 1
fi
base="http://127.0.0.1:$port"
metric() { curl -s "$base/metrics" | sed -n "s/^$1 //p"; }

for i in $(seq "$clients"); do
    # Each from an address of its own: one address may follow with at most 16.
    curl -sN --interface "127.0.0.$((10 + i))" "$base/api/events" >"$tmp/client$i.txt" &
    other_pids+=($!)
done
for _ in $(seq 100); do [[ "$(metric daverur_web_event_clients)" == "$clients" ]] && break; sleep 0.1; done
[[ "$(metric daverur_web_event_clients)" == "$clients" ]] ||
    { echo "web_load.sh: $(metric daverur_web_event_clients) of $clients clients connected" >&2; exit 1; }
sleep "$settle"

ticks_per_s="$(getconf CLK_TCK)"
c0="$(bench_cpu_ticks "$app_pid")"; t0="$(date +%s.%N)"; calls0="$(grep -c Nebenstelle "$tmp/daverurd.out" || true)"
sleep "$seconds"
kill -0 "$app_pid" 2>/dev/null || { cat "$tmp/daverurd.err" >&2; echo "web_load.sh: daverurd ended during the window" >&2; exit 1; }
c1="$(bench_cpu_ticks "$app_pid")"; t1="$(date +%s.%N)"; calls1="$(grep -c Nebenstelle "$tmp/daverurd.out" || true)"
rss="$(sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$app_pid/status")"
hwm="$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$app_pid/status")"

bench_machine
echo "line: $([[ $full == 1 ]] && echo 'full rate (busy scenario at 9600 baud)' || echo idle); $clients clients on /api/events"
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks_per_s" 'BEGIN {
    cpu = (c1 - c0) / hz; wall = t1 - t0;
    printf "daverurd CPU time: %.2f s in %.2f s = %.2f %% of one core\n", cpu, wall, 100 * cpu / wall }'
echo "daverurd memory at the end: VmRSS $rss, peak VmHWM $hwm"
echo "calls recorded in the window: $((calls1 - calls0))"
if [[ "$clients" -gt 0 ]]; then
    received="$(cat "$tmp"/client*.txt | wc -c)"
    events="$(cat "$tmp"/client*.txt | grep -c '^event: ' || true)"
    echo "clients received: $events events, $received bytes in all; still connected: $(metric daverur_web_event_clients), dropped: $(metric daverur_web_event_clients_dropped_total)"
fi

if [[ "$wrk_seconds" -gt 0 ]]; then
    echo "wrk -t2 -c16 -d${wrk_seconds}s --latency $base/api/state:"
    wrk -t2 -c16 -d"${wrk_seconds}s" --latency "$base/api/state" | sed 's/^/  /'
    kill -0 "$app_pid" 2>/dev/null || { echo "web_load.sh: daverurd ended under wrk" >&2; exit 1; }
fi

for pid in "${other_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
other_pids=()
kill -TERM "$app_pid"
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "web_load.sh: daverurd did not end within 15 s of SIGTERM" >&2; exit 1; fi
wait "$app_pid" && status=0 || status=$?
app_pid=""
echo "daverurd ended with status $status after SIGTERM"
[[ "$status" == 0 ]]
