# Sourced by the benchmark scripts that run the monitor against the simulator: a scratch
# directory with a settings file, and a clean-up that ends only the processes the script
# started (by their ids, kept in sim_pid, app_pid, broker_pid and sub_pid) and removes
# the directory unless keep=1.
#
#   bench_scratch NAME [DEVICE-LINES]   sets tmp; writes $tmp/config/ordel3.ini
#   bench_broker                        starts mosquitto on a free loopback port: sets
#                                       broker_port and broker_pid
sim_pid=""
app_pid=""
broker_pid=""
sub_pid=""

bench_cleanup() {
    if [[ -n "$app_pid" ]]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
    if [[ -n "$sim_pid" ]]; then kill -TERM "$sim_pid" 2>/dev/null || true; fi
    if [[ -n "$sub_pid" ]]; then kill -TERM "$sub_pid" 2>/dev/null || true; fi
    if [[ -n "$broker_pid" ]]; then kill -TERM "$broker_pid" 2>/dev/null || true; fi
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
