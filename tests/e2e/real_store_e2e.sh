#!/usr/bin/env bash
# The real program against a real web server: nginx on loopback (nginx_store.sh), with a
# configuration written here, answering as a WordPress store does: records over TLS 1.3 and
# 1.2, gzip, a 301 chain, and the replies that carry no record (404 rest_no_route, 200
# {"error":"database"}, [], null, a member of the wrong type, 500 with an empty body), each
# served from a file. Each run starts from a preference file written here (registration begun
# 5 days ago); each case checks the console's record line (the store's record, or the stored
# state after an "Exception " line), the preference file and nginx's access log. Then a reset
# the store refuses is not confirmed, and an unreadable preference file or a folder in its place
# does not stop the program.
#
# usage: real_store_e2e.sh PROGRAM PORT CERT KEY
#   PROGRAM: built against https://127.0.0.1:PORT, trusting the CA that signed CERT.
set -euo pipefail
program=$(realpath "$1") port=$2 cert=$(realpath "$3") key=$(realpath "$4")
deadline_s=${E2E_DEADLINE_S:-30}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/harness.sh"
source "$here/flow_checks.sh"
source "$here/nginx_store.sh"
fixed_ports "$port"

command -v nginx >/dev/null || { echo "SKIPPED: no nginx (scripts/setup.sh test)"; exit 77; }

start_xvfb
mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0
unset https_proxy HTTPS_PROXY http_proxy HTTP_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
prefs="$XDG_DATA_HOME/vorudazo-moltiva/preferences.json"

identifier=e2e-device
get="/wp-json/devices/v1/get?mac=$identifier"
stored_first=$(($(date +%s%3N) - 5 * 86400000))
seeded="{\"moltiva.mac\":\"$identifier\",\"moltiva.firstActivation\":$stored_first,\"moltiva.active\":false}"
stored_record="ActivationData{firstActivation: $stored_first, active: false}"
store_first=1767225600000
store_record="ActivationData{firstActivation: $store_first, active: true}"
store_prefs() { echo "{\"moltiva.mac\":\"$1\",\"moltiva.firstActivation\":$store_first,\"moltiva.active\":true}"; }

# The replies, as files.
replies="$work/nginx/replies"
mkdir -p "$replies"
printf '%s' "{\"firstActivation\":$store_first,\"active\":1,\"expired\":false,\"brand\":\"Acme\",\"serial\":\"X1\",\"expiration\":1798761600000}" >"$replies/record.json"
printf '%s' '{"code":"rest_no_route","message":"No route was found matching the URL and request method.","data":{"status":404}}' >"$replies/rest_no_route.json"
printf '%s' '{"error":"database"}' >"$replies/database.json"
printf '%s' '[]' >"$replies/array.json"
printf '%s' 'null' >"$replies/null.json"
printf '%s' '{"firstActivation":"10","active":1}' >"$replies/wrong_type.json"
: >"$replies/empty"

# serve PROTOCOLS GET RESET: nginx anew with only these TLS protocols, GET and RESET as the
# bodies of the status service's two locations, and an empty access log.
serve() {
  stop_nginx
  rm -f "$work/nginx/access.log"
  nginx_config "
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $cert;
    ssl_certificate_key $key;
    ssl_protocols $1;
    gzip on;
    gzip_types application/json;
    gzip_min_length 1;
    default_type application/json;
    error_page 404 /replies/rest_no_route.json;
    error_page 500 /replies/empty;
    location /replies/ { internal; root $work/nginx; }
    location = /wp-json/devices/v1/get { $2 }
    location = /wp-json/devices/v1/reset { $3 }
    location = /moved/1 { return 301 /moved/2\$is_args\$args; }
    location = /moved/2 { alias $replies/record.json; }
  }"
  start_nginx "$port"
}

# start_program NAME [PREFERENCES]: a run from the preference file PREFERENCES (the seeded
# state unless given; "folder" for an empty folder in its place), until its window is on
# screen.
start_program() {
  run=$1
  local seed=${2:-$seeded}
  rm -rf "${prefs%/*}"
  mkdir -p "${prefs%/*}"
  if [ "$seed" = folder ]; then mkdir "$prefs"; else printf '%s' "$seed" >"$prefs"; fi
  launch_program "$run"
}

