# What the project's scripts share; sourced, never run. Each function says what it sets or prints.

# Runs a command as root: as it is where we are root, else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs the Debian packages named that are not installed yet (quick when all are).
install_missing_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "setup: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# True when nothing listens on the loopback port given.
port_is_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Waits up to SECONDS for the command to succeed, while the process PID lives; false otherwise.
#   wait_until PID SECONDS COMMAND...
wait_until() {
    local pid=$1 seconds=$2 i
    shift 2
    for ((i = 0; i < seconds * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Starts the face service's command line (ovrano-faced with its options, or a wrapper such as nice
# before it) with --listen on the first free loopback port from FIRST_PORT on (ten tries; a service that
# dies at once, its port taken meanwhile, makes way for the next) and waits until /health answers. Sets
# faced_pid and faced_port; the caller stops the process. Its standard error goes to LOG.
#   start_faced LOG FIRST_PORT COMMAND...
start_faced() {
    local log=$1 port=$2 tries
    shift 2
    faced_pid="" faced_port=""
    for ((tries = 0; tries < 10; tries++, port++)); do
        port_is_free "$port" || continue
        "$@" --listen "127.0.0.1:$port" 2>"$log" &
        faced_pid=$!
        if wait_until "$faced_pid" 60 curl -fsS "http://127.0.0.1:$port/health"; then
            faced_port=$port
            return 0
        fi
        kill "$faced_pid" 2>/dev/null || true
        wait "$faced_pid" 2>/dev/null || true
        faced_pid=""
    done
    return 1
}
