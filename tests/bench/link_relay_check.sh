#!/usr/bin/env bash
# The benchmark's link relay between two network namespaces made here: a TCP connection
# through it takes the round trip it is set to (and the relay reports its SYN), and a link that
# drops every packet carries none. Addresses exist only inside the two namespaces.
#
#   link_relay_check.sh LINK_RELAY
set -euo pipefail
relay_bin=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root for network namespaces and TUN devices"
  exit 77
fi
deadline_s=10
source "$(dirname "$0")/../shell/harness.sh"

unshare --net sleep infinity &
a=$!
pids+=($!)
unshare --net sleep infinity &
b=$!
pids+=($!)
ns_made() { [ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/self/ns/net)" ]; }
wait_for "namespace a" ns_made "$a"
wait_for "namespace b" ns_made "$b"

mkfifo "$work/relay.in"
"$relay_bin" "/proc/$a/ns/net" "/proc/$b/ns/net" <"$work/relay.in" >"$work/relay.out" 2>"$work/relay.log" &
pids+=($!)
exec {control}>"$work/relay.in"
wait_for "relay" grep -q '^ready' "$work/relay.out"
nsenter --target "$a" --net ip address add 198.51.100.1 peer 198.51.100.2 dev link0
nsenter --target "$a" --net ip link set link0 up
nsenter --target "$b" --net ip address add 198.51.100.2 peer 198.51.100.1 dev link0
nsenter --target "$b" --net ip link set link0 up

nsenter --target "$b" --net python3 -c '
import socket, time
server = socket.create_server(("198.51.100.2", 4000))
print("listening", flush=True)
while True:
    server.accept()[0].close()
' >"$work/listener.out" 2>"$work/listener.log" &
pids+=($!)
wait_for "listener" grep -q '^listening' "$work/listener.out"

# connect_ms TIMEOUT_S: the time a connection from a to b takes, or "none".
connect_ms() {
  nsenter --target "$a" --net python3 -c '
import socket, sys, time
start = time.monotonic()
try:
    socket.create_connection(("198.51.100.2", 4000), timeout=float(sys.argv[1])).close()
    print(round((time.monotonic() - start) * 1000))
except OSError:
    print("none")
' "$1"
}
links=0
# Counted anew at each try of wait_for: the relay reports a change a moment after it is asked.
links_reported() { [ "$(grep -c '^link ' "$work/relay.out")" -ge "$1" ]; }
set_link() { # RTT_MS LOSS_PCT
  echo "$1 $2" >&"$control"
  links=$((links + 1))
  wait_for "link $1 $2" links_reported "$links"
}

set_link 200 0
ms=$(connect_ms 5)
[ "$ms" != none ] || fail "no connection through the relay at RTT 200 ms"
# The handshake's SYN and SYN-ACK each wait half the round trip; a loaded machine adds more.
((ms >= 195 && ms < 1000)) || fail "a connection at RTT 200 ms took $ms ms"
grep -q '^syn [0-9]' "$work/relay.out" || fail "the relay did not report the SYN"

set_link 0 100
ms=$(connect_ms 0.5)
[ "$ms" = none ] || fail "a connection crossed a link that drops every packet ($ms ms)"
echo "link relay: RTT and loss hold"
