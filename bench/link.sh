#!/usr/bin/env bash
# The benchmark's link mode (bench/run.sh with BENCH_RTT_MS set): the program and its store in
# two network namespaces made here, joined by bench/link_relay, which delays every packet by
# half the round-trip time (and drops BENCH_LOSS_PCT % of them). The program finds the store by
# name, store.moltiva.test, which the program's namespace maps to the store's address in its own
# hosts file; no address outside the two namespaces is ever used. Each run takes, in turn, the
# bare window, then at each RTT the floor (bench/bare_get: the same GET with the same libcurl and
# nothing else, by the same name, from the same namespace) and the program, then both against a
# store on the namespace's own loopback. With BENCH_VARIANTS, builds of the same sources
# configured differently run side by side in every run (A/B); with BENCH_BEFORE=<git revision>,
# the program built from that revision (or found in BENCH_BEFORE=<folder>) runs beside this one.
# Prints, for the bare window, the floor and each program at each link, the medians and 95th
# percentiles of the first frame and of the status (the floor's: its whole reply), the RSS once
# the status is shown, the moment s of the first packet (the SYN, seen by the relay), s + 3 RTT
# (TCP, TLS 1.3, HTTP) and (status(RTT) - status(0)) / RTT; then each program against the goals
# and, with two programs or more, the second against the first by the A/B rule; then the
# timeline: for the bare window, the floor and each program at each link, each phase's moment
# from exec (main entered, the application object made, the window shown, the proxy query
# answered, the SYN, TLS done, the request sent, the reply's last byte, the first frame, the
# status), median and p95, and the RSS at the status. For the timeline alone, with no idle
# period, each program also runs once a round at RTT 0 with an empty data home (a first run), at
# each RTT built with no extra CA (system CAs: it trusts the system's bundle, which its
# namespace replaces with a copy that has the test CA appended), and, where the page cache can be
# dropped, at RTT 0 right after dropping it (cold), as does the bare window. The moments from
# inside the programs come from the trace of the benchmark's builds (BENCH_TRACE,
# src/transfer/startup_trace.cpp) and from the bare window's own.
#
#   BENCH_RTT_MS="0 50 200" bash bench/run.sh
#   BENCH_VARIANTS="plain: hardened:-DDEBIAN_BUILD_FLAGS=ON" BENCH_RTT_MS="0 50 200" bash bench/run.sh
#
# Settings (environment): BENCH_RTT_MS (round-trip times in ms; 0 is always added), BENCH_LOSS_PCT
# (default 0), BENCH_VARIANTS (space-separated NAME:ARGS, ARGS being CMake arguments separated by
# commas; each variant is built from this checkout in $BENCH_BUILD_DIR-NAME), BENCH_BEFORE (a
# revision that has this link mode, built in $BENCH_BUILD_DIR-before, or a folder holding
# copies of vorudazo-moltiva and bench/vorudazo-moltiva-link), RUNS (default 15), IDLE_S
# (default 2), BENCH_PORT, BENCH_BUILD_DIR. Needs root (namespaces, TUN).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-15}
idle_s=${IDLE_S:-2}
port=${BENCH_PORT:-27813}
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
bash scripts/setup.sh bench

[ -z "${BENCH_VARIANTS:-}" ] || [ -z "${BENCH_BEFORE:-}" ] ||
  { echo "BENCH_VARIANTS and BENCH_BEFORE do not go together"; exit 1; }
ca=$PWD/tools/loopback-https/certs/test_ca.pem
# configure_and_build SOURCE BUILD TARGETS [CMAKE ARGUMENTS...]; TARGETS separated by spaces.
configure_and_build() {
  local source=$1 dir=$2 targets=$3
  shift 3
  cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCH=ON \
    -DBENCH_TRACE=ON \
    -DSTORE_BASE_URL="https://127.0.0.1:$port" -DSTORE_CA_CERT="$ca" \
    -DBENCH_LINK_STORE_URL="https://$store_name:$port" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$(nproc)" --target $targets
}
helpers="bare_window bench_store bench_probe link_relay bare_get"
both_programs="vorudazo-moltiva vorudazo-moltiva-link"
system_cas_program=vorudazo-moltiva-link-system-cas
declare -A programs=()
if [ -n "${BENCH_VARIANTS:-}" ]; then
  # The helpers from the build folder, the programs from one build folder per variant.
  configure_and_build . "$build" "$helpers"
  variants=()
  for entry in $BENCH_VARIANTS; do
    name=${entry%%:*}
    arguments=()
    [ "$name" = "$entry" ] || IFS=, read -r -a arguments <<<"${entry#*:}"
    variants+=("$name")
    programs[$name]="$build-$name"
    configure_and_build . "$build-$name" "$both_programs $system_cas_program" "${arguments[@]}"
  done
