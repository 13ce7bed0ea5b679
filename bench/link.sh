#!/usr/bin/env bash
# The benchmark's link mode (bench/run.sh with BENCH_RTT_MS set): the program and its store in
# two network namespaces made here, joined by bench/link_relay, which delays every packet by
# half the round-trip time (and drops BENCH_LOSS_PCT % of them). The program finds the store by
# name, store.moltiva.test, which the program's namespace maps to the store's address in its own
# hosts file; no address outside the two namespaces is ever used. Each run takes, in turn, the
# bare window, the program at each RTT and the program against a store on its namespace's own
# loopback; with BENCH_BEFORE=<git revision> the program built from that revision (or found in
# BENCH_BEFORE=<folder>) runs beside this one in every run (A/B). Prints, for each program and link, the medians of the first
# frame and of the status, the moment s of its first packet (the SYN, seen by the relay), the
# floor s + 3 RTT (TCP, TLS 1.3, HTTP) and (status(RTT) - status(0)) / RTT.
#
#   BENCH_RTT_MS="0 50 200" bash bench/run.sh
#
# Settings (environment): BENCH_RTT_MS (round-trip times in ms; 0 is always added), BENCH_LOSS_PCT
# (default 0), BENCH_BEFORE (a revision that has this link mode, built in $BENCH_BUILD_DIR-before,
# or a folder inside the build folder holding copies of vorudazo-moltiva and
# bench/vorudazo-moltiva-link: a program outside a build folder finds no transfer module),
# RUNS (default 15), IDLE_S (default 2), BENCH_PORT, BENCH_BUILD_DIR. Needs root (namespaces, TUN).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-15}
idle_s=${IDLE_S:-2}
port=${BENCH_PORT:-47813}
build=$(realpath -m "${BENCH_BUILD_DIR:-build-bench}")
loss=${BENCH_LOSS_PCT:-0}
rtts="0"
for rtt in $BENCH_RTT_MS; do
  [ "$rtt" = 0 ] || rtts="$rtts $rtt"
done
# The two namespaces' ends of the link: a documentation range, which exists only in them.
program_address=198.51.100.1
store_address=198.51.100.2
store_name=store.moltiva.test

[ "$(id -u)" -eq 0 ] || { echo "the link mode needs root (network namespaces, TUN devices)"; exit 1; }
bash scripts/setup.sh
if ! dpkg-query -W -f='${Status}' libxcb-damage0-dev 2>/dev/null | grep -q 'install ok installed'; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libxcb-damage0-dev
fi

configure_and_build() { # source folder, build folder
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=ON \
    -DSTORE_BASE_URL="https://127.0.0.1:$port" -DSTORE_CA_CERT="$PWD/tools/loopback-https/certs/test_ca.pem" \
    -DBENCH_LINK_STORE_URL="https://$store_name:$port" >/dev/null
  cmake --build "$2" -j "$(nproc)" --target vorudazo-moltiva vorudazo-moltiva-link bare_window bench_store \
    bench_probe link_relay
}
configure_and_build . "$build"
variants=(built)
declare -A programs=([built]="$build")
if [ -n "${BENCH_BEFORE:-}" ]; then
  if [ -x "$BENCH_BEFORE/bench/vorudazo-moltiva-link" ]; then
    programs[before]=$(realpath "$BENCH_BEFORE")
  else
    before_src="$build-before/src"
    rm -rf "$before_src"
    mkdir -p "$before_src"
    git archive "$BENCH_BEFORE" | tar -x -C "$before_src"
    configure_and_build "$before_src" "$build-before"
    programs[before]="$build-before"
  fi
  variants=(before after)
  programs[after]="$build"
fi

deadline_s=20
source tests/shell/harness.sh
start_xvfb