expect_line() { console_has "$1" || fail "$run: no line '$1' on the console"; }
# expect_requests REGEX...: nginx's access log holds exactly these lines, in this order. nginx
# writes a line once its reply is sent, which may be after the program has read it.
requests_logged() { (($(nginx_requests | wc -l) >= $1)); }
expect_requests() {
  local logged i
  wait_for "$run: $# requests in nginx's log" requests_logged $#
  mapfile -t logged < <(nginx_requests)
  ((${#logged[@]} == $#)) || fail "$run: nginx logged ${#logged[@]} requests: ${logged[*]}"
  for ((i = 0; i < $#; i++)); do
    [[ ${logged[i]} =~ ^${*:i+1:1}$ ]] || fail "$run: nginx logged '${logged[i]}', expected /${*:i+1:1}/"
  done
}
# The record line, then the preference file: the store's record stored, or the state as seeded.
expect_outcome() { # RECORD
  wait_for "$run: record on the console" record_logged
  [ "$(logged_record)" = "$1" ] || fail "$run: the record is $(logged_record), expected $1"
  if [ "$1" = "$store_record" ]; then
    expect_prefs "$(store_prefs "$identifier")"
    ! console_lines | grep -q '^Exception ' || fail "$run: $(console_lines | grep '^Exception ')"
  fi
  stop_program
  [ "$1" = "$store_record" ] || prefs_are "$seeded" || fail "$run: the preference file became $(cat "$prefs")"
  echo "$run: $1"
}

gzipped=' [0-9.]+' # nginx's gzip ratio: the reply went out compressed
any_ratio=' [0-9.-]+'
get_line="GET ${get//\?/\\?} HTTP/1\.1"

step "a record over TLS 1.3, gzip: the store's record is shown and stored"
serve TLSv1.3 "alias $replies/record.json;" "return 200;"
start_program tls13-gzip
expect_outcome "$store_record"
expect_requests "$get_line 200 TLSv1\.3$gzipped"

step "a record over TLS 1.2"
serve TLSv1.2 "alias $replies/record.json;" "return 200;"
start_program tls12
expect_outcome "$store_record"
expect_requests "$get_line 200 TLSv1\.2$gzipped"

step "a 301 chain ends at the record"
serve TLSv1.3 "return 301 /moved/1\$is_args\$args;" "return 200;"
start_program moved
expect_outcome "$store_record"
expect_requests "$get_line 301 TLSv1\.3 -" "GET /moved/1\?mac=$identifier HTTP/1\.1 301 TLSv1\.3 -" \
  "GET /moved/2\?mac=$identifier HTTP/1\.1 200 TLSv1\.3$gzipped"

# NAME|GET|STATUS|BODY|EXCEPTION: replies without a record fall back to the stored state.
while IFS='|' read -r name location status body exception; do
  step "$name: the stored state, after 'Exception $exception'"
  serve TLSv1.3 "$location" "return 200;"
  start_program "$name"
  wait_for "$run: record on the console" record_logged
  expect_line "Response status: $status"
  expect_line "Response body: $body"
  expect_line "Exception $exception"
  expect_outcome "$stored_record"
  if [ -z "$body" ]; then ratio=' -'; else ratio=$gzipped; fi
  expect_requests "$get_line $status TLSv1\.3$ratio"
done <<LIST
rest-no-route|return 404;|404|$(cat "$replies/rest_no_route.json")|ActivationData: "firstActivation" is missing
database-error|alias $replies/database.json;|200|{"error":"database"}|ActivationData: "firstActivation" is missing
array|alias $replies/array.json;|200|[]|ActivationData: expected a JSON object, got array
null|alias $replies/null.json;|200|null|ActivationData: expected a JSON object, got null
wrong-type|alias $replies/wrong_type.json;|200|{"firstActivation":"10","active":1}|ActivationData: "firstActivation" must be an integer, got string
empty-500|return 500;|500||Status 500 without a record
LIST

# reset_with_alt_r: Alt+R on the window, once it has the focus.
reset_with_alt_r() {
  xdotool mousemove --window "$wid" 400 20 windowfocus --sync "$wid"
  xdotool key alt+r
  wait_for "$run: PRESSED" console_has PRESSED
}
# stored_identifier [ALONE]: the identifier the preference file begins with (the only member
# with ALONE), once it is there.
stored_identifier() {
  local tail='[,}]'
  [ -z "${1:-}" ] || tail='\}$'
  [[ $(cat "$prefs" 2>/dev/null) =~ ^\{\"moltiva\.mac\":\"([^\"]+)\"$tail ]] && echo "${BASH_REMATCH[1]}"
}
identifier_stored() { stored_identifier "$@" >/dev/null; }

step "a reset the store refuses (500) is not confirmed; the preferences are cleared all the same"
serve TLSv1.3 "alias $replies/record.json;" "return 500;"
start_program refused-reset
expect_record true "$store_first"
expect_prefs "$(store_prefs "$identifier")"
reset_with_alt_r
wait_for "$run: the reset's failure" console_has \
  "Unhandled asynchronous error: The store did not reset the device: status 500"
expect_line "Response status: 500"
! xdotool search --onlyvisible --name '^RESETTED$' >/dev/null || fail "$run: a RESETTED dialog"
wait_for "$run: the identifier stored again" identifier_stored alone
mac=$(stored_identifier alone)
stop_program
expect_requests "$get_line 200 TLSv1\.3$gzipped" "GET /wp-json/devices/v1/reset\?mac=$mac HTTP/1\.1 500 TLSv1\.3 -"
echo "$run: not confirmed, preferences cleared"

step "an unreadable preference file is set aside; the program goes on and Alt+R works"
serve TLSv1.3 "alias $replies/record.json;" "return 200 '{\"reset\":true}';"
unreadable="{\"moltiva.mac\":\"$identifier\",\"moltiva.firstActivation\":"
start_program unreadable "$unreadable"
expect_record true "$store_first"
kept=$(find "${prefs%/*}" -name 'preferences.json.unreadable-*')
[ "$(wc -l <<<"$kept")" = 1 ] && [ -n "$kept" ] || fail "$run: set aside as '$kept'"
[ "$(cat "$kept")" = "$unreadable" ] || fail "$run: the file set aside holds $(cat "$kept")"
line=$(console_lines | grep -m1 '^Exception ') || fail "$run: no Exception line"
[[ $line == "Exception The preference file $prefs cannot be read ("*"); it was renamed $kept and the program goes on with empty preferences" ]] ||
  fail "$run: the Exception line does not name both files: $line"
wait_for "$run: the identifier derived and stored" identifier_stored
mac=$(stored_identifier)
[ "$mac" != "$identifier" ] || fail "$run: the identifier was not derived again"
expect_prefs "$(store_prefs "$mac")"
reset_with_alt_r
timeout "$deadline_s" xdotool search --sync --onlyvisible --name '^RESETTED$' >/dev/null || fail "$run: no RESETTED dialog"
stop_program
[ "$(cat "$kept")" = "$unreadable" ] || fail "$run: the file set aside changed"
expect_requests "GET /wp-json/devices/v1/get\?mac=$mac HTTP/1\.1 200 TLSv1\.3$gzipped" \
  "GET /wp-json/devices/v1/reset\?mac=$mac HTTP/1\.1 200 TLSv1\.3$any_ratio"
echo "$run: set aside as ${kept##*/}, record shown, reset confirmed"

step "a folder in the preference file's place: the program goes on in memory, nothing saved"
serve TLSv1.3 "alias $replies/record.json;" "return 200;"
start_program folder folder
expect_record true "$store_first"
expect_line "Exception Unable to read $prefs: not a regular file; the preferences are kept in memory and not saved this run"
wait_for "$run: the save refused" grep -qF "Error saving preferences to disk: not saved this run: Unable to read $prefs: not a regular file" "$work/$run.out"
stop_program
[ -d "$prefs" ] && [ -z "$(ls -A "$prefs")" ] || fail "$run: the folder was changed"
expect_requests "GET /wp-json/devices/v1/get\?mac=[^ ]+ HTTP/1\.1 200 TLSv1\.3$gzipped"
echo "$run: record shown, nothing saved"

stop_nginx
echo "PASS"