else
  configure_and_build . "$build" "$both_programs $system_cas_program $helpers"
  variants=(built)
  programs[built]="$build"
fi
if [ -n "${BENCH_BEFORE:-}" ]; then
  if [ -x "$BENCH_BEFORE/bench/vorudazo-moltiva-link" ]; then
    programs[before]=$(realpath "$BENCH_BEFORE")
  else
    # The sources keep their commit's times, which may be older than objects built from another
    # revision in the same folder: make would then keep those objects. A folder is built from
    # one revision only.
    before_revision=$(git rev-parse "$BENCH_BEFORE^{commit}")
    if [ "$(cat "$build-before/revision" 2>/dev/null)" != "$before_revision" ]; then
      rm -rf "$build-before"
    fi
    before_src="$build-before/src"
    rm -rf "$before_src"
    mkdir -p "$before_src"
    git archive "$before_revision" | tar -x -C "$before_src"
    echo "$before_revision" >"$build-before/revision"
    configure_and_build "$before_src" "$build-before" "$both_programs"
    programs[before]="$build-before"
  fi
  variants=(before after)
  programs[after]="$build"
fi
# The programs built with no extra CA: those built from this checkout.
system_variants=()
for variant in "${variants[@]}"; do
  [ ! -x "${programs[$variant]}/bench/$system_cas_program" ] || system_variants+=("$variant")
done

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
# The system's CA bundle as the program's namespace sees it: the host's, with the test CA
# appended, so that a build trusting the system's CAs parses the whole bundle and still meets the
# store. The host's own file stays as it is (the namespace's mounts are private): checked.
bundle=/etc/ssl/certs/ca-certificates.crt
system_cas_note=""
if [ "${#system_variants[@]}" -gt 0 ] && [ ! -f "$bundle" ]; then
  system_cas_note="The system CAs rows are left out: there is no $bundle."
  system_variants=()
fi
if [ "${#system_variants[@]}" -gt 0 ]; then
  cat "$bundle" "$ca" >"$work/system-cas.crt"
  host_bundle=$(sha256sum <"$bundle")
  in_program mount --bind "$work/system-cas.crt" "$bundle"
  [ "$(sha256sum <"$bundle")" = "$host_bundle" ] || { echo "the host's $bundle changed with the namespace's mount"; exit 1; }
  in_program cmp -s "$work/system-cas.crt" "$bundle" || { echo "the program's namespace does not see the bundle with the test CA"; exit 1; }
fi
# A cold start needs the page cache dropped, which takes root and a writable /proc/sys.
cold_note=""
if ! drop_error=$({ sync && echo 3 >/proc/sys/vm/drop_caches; } 2>&1); then
  cold_note="The cold rows are left out: writing /proc/sys/vm/drop_caches failed (${drop_error##*: })."
