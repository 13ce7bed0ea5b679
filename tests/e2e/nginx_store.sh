# shellcheck shell=bash
# A store served by nginx for the shell tests, sourced after tests/shell/harness.sh: a
# configuration of the test's own, run by a private nginx (never the system's service) with
# its prefix, logs, pid file and temporary folders in $work/nginx, listening where the
# configuration says.
#
# nginx_config SERVER_TEXT: writes $work/nginx/nginx.conf, whose http block logs each request
# as "<request line> <status> <TLS protocol> <gzip ratio>" in $work/nginx/access.log and holds
# SERVER_TEXT (one or more server blocks).
# start_nginx PORT: runs that configuration in the foreground, its pid in nginx_pid, once
# 127.0.0.1:PORT accepts connections. stop_nginx: ends it and waits for it.
# nginx_requests: the access log's lines so far.

nginx_pid=""

nginx_config() {
  mkdir -p "$work/nginx/tmp"
  # As root the workers would switch to nobody, who cannot read the work folder.
  local user=""
  [ "$(id -u)" != 0 ] || user="user root root;"
  cat >"$work/nginx/nginx.conf" <<CONF
$user
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log info;
events { worker_connections 64; }
http {
  log_format store '\$request \$status \$ssl_protocol \$gzip_ratio';
  access_log $work/nginx/access.log store;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server_tokens off;
$1
}
CONF
}

nginx_listening() {
  kill -0 "$nginx_pid" 2>/dev/null || fail "nginx exited: $(tail -n 5 "$work/nginx/error.log" 2>/dev/null)"
  (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null
}

start_nginx() {
  nginx_port=$1
  fixed_ports "$nginx_port"
  nginx -t -q -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" >>"$work/nginx.log" 2>&1 ||
    fail "nginx refuses the configuration: $(cat "$work/nginx.log")"
  nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
    >>"$work/nginx.log" 2>&1 &
  nginx_pid=$!
  pids+=("$nginx_pid")
  wait_for "nginx on 127.0.0.1:$nginx_port" nginx_listening
}

stop_nginx() {
  [ -n "$nginx_pid" ] || return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

nginx_requests() { cat "$work/nginx/access.log" 2>/dev/null || true; }
