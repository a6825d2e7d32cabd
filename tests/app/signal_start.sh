#!/bin/bash
# A signal that comes while a front end is still starting ends the program as
# any other: the program goes on to its first machine, which ends at once and
# writes its battery RAM, and the status is 0. The X11 window is held in its
# start by a gate in front of the X server: a TCP display that takes the
# connection and passes it on only when told.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool python3
e2e_xvfb 640x480x24
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

# MBC1 with battery; at 0x150: LD A,(0xA000); INC A; LD (0xA000),A; JR $.
e2e_gb_image bat.gb '\x03' '\xfa\x00\xa0\x3c\xea\x00\xa0\x18\xfe'

# The gate: a TCP display on 127.0.0.1, number N on port 6000 + N, the
# first free one from 100 on (its number written to "number"); it takes each
# client, writes "held", waits for the file "go", then relays the client to
# the X server's own socket; the file "refuse" instead makes it close the
# client, so that the window cannot open.
cat >gate.py <<'EOF'
import os, socket, sys, threading, time
target, folder = sys.argv[1], sys.argv[2]
server = socket.socket()
for number in range(100, 200):
    try:
        server.bind(("127.0.0.1", 6000 + number))
        break
    except OSError:
        continue
else:
    sys.exit(1)
server.listen(4)
def relay(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
with open(os.path.join(folder, "number.new"), "w") as f:
    f.write(str(number))
os.rename(os.path.join(folder, "number.new"), os.path.join(folder, "number"))
while True:
    client, _ = server.accept()
    open(os.path.join(folder, "held"), "w").close()
    while not os.path.exists(os.path.join(folder, "go")):
        if os.path.exists(os.path.join(folder, "refuse")):
            break
        time.sleep(0.02)
    if not os.path.exists(os.path.join(folder, "go")):
        client.close()
        continue
    x = socket.socket(socket.AF_UNIX)
    x.connect(target)
    threading.Thread(target=relay, args=(client, x), daemon=True).start()
    threading.Thread(target=relay, args=(x, client), daemon=True).start()
EOF
python3 gate.py "/tmp/.X11-unix/X${DISPLAY#:}" "$work" &
E2E_PIDS+=($!)
e2e_wait_for 10 test -s number || fail "the gate did not start"
gated=127.0.0.1:$(cat number)

# One signal of each kind while the window waits for the X server.
for sig in TERM HUP INT QUIT; do
    rm -f held go "$HOME/.quox/gb/bat.sav"
    # A shell's background job has SIGINT and SIGQUIT ignored, and they stay
    # so: the program gets every signal at its default, as from a terminal.
    DISPLAY=$gated env --default-signal "$QUOX" -s off bat.gb >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 20 test -e held || fail "$sig: the program did not reach the X server"
    kill -$sig $pid
    touch go
    e2e_status $pid 20
    st=$?
    [ $st -eq 0 ] || fail "SIG$sig in the start-up: status $st ($(cat "$work/out"))"
    [ -s "$HOME/.quox/gb/bat.sav" ] || fail "SIG$sig in the start-up: no battery file written"
done

# A start that the X server refuses ends with 255; one that a signal cut
# short ends as the signal asked, with 0, whatever the driver made of it.
for sig in none TERM; do
    rm -f held go refuse
    DISPLAY=$gated env --default-signal "$QUOX" -s off bat.gb >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 20 test -e held || fail "refused, $sig: the program did not reach the X server"
    [ $sig = none ] || kill -$sig $pid
    touch refuse
    e2e_status $pid 20
    st=$?
    want=0
    [ $sig = none ] && want=255
    [ $st -eq $want ] || fail "a refused start with signal $sig: status $st, not $want ($(cat "$work/out"))"
done
rm -f refuse

# A hang-up that the program inherits as ignored (nohup) stays ignored: the
# game plays on and still takes its keys, and a SIGTERM ends it as ever.
rm -f "$HOME/.quox/gb/bat.sav" "$HOME/.quox/gb/bat.sta"
env --ignore-signal=HUP "$QUOX" -s off bat.gb >"$work/out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "ignored SIGHUP: no window"
xdotool windowfocus --sync "$win" 2>/dev/null || true
kill -HUP $pid
e2e_press s
e2e_wait_for 10 test -s "$HOME/.quox/gb/bat.sta" || fail "ignored SIGHUP ended the game (no state saved after it)"
kill -TERM $pid
e2e_status $pid 20
st=$?
[ $st -eq 0 ] || fail "SIGTERM after an ignored SIGHUP: status $st"
[ -s "$HOME/.quox/gb/bat.sav" ] || fail "SIGTERM after an ignored SIGHUP: no battery file written"
echo "PASS"