fi
drop_page_cache() { sync && echo 3 >/proc/sys/vm/drop_caches; }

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
  in_program env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="${data_home:-$work/data}" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0 \
    "$build/bench/bench_probe" "$@" 2>>"$work/programs.log"
}
# counted NAME LINK LINE: the line with s_ms, the first SYN the relay saw after its exec; a
# counted run's is kept in $work/NAME-LINK.txt.
counting=0
counted() {
  local exec_ns s
  exec_ns=$(sed -n 's/.*exec_ns=\([0-9]*\).*/\1/p' <<<"$3")
  s=$(awk -v e="$exec_ns" '$1 == "syn" && $2 >= e {printf "%.1f", ($2 - e) / 1e6; exit}' "$work/relay.out")
  echo "$3 s_ms=${s:-NA}"
  [ "$counting" = 0 ] || echo "$3 s_ms=${s:-NA}" >>"$work/$1-$2.txt"
}
# program VARIANT LINK: one run of that program (with an idle period of $idle seconds if set).
program() {
  local binary=${programs[$1]}/vorudazo-moltiva line
  [ "$2" = loopback ] || binary=${programs[$1]}/bench/vorudazo-moltiva-link
  line=$(probe --status --idle "${idle:-$idle_s}" -- "$binary")
  counted "$1" "$2" "$line"
}
# The runs below are for the timeline alone, which shows no idle figures: none has an idle
# period.
# first_run VARIANT: one run of that program at the link as set, with an empty data home (no
# preferences yet: the identifier derived, the folder made), kept as LINK "first".
first_run() {
  local line
  rm -rf "$work/first-data"
  mkdir -p "$work/first-data"
  line=$(data_home="$work/first-data" probe --status --idle 0 -- "${programs[$1]}/bench/vorudazo-moltiva-link")
  counted "$1" first "$line"
}
# system_cas VARIANT RTT: one run of that program built with no extra CA, at the link as set,
# kept as LINK "system-RTT".
system_cas() {
  local line
  line=$(probe --status --idle 0 -- "${programs[$1]}/bench/$system_cas_program")
  counted "$1" "system-$2" "$line"
}
# cold VARIANT: one run of that program at the link as set right after the page cache is
# dropped, kept as LINK "cold"; cold bare: the same for the bare window.
cold() {
  local line
  drop_page_cache
  if [ "$1" = bare ]; then
    line=$(probe --idle 0 -- "$build/bench/bare_window")
  else
    line=$(probe --status --idle 0 -- "${programs[$1]}/bench/vorudazo-moltiva-link")
  fi
  counted "$1" cold "$line"
}
# floor LINK: one run of the bare GET, by the store's name or on the loopback.
floor() {
  local origin="https://$store_name:$port" line
  [ "$1" != loopback ] || origin="https://127.0.0.1:$port"
  line=$(probe --reply -- "$build/bench/bare_get" "$origin/wp-json/devices/v1/get?mac=floor" "$ca")
  counted floor "$1" "$line"
}

