#!/usr/bin/env bash
# CPU use of the running line monitor, as a share of one core: the program (build/daverur)
# runs on the offscreen platform against the simulated exchange (build/ordel-sim) on a
# pseudo-terminal, and its user + system time is read from /proc over a window.
#
#   bench/cpu_usage.sh [--build-dir DIR] [--seconds N] [--full-rate] [--fifo] [--capture]
#                      [--service] [--mqtt] [--web] [--settle S] [--keep] [--wrap CMD]
#
#   --build-dir DIR  where the programs and ordel-sim are (default: build/ of the
#                    repository); they are built there first if anything is out of date
#   --seconds N      length of the measured window (default 60)
#   --full-rate      the exchange keeps the line busy at 9600 baud with whole calls
#                    (default: an idle line, the exchange only answers mode switches)
#   --cadence MS     the exchange sends one hook event every MS ms instead (a line with
#                    gaps between its messages)
#   --fifo           the exchange hands the bytes over in groups of up to 16, as a UART
#                    with a receive FIFO does (default: one byte at a time)
#   --capture        start the program with -capture, so every call also goes to the
#                    daily capture file
#   --service        measure the capture service build/daverurd instead of the window
#                    (capture is always on there)
#   --mqtt           the service (--service is implied) also publishes to a mosquitto
#                    broker started on a free loopback port, with mosquitto_sub taking
#                    everything under daverur/# as a hub would
#   --web            the service (--service is implied) also opens its web view on a free
#                    loopback port, with one client following /api/events (curl -N)
#   --settle S       seconds to wait after the switch into diagnostic mode before the
#                    window starts (default 3)
#   --keep           keep the temporary directory with the logs
#   --wrap CMD       run the program under CMD (words split at blanks), e.g.
#                    "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out": where
#                    its own instructions go, whatever the machine is doing meanwhile
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
seconds=60
full=0
cadence=0
fifo=0
capture=0
service=0
mqtt=0
web=0
settle=3
keep=0
wrap=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) build="$(realpath -m "$2")"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --full-rate) full=1; shift ;;
        --cadence) cadence="$2"; shift 2 ;;
        --fifo) fifo=1; shift ;;
        --service) service=1; shift ;;
        --mqtt) service=1; mqtt=1; shift ;;
        --web) service=1; web=1; shift ;;
        --capture) capture=1; shift ;;
        --settle) settle="$2"; shift 2 ;;
        --keep) keep=1; shift ;;
        --wrap) read -r -a wrap <<<"$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "cpu_usage.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "cpu_usage.sh: --seconds needs a whole number above 0" >&2; exit 2; }
[[ "$settle" =~ ^[0-9]+$ ]] || { echo "cpu_usage.sh: --settle needs a whole number" >&2; exit 2; }
[[ "$cadence" =~ ^[0-9]+$ ]] || { echo "cpu_usage.sh: --cadence needs a whole number of ms" >&2; exit 2; }

source "$root/bench/scratch.sh"
program=daverur
[[ $service == 1 ]] && program=daverurd
bench_build cpu_usage.sh "$build" "$program" ordel-sim
bench_scratch cpu "$(for i in 0 1 2 3 4 5 6 7; do printf 'DEVICE-%d;=Nebenstelle %d\r\n' "$i" "$((21 + i))"; done)"

sim_args=(--link "$tmp/ordel" --stats)
[[ $fifo == 1 ]] && sim_args+=(--fifo)
if [[ $full == 1 ]]; then
    bench_busy_script "$tmp/busy.txt" $((settle + seconds + 30))
    sim_args+=(--script "$tmp/busy.txt")
elif [[ $cadence -gt 0 ]]; then
    bench_cadence_script "$tmp/busy.txt" "$cadence" $((settle + seconds + 30))
    sim_args+=(--script "$tmp/busy.txt")
fi

"$build/ordel-sim" "${sim_args[@]}" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [[ -L "$tmp/ordel" ]] && break; sleep 0.05; done
[[ -L "$tmp/ordel" ]] || { cat "$tmp/sim.err" >&2; echo "cpu_usage.sh: the simulator did not start" >&2; exit 1; }

app_args=()
[[ $capture == 1 && $service == 0 ]] && app_args+=(-capture)
[[ $service == 1 ]] && { app_args+=(--capture-dir "$tmp/cwd"); capture=1; }
[[ $web == 1 ]] && app_args+=(--listen 127.0.0.1:0)
if [[ $mqtt == 1 ]]; then
    bench_broker
    app_args+=(--mqtt "mqtt://127.0.0.1:$broker_port" --mqtt-site bench)
    mosquitto_sub -p "$broker_port" -q 1 -t 'daverur/#' -v >"$tmp/hub.txt" 2>&1 &
    sub_pid=$!
fi
(
    cd "$tmp/cwd"
    DAVERUR_SERIAL_DEVICE="$tmp/ordel" DAVERUR_CONFIG_DIR="$tmp/config" QT_QPA_PLATFORM=offscreen \
        XDG_RUNTIME_DIR="$tmp" exec "${wrap[@]}" "$build/$program" "${app_args[@]}"
) >"$tmp/daverur.log" 2>&1 &
app_pid=$!

