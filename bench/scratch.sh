# Sourced by the benchmark scripts that run the monitor against the simulator: a scratch
# directory with a settings file, and a clean-up that ends only the processes the script
# started (by their ids, kept in sim_pid, app_pid, broker_pid, sub_pid and the array
# other_pids) and removes the directory unless keep=1.
#
#   bench_scratch NAME [DEVICE-LINES]   sets tmp; writes $tmp/config/ordel3.ini
#   bench_busy_script FILE SECONDS      a simulator script that keeps the line busy that long
#   bench_cadence_script FILE MS SECONDS  one hook event every MS ms for that long
#   bench_build NAME BUILD TARGET...    configures BUILD if need be, builds only the targets
#   bench_cpu_ticks PID                 user + system time of a process, in clock ticks
#   bench_cpu_ns PID                    time its threads have run, in nanoseconds (the
#                                       scheduler's own count: no tick sampling)
#   bench_machine                       a line naming the machine and its load
#   bench_broker                        starts mosquitto on a free loopback port: sets
#                                       broker_port and broker_pid
sim_pid=""
app_pid=""
other_pids=()
broker_pid=""
sub_pid=""

bench_cleanup() {
    for pid in "${other_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    if [[ -n "$app_pid" ]]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
    if [[ -n "$sub_pid" ]]; then kill -TERM "$sub_pid" 2>/dev/null || true; fi
    if [[ -n "$broker_pid" ]]; then kill -TERM "$broker_pid" 2>/dev/null || true; fi
    if [[ -n "$sim_pid" ]]; then kill -TERM "$sim_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    if [[ ${keep:-0} == 1 ]]; then echo "logs kept in $tmp"; else rm -rf "$tmp"; fi
}

bench_scratch() {
    tmp="$(mktemp -d "/tmp/daverur-$1.XXXXXX")"
    trap bench_cleanup EXIT
    mkdir -p "$tmp/config" "$tmp/cwd"
    # The settings file as the configuration program leaves it, with the shortest delays;
    # a missing one would stop the program at a message box.
    printf '#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n[Devices]\r\n%s[Version]\r\nVERSION=3.02 '"'"'95\r\n[End]\r\n' \
        "${2:-}" >"$tmp/config/ordel3.ini"
}

bench_busy_script() {
    # Whole calls of twelve events (96 bytes) every 90 ms: a little more than the 96 bytes
    # the line carries in 100 ms, so the exchange always has something queued and the
    # line never rests. Enough rounds for the given time.
    local rounds=$(( $2 * 1000 / 720 + 1 ))
    {
        echo "# a line kept busy at 9600 baud"
        echo "repeat $rounds"
        for i in 0 1 2 3 4 5 6 7; do
            ext=$((21 + i)); src=$((2 + i % 3)); dsrc=$((i % 3))
            echo "  attach $src $ext"
            echo "  lift $ext"
            for d in 0 3 0 1 2 3 4 $((i + 1)); do echo "  digit $dsrc $d"; done
            echo "  hangup $ext"
            echo "  release $src $ext"
            echo "  wait 90"
        done
        echo "end"
    } >"$1"
}

bench_cadence_script() {
    # Extension 21 lifted and put down by turns, nothing dialled: messages with gaps
    # between them, as a busy office's line has, and no calls.
    local rounds=$(( $3 * 1000 / ($2 * 2) + 1 ))
    {
        echo "# a hook event every $2 ms"
        echo "repeat $rounds"
        echo "  lift 21"
        echo "  wait $2"
        echo "  hangup 21"
        echo "  wait $2"
        echo "end"
    } >"$1"
}

bench_build() {
    local name="$1" build="$2"
    shift 2
    # Only the programs measured: a half-finished test elsewhere must not stop a measurement.
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    local log
    if ! log="$(cmake --build "$build" -j"$(nproc)" --target "$@" 2>&1)"; then
        echo "$log" >&2
        echo "$name: the build failed" >&2
        exit 1
    fi
}

bench_cpu_ticks() {
    # Fields 14 and 15 after the command name in parentheses: user and system time.
    local stat
    stat="$(cat "/proc/$1/stat")" || return 1
    stat="${stat##*) }"
    set -- $stat
    echo $(( ${12} + ${13} ))
}

bench_cpu_ns() {
    # The first field of each thread's schedstat: nanoseconds on a CPU. A thread that ended
    # in the window is missed, so this is for programs that keep theirs.
    local total=0 run rest
    for task in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$task" 2>/dev/null || continue
        total=$((total + run))
    done
    echo "$total"
}

bench_machine() {
    echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}

bench_broker() {
    local broker
    broker="$(command -v mosquitto || echo /usr/sbin/mosquitto)"
    [[ -x "$broker" ]] || { echo "the broker is missing: apt-get install mosquitto mosquitto-clients" >&2; exit 1; }
    # A port that looks free may be taken a moment later: tried until one comes up.
    for _ in 1 2 3 4 5; do
        broker_port=$((20000 + RANDOM % 30000))
        {
            echo "listener $broker_port 127.0.0.1"
            echo "allow_anonymous true"
            echo "max_queued_messages 0"
            [[ "$(id -u)" == 0 ]] && echo "user root"
        } >"$tmp/mosquitto.conf"
        "$broker" -c "$tmp/mosquitto.conf" >"$tmp/broker.log" 2>&1 &
        broker_pid=$!
        for _ in $(seq 50); do grep -q ' running' "$tmp/broker.log" && return 0; kill -0 "$broker_pid" 2>/dev/null || break; sleep 0.1; done
        kill -TERM "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
        broker_pid=""
    done
    cat "$tmp/broker.log" >&2
    echo "mosquitto did not come up" >&2
    exit 1
}