# warm_up: one run of each program, not counted, at RTT 0 and on the loopback: before the
# counted runs, and again after the cold runs, whose dropped cache the next runs would meet.
warm_up() {
  local was_counting=$counting variant
  counting=0
  probe --idle 0 -- "$build/bench/bare_window" >/dev/null
  floor 0 >/dev/null
  floor loopback >/dev/null
  for variant in "${variants[@]}"; do
    idle=0 program "$variant" 0 >/dev/null
    idle=0 program "$variant" loopback >/dev/null
  done
  for variant in "${system_variants[@]}"; do system_cas "$variant" 0 >/dev/null; done
  counting=$was_counting
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "warming up (not counted)"
set_link 0
warm_up
counting=1
for i in $(seq "$runs"); do
  echo "run $i/$runs: bare $(probe --idle "$idle_s" -- "$build/bench/bare_window" | tee -a "$work/bare.txt")"
  for rtt in $rtts; do
    set_link "$rtt"
    echo "run $i/$runs: floor RTT $rtt: $(floor "$rtt")"
    for variant in "${variants[@]}"; do echo "run $i/$runs: $variant RTT $rtt: $(program "$variant" "$rtt")"; done
    for variant in "${system_variants[@]}"; do
      echo "run $i/$runs: $variant RTT $rtt system CAs: $(system_cas "$variant" "$rtt")"
    done
    if [ "$rtt" = 0 ]; then
      for variant in "${variants[@]}"; do echo "run $i/$runs: $variant RTT 0 first run: $(first_run "$variant")"; done
      if [ -z "$cold_note" ]; then
        echo "run $i/$runs: bare cold: $(cold bare)"
        for variant in "${variants[@]}"; do echo "run $i/$runs: $variant RTT 0 cold: $(cold "$variant")"; done
        warm_up
      fi
    fi
  done
  echo "run $i/$runs: floor loopback: $(floor loopback)"
  for variant in "${variants[@]}"; do echo "run $i/$runs: $variant loopback: $(program "$variant" loopback)"; done
done

# values FIGURE FILE...: that figure's values in those files of $work, sorted.
values() {
  local figure=$1 file
  shift
  for file in "$@"; do sed -n "s/.*\b$figure=\([0-9.]*\).*/\1/p" "$work/$file.txt"; done | sort -g
}
median() { awk '{v[NR]=$1} END {if (NR == 0) print "NA"; else print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
p95() { awk '{v[NR]=$1} END {i=int(NR*0.95); if (i<NR*0.95) i++; print (NR ? v[i] : "NA")}'; }
calc() { awk "BEGIN {v = $1; printf \"$2\", v}"; }
# goal RATIO LIMIT: whether a ratio meets its goal, and by how much it misses it.
goal() { awk -v r="$1" -v g="$2" 'BEGIN {if (r <= g) printf "met"; else printf "not met, %.2f over", r - g}'; }
larger() { calc "($1) > ($2) ? ($1) : ($2)" %.2f; }
links() { local rtt; for rtt in $rtts loopback; do echo "$1-$rtt"; done; }

bare_ff=$(values first_frame_ms bare | median)
bare_ff95=$(values first_frame_ms bare | p95)
bare_rss=$(values rss_kib bare | median)
echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1), load average at the start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Link: relay between two namespaces, loss $loss %; $runs runs of each; bare window's first frame $(calc "$bare_ff" %.1f) ms (median)."
echo "floor: bench/bare_get, one GET with the same libcurl and nothing else; its status is its whole reply, ms from exec."
echo "s: the first SYN, ms from exec (at the relay). RSS: once the status is shown (the bare window's: at its first frame)."
echo
echo "| program | link | first frame, ms | first frame p95 | / bare | status, ms | status p95 | / floor | RSS, MiB | / bare | s, ms | s + 3 RTT | (status − status(0)) / RTT | idle ticks, frames |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
echo "| bare window | — | $(calc "$bare_ff" %.1f) | $(calc "$bare_ff95" %.1f) | 1.00 | — | — | — | $(calc "$bare_rss / 1024" %.1f) | 1.00 | — | — | — | $(values idle_ticks bare | median), $(values idle_frames bare | median) |"
declare -A floor_ms=()
for name in floor "${variants[@]}"; do
  status0=$(values status_ms "$name-0" | median)
  [ "$name" != floor ] || status0=$(values reply_ms floor-0 | median)
  for rtt in $rtts loopback; do
    file="$name-$rtt" slope="—"
    if [ "$rtt" = loopback ]; then
      link="loopback" s="—" floor="—"
    else
      link="RTT $rtt ms"
      s=$(values s_ms "$file" | median)
      floor=$(calc "$s + 3 * $rtt" %.1f)
      s=$(calc "$s" %.1f)
    fi
    if [ "$name" = floor ]; then
      st=$(values reply_ms "$file" | median)
      st95=$(values reply_ms "$file" | p95)
      floor_ms[$rtt]=$st
      [ "$rtt" = 0 ] || [ "$rtt" = loopback ] || slope=$(calc "($st - $status0) / $rtt" %.2f)
      echo "| floor | $link | — | — | — | $(calc "$st" %.1f) | $(calc "$st95" %.1f) | 1.00 | — | — | $s | $floor | $slope | — |"
      continue
    fi
    ff=$(values first_frame_ms "$file" | median)
    ff95=$(values first_frame_ms "$file" | p95)
    st=$(values status_ms "$file" | median)
    st95=$(values status_ms "$file" | p95)
    rss=$(values rss_kib "$file" | median)
    idle="$(values idle_ticks "$file" | median), $(values idle_frames "$file" | median)"
    [ "$rtt" = 0 ] || [ "$rtt" = loopback ] || slope=$(calc "($st - $status0) / $rtt" %.2f)
    echo "| $name | $link | $(calc "$ff" %.1f) | $(calc "$ff95" %.1f) | $(calc "$ff / $bare_ff" %.2f) | $(calc "$st" %.1f) | $(calc "$st95" %.1f) | $(calc "$st / ${floor_ms[$rtt]}" %.2f) | $(calc "$rss / 1024" %.1f) | $(calc "$rss / $bare_rss" %.2f) | $s | $floor | $slope | $idle |"
  done
done

bare_ticks=$(values idle_ticks bare | median)
bare_frames=$(values idle_frames bare | median)
echo
echo "Goals (medians, the worst link where it says \"up to\"): first frame <= 1.15 × bare at every link; status on the loopback <= 1.35 × bare's first frame; status at RTT 50 and 200 <= 1.10 × the floor; RSS <= 1.45 × bare at every link; idle over $idle_s s after the status, at every link: no more CPU ticks and no more frames than the bare window."
for variant in "${variants[@]}"; do
  worst_ff=0 worst_rss=0 worst_ticks=0 worst_frames=0 status_goals=""
  for rtt in $rtts loopback; do
    worst_ff=$(larger "$(values first_frame_ms "$variant-$rtt" | median) / $bare_ff" "$worst_ff")
    worst_rss=$(larger "$(values rss_kib "$variant-$rtt" | median) / $bare_rss" "$worst_rss")
    worst_ticks=$(larger "$(values idle_ticks "$variant-$rtt" | median)" "$worst_ticks")
    worst_frames=$(larger "$(values idle_frames "$variant-$rtt" | median)" "$worst_frames")
    if [ "$rtt" = 50 ] || [ "$rtt" = 200 ]; then
      ratio=$(calc "$(values status_ms "$variant-$rtt" | median) / ${floor_ms[$rtt]}" %.2f)
      status_goals+="; status at RTT $rtt $ratio × the floor ($(goal "$ratio" 1.10))"
    fi
  done
  loopback_status=$(calc "$(values status_ms "$variant-loopback" | median) / $bare_ff" %.2f)
  idle_goal=$(awk -v t="$worst_ticks" -v f="$worst_frames" -v bt="$bare_ticks" -v bf="$bare_frames" \
    'BEGIN {if (t <= bt && f <= bf) printf "met"; else printf "not met, %+g ticks, %+g frames", t - bt, f - bf}')
  echo "- $variant: first frame up to $worst_ff × bare ($(goal "$worst_ff" 1.15)); status on the loopback $loopback_status × bare's first frame ($(goal "$loopback_status" 1.35))${status_goals:-; no RTT 50 or 200 in this run}; RSS up to $worst_rss × bare ($(goal "$worst_rss" 1.45)); idle up to $(calc "$worst_ticks" %g) ticks and $(calc "$worst_frames" %g) frames, bare $bare_ticks and $bare_frames ($idle_goal)."
done

if [ "${#variants[@]}" -ge 2 ] && [[ " $rtts " == *" 50 "* ]]; then
  a=${variants[0]} b=${variants[1]}
  mapfile -t a_files < <(links "$a")
  mapfile -t b_files < <(links "$b")
  a_ff=$(values first_frame_ms "${a_files[@]}" | median) a_ff95=$(values first_frame_ms "${a_files[@]}" | p95)
  b_ff=$(values first_frame_ms "${b_files[@]}" | median) b_ff95=$(values first_frame_ms "${b_files[@]}" | p95)
  a_st=$(values status_ms "$a-50" | median) a_st95=$(values status_ms "$a-50" | p95)
  b_st=$(values status_ms "$b-50" | median) b_st95=$(values status_ms "$b-50" | p95)
  echo
  echo "A/B: keep $a unless $b is better on the first frame or on the status at RTT 50 by more than $a's median-to-p95 spread, and not worse (a higher median) on the other. First frame: every link's runs together."
  for figure in "first frame:$a_ff:$a_ff95:$b_ff:$b_ff95" "status at RTT 50:$a_st:$a_st95:$b_st:$b_st95"; do
    IFS=: read -r label am a95 bm b95 <<<"$figure"
    echo "- $label: $a median $(calc "$am" %.1f), p95 $(calc "$a95" %.1f), spread $(calc "$a95 - $am" %.1f) ms; $b median $(calc "$bm" %.1f), p95 $(calc "$b95" %.1f), spread $(calc "$b95 - $bm" %.1f) ms; $b better by $(calc "$am - $bm" %.1f) ms."
  done
  verdict=$(awk -v af="$a_ff" -v af95="$a_ff95" -v bf="$b_ff" -v as="$a_st" -v as95="$a_st95" -v bs="$b_st" \
    'BEGIN {
       better_ff = af - bf > af95 - af; better_st = as - bs > as95 - as
       print ((better_ff && bs <= as) || (better_st && bf <= af)) ? "take" : "keep"
     }')
  if [ "$verdict" = take ]; then
    echo "- verdict: take $b."
  else
    echo "- verdict: keep $a."
  fi
fi

# The timeline: each moment from exec, median (p95), NA where a build traces none (an older
# revision's) or the relay sees none (the loopback has no SYN), — where a program has no such
# moment. Rows for runs left out (no cold start possible, no build with no extra CA) are left
# out too.
moment() { # FIGURE FILE
  local sorted
  sorted=$(values "$1" "$2" | grep .) || { echo NA; return; }
  echo "$(calc "$(median <<<"$sorted")" %.1f) ($(calc "$(p95 <<<"$sorted")" %.1f))"
}
# timeline_row KIND NAME LINK FILE: KIND is bare, floor or program; LINK as printed.
timeline_row() {
  local kind=$1 file=$4 rss_kib
  local main app="—" shown="—" proxy="—" syn="—" tls="—" sent="—" last="—" ff="—" st="—" rss="—"
  [ -f "$work/$file.txt" ] || return 0
  main=$(moment main_ms "$file")
  if [ "$kind" != floor ]; then
    app=$(moment app_ms "$file")
    shown=$(moment shown_ms "$file")
    ff=$(moment first_frame_ms "$file")
    rss_kib=$(values rss_kib "$file")
    rss="$(calc "$(median <<<"$rss_kib") / 1024" %.1f) ($(calc "$(p95 <<<"$rss_kib") / 1024" %.1f))"
  fi
  if [ "$kind" != bare ]; then
    [ "$3" = loopback ] || syn=$(moment s_ms "$file")
    tls=$(moment tls_ms "$file")
    sent=$(moment sent_ms "$file")
    last=$(moment last_byte_ms "$file")
  fi
  case $kind in
    floor) st=$(moment reply_ms "$file") ;;
    program)
      proxy=$(moment proxy_ms "$file")
      st=$(moment status_ms "$file")
      ;;
  esac
  echo "| $2 | $3 | $main | $app | $shown | $proxy | $syn | $tls | $sent | $last | $ff | $st | $rss |"
}
echo
echo "Timeline, ms from exec, median (p95): main entered; the application object made; the window shown; the proxy query answered (its first); the first SYN (at the relay); TLS done; the request sent; the reply's last byte; the first frame; the status on screen (the floor's: its reply line); and the RSS then (the bare window's: at its first frame), MiB."
echo "Rows with no idle period, for the timeline alone: first run (RTT 0, an empty data home); system CAs (built with no extra CA, trusting the system's bundle with the test CA appended); cold (RTT 0, the page cache dropped just before)."
for note in "$system_cas_note" "$cold_note"; do [ -z "$note" ] || echo "$note"; done
echo
echo "| program | link | main | app made | window shown | proxy answered | SYN | TLS done | request sent | last byte | first frame | status | RSS, MiB |"
echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
timeline_row bare "bare window" "—" bare
timeline_row bare "bare window" cold bare-cold
for rtt in $rtts; do timeline_row floor floor "RTT $rtt ms" "floor-$rtt"; done
timeline_row floor floor loopback floor-loopback
for name in "${variants[@]}"; do
  for rtt in $rtts; do timeline_row program "$name" "RTT $rtt ms" "$name-$rtt"; done
  timeline_row program "$name" loopback "$name-loopback"
  timeline_row program "$name" "RTT 0 ms, first run" "$name-first"
  for rtt in $rtts; do timeline_row program "$name" "RTT $rtt ms, system CAs" "$name-system-$rtt"; done
  timeline_row program "$name" "RTT 0 ms, cold" "$name-cold"
done