# Two namespaces, each held by a process of its own; the program's has its own mounts too, for
# its hosts file.
unshare --net --mount --propagation private sleep infinity &
program_ns=$!
pids+=($!)
unshare --net sleep infinity &
store_ns=$!
pids+=($!)
ns_made() { [ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/self/ns/net)" ]; }
wait_for "program namespace" ns_made "$program_ns"
wait_for "store namespace" ns_made "$store_ns"
in_program() { nsenter --target "$program_ns" --net --mount "$@"; }
in_store() { nsenter --target "$store_ns" --net "$@"; }
printf '127.0.0.1 localhost\n%s %s\n' "$store_address" "$store_name" >"$work/hosts"
in_program mount --bind "$work/hosts" /etc/hosts

mkfifo "$work/relay.in"
"$build/bench/link_relay" "/proc/$program_ns/ns/net" "/proc/$store_ns/ns/net" <"$work/relay.in" >"$work/relay.out" 2>"$work/relay.log" &
pids+=($!)
exec {relay}>"$work/relay.in"
wait_for "relay" grep -q '^ready' "$work/relay.out"
in_program ip link set lo up
in_program ip address add "$program_address" peer "$store_address" dev link0
in_program ip link set link0 up
in_store ip link set lo up
in_store ip address add "$store_address" peer "$program_address" dev link0
in_store ip link set link0 up
links_set=0
# Counted anew at each try of wait_for: the relay reports a change a moment after it is asked.
links_reported() { [ "$(grep -c '^link ' "$work/relay.out")" -ge "$1" ]; }
set_link() { # RTT in ms
  echo "$1 $loss" >&"$relay"
  links_set=$((links_set + 1))
  wait_for "link at RTT $1" links_reported "$links_set"
}

# Started by nsenter itself, which becomes the store, so that the id in pids is the store's.
nsenter --target "$store_ns" --net "$build/bench/bench_store" "$port" "$store_address" >"$work/store.log" 2>&1 &
pids+=($!)
nsenter --target "$program_ns" --net --mount "$build/bench/bench_store" "$port" >"$work/loopback-store.log" 2>&1 &
pids+=($!)
wait_for "store listening" grep -q '^listening' "$work/store.log"
wait_for "loopback store listening" grep -q '^listening' "$work/loopback-store.log"

mkdir -p "$work/home" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
probe() {
  in_program env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0 \
    "$build/bench/bench_probe" "$@" 2>>"$work/programs.log"
}
# program VARIANT LINK: one run; its line gains s_ms, the program's first SYN after its exec.
# Counted runs are kept in $work/VARIANT-LINK.txt.
counting=0
program() {
  local binary=${programs[$1]}/vorudazo-moltiva line exec_ns s
  [ "$2" = loopback ] || binary=${programs[$1]}/bench/vorudazo-moltiva-link
  line=$(probe --status --idle "$idle_s" -- "$binary")
  exec_ns=$(sed -n 's/.*exec_ns=\([0-9]*\).*/\1/p' <<<"$line")
  s=$(awk -v e="$exec_ns" '$1 == "syn" && $2 >= e {printf "%.1f", ($2 - e) / 1e6; exit}' "$work/relay.out")
  echo "$line s_ms=${s:-NA}"
  [ "$counting" = 0 ] || echo "$line s_ms=${s:-NA}" >>"$work/$1-$2.txt"
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "warming up (not counted)"
probe --idle "$idle_s" -- "$build/bench/bare_window" >/dev/null
set_link 0
for variant in "${variants[@]}"; do program "$variant" 0 >/dev/null; program "$variant" loopback >/dev/null; done
counting=1
for i in $(seq "$runs"); do
  echo "run $i/$runs: bare $(probe --idle "$idle_s" -- "$build/bench/bare_window" | tee -a "$work/bare.txt")"
  for rtt in $rtts; do
    set_link "$rtt"
    for variant in "${variants[@]}"; do echo "run $i/$runs: $variant RTT $rtt: $(program "$variant" "$rtt")"; done
  done
  for variant in "${variants[@]}"; do echo "run $i/$runs: $variant loopback: $(program "$variant" loopback)"; done
done

values() { sed -n "s/.*\b$2=\([0-9.]*\).*/\1/p" "$work/$1.txt" | sort -g; }
median() { awk '{v[NR]=$1} END {if (NR == 0) print "NA"; else print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
p95() { awk '{v[NR]=$1} END {i=int(NR*0.95); if (i<NR*0.95) i++; print (NR ? v[i] : "NA")}'; }
calc() { awk "BEGIN {v = $1; printf \"$2\", v}"; }

bare_ff=$(values bare first_frame_ms | median)
echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1), load average at the start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Link: relay between two namespaces, loss $loss %; $runs runs of each, medians; bare window's first frame $(calc "$bare_ff" %.1f) ms."
echo "s: the program's first SYN, ms from exec (at the relay); floor: s + 3 RTT."
echo
echo "| program | link | first frame, ms | / bare | status, ms | status p95 | s, ms | floor s + 3 RTT | (status − status(0)) / RTT | idle ticks, frames |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
for variant in "${variants[@]}"; do
  status0=$(values "$variant-0" status_ms | median)
  for rtt in $rtts loopback; do
    file="$variant-$rtt"
    ff=$(values "$file" first_frame_ms | median)
    st=$(values "$file" status_ms | median)
    st95=$(values "$file" status_ms | p95)
    idle="$(values "$file" idle_ticks | median), $(values "$file" idle_frames | median)"
    if [ "$rtt" = loopback ]; then
      name="loopback" s="—" floor="—" slope="—"
    else
      name="RTT $rtt ms"
      s=$(values "$file" s_ms | median)
      floor=$(calc "$s + 3 * $rtt" %.1f)
      s=$(calc "$s" %.1f)
      slope="—"
      [ "$rtt" = 0 ] || slope=$(calc "($st - $status0) / $rtt" %.2f)
    fi
    echo "| $variant | $name | $(calc "$ff" %.1f) | $(calc "$ff / $bare_ff" %.2f) | $(calc "$st" %.1f) | $(calc "$st95" %.1f) | $s | $floor | $slope | $idle |"
  done
done