for _ in $(seq 150); do grep -q "switched to diagnostic mode" "$tmp/sim.err" && break; sleep 0.1; done
if ! grep -q "switched to diagnostic mode" "$tmp/sim.err"; then
    cat "$tmp/daverur.log" "$tmp/sim.err" >&2
    echo "cpu_usage.sh: the program did not switch the exchange into diagnostic mode" >&2
    exit 1
fi
if [[ $web == 1 ]]; then
    port="$(grep -o 'web view on http://127.0.0.1:[0-9]*' "$tmp/daverur.log" | grep -o '[0-9]*$' | head -1)"
    [[ -n "$port" ]] || { cat "$tmp/daverur.log" >&2; echo "cpu_usage.sh: the web view did not open" >&2; exit 1; }
    curl -sN "http://127.0.0.1:$port/api/events" >"$tmp/push.txt" 2>/dev/null &
    push_pid=$!
    other_pids+=("$push_pid")
fi
sleep "$settle"

ticks_per_s="$(getconf CLK_TCK)"
last_stats() { grep ' stats: ' "$tmp/sim.err" | tail -1 || true; }

c0="$(bench_cpu_ticks "$app_pid")"; n0="$(bench_cpu_ns "$app_pid")"; t0="$(date +%s.%N)"; s0="$(last_stats)"
sleep "$seconds"
kill -0 "$app_pid" 2>/dev/null || { cat "$tmp/daverur.log" >&2; echo "cpu_usage.sh: the program ended during the window" >&2; exit 1; }
c1="$(bench_cpu_ticks "$app_pid")"; n1="$(bench_cpu_ns "$app_pid")"; t1="$(date +%s.%N)"; s1="$(last_stats)"

bench_machine
echo "line: $([[ $full == 1 ]] && echo 'full rate (busy scenario at 9600 baud)' || { [[ $cadence -gt 0 ]] && echo "a hook event every $cadence ms"; } || echo idle)$([[ $fifo == 1 ]] && echo ', delivered in FIFO groups' || echo ', delivered byte by byte')$([[ $capture == 1 ]] && echo ', capture on' || true)$([[ $mqtt == 1 ]] && echo ", MQTT on (mosquitto on port $broker_port)" || true)$([[ $web == 1 ]] && echo ", web view on with one push client" || true)"
awk -v c0="$c0" -v c1="$c1" -v n0="$n0" -v n1="$n1" -v t0="$t0" -v t1="$t1" -v hz="$ticks_per_s" -v name="$program" 'BEGIN {
    cpu = (c1 - c0) / hz; wall = t1 - t0; run = (n1 - n0) / 1e9;
    printf "%s CPU time: %.2f s in %.2f s = %.2f %% of one core\n", name, cpu, wall, 100 * cpu / wall;
    printf "%s run time (scheduler): %.3f s = %.3f %% of one core\n", name, run, 100 * run / wall }'
# Stats lines read "[  12.003] stats: N bytes sent, M received", on the simulator's clock.
if [[ -n "$s0" && -n "$s1" ]]; then
    awk -v a="$s0" -v b="$s1" 'BEGIN {
        gsub(/[][]/, "", a); gsub(/[][]/, "", b); split(a, x, " "); split(b, y, " ");
        dt = y[1] - x[1]; n = y[3] - x[3];
        if (dt > 0) printf "exchange sent: %d bytes in %.2f s = %.1f bytes/s (the line carries 960 bytes/s)\n", n, dt, n / dt }'
fi

# The program ends on SIGTERM through its exit sequence, which switches the exchange
# back to normal mode.
kill -TERM "$app_pid"
status=""
for _ in $(seq 150); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" && status=0 || status=$?
        break
    fi
    sleep 0.1
done
if [[ -z "$status" ]]; then
    echo "cpu_usage.sh: $program did not end within 15 s of SIGTERM" >&2
    exit 1
fi
app_pid=""
sleep 0.3
if grep -q "switched to normal mode" "$tmp/sim.err"; then normal="the exchange was switched back to normal mode"; else normal="the exchange was NOT switched back to normal mode"; fi
echo "$program ended with status $status after SIGTERM; $normal"
if [[ $capture == 1 ]]; then
    lines="$(cat "$tmp"/cwd/*.log 2>/dev/null | grep -c 'Nebenstelle' || true)"
    echo "capture file: $lines call lines"
fi
if [[ $web == 1 ]]; then
    kill "$push_pid" 2>/dev/null || true
    echo "the push client received $(grep -c '^event: ' "$tmp/push.txt" || true) events"
fi
if [[ $mqtt == 1 ]]; then
    echo "the hub received $(grep -c '^daverur/bench/call ' "$tmp/hub.txt" || true) call messages and $(grep -c '^daverur/bench/extension/' "$tmp/hub.txt" || true) extension states"
fi

kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
[[ "$status" == 0 ]]
