# Sourced by the benchmark scripts that run the monitor against the simulator: a scratch
# directory with a settings file, and a clean-up that ends only the two processes the
# script started (by their ids, kept in sim_pid and app_pid) and removes the directory
# unless keep=1.
#
#   bench_scratch NAME [DEVICE-LINES]   sets tmp; writes $tmp/config/ordel3.ini
sim_pid=""
app_pid=""

bench_cleanup() {
    if [[ -n "$app_pid" ]]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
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
