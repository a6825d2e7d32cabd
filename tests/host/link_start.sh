#!/bin/bash
# Two copies linked from the command line: `-P port` waits for its peer
# before any window opens, `-H 127.0.0.1 -P port` connects, both run on,
# and one copy ending leaves the other running.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

# listening PORT: something listens on the port (read from the kernel's
# table, so that asking does not become the peer).
listening() { grep -qE "[0-9A-F]{8}:$(printf '%04X' "$1") [0-9A-F]{8}:0000 0A" /proc/net/tcp; }
windows() { xdotool search --name "Shooting Game" 2>/dev/null | wc -l; }
ends_with_zero() {  # ends_with_zero PID: waits for it, its status must be 0
    timeout 10 tail --pid="$1" -f /dev/null
    wait "$1"
}

port=
for p in $(shuf -i 20000-40000 -n 50); do
    listening "$p" || { port=$p; break; }
done
[ -n "$port" ] || fail "no free port"

"$QUOX" -s off -P "$port" >"$work/server" 2>&1 &
spid=$!
E2E_PIDS+=($spid)
for _ in $(seq 1 100); do listening "$port" && break; sleep 0.1; done
listening "$port" || fail "the server does not listen on $port"
sleep 1
kill -0 $spid 2>/dev/null || fail "the server ended while waiting: $(cat "$work/server")"
[ "$(windows)" -eq 0 ] || fail "a window opened before the peer connected"
grep -q "established" "$work/server" && fail "the server connected to nobody"

"$QUOX" -s off -H 127.0.0.1 -P "$port" >"$work/client" 2>&1 &
cpid=$!
E2E_PIDS+=($cpid)
for _ in $(seq 1 200); do [ "$(windows)" -ge 2 ] && break; sleep 0.1; done
[ "$(windows)" -ge 2 ] || fail "two windows expected after connecting, got $(windows)"
grep -qx "tcp server connection established" "$work/server" || fail "server: $(cat "$work/server")"
grep -qx "tcp client connection established" "$work/client" || fail "client: $(cat "$work/client")"

# The client quits; the server runs on.
kill -TERM $cpid
ends_with_zero $cpid || fail "the client ended with status $?"
cpid=
sleep 0.5
kill -0 $spid 2>/dev/null || fail "the server ended with its peer"
kill -TERM $spid
ends_with_zero $spid || fail "the server ended with status $?"
spid=

# Nobody listening: the client says so and runs without a link.
"$QUOX" -s off -H 127.0.0.1 -P "$port" >"$work/alone" 2>&1 &
cpid=$!
E2E_PIDS+=($cpid)
for _ in $(seq 1 100); do [ "$(windows)" -ge 1 ] && break; sleep 0.1; done
[ "$(windows)" -ge 1 ] || fail "no window without a peer"
grep -qx "Error : connecting client stream socket" "$work/alone" || fail "alone: $(cat "$work/alone")"
kill -TERM $cpid
ends_with_zero $cpid || fail "the lone client ended with status $?"
cpid=
echo ok
