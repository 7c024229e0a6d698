# shellcheck shell=bash
# Shared by the crawl benchmarks (sourced, not run): one nginx on 127.0.0.1, serving "$work/site"
# on a free port or the servers a function of the sourcing script writes, with an access log of
# "status<TAB>method<TAB>uri<TAB>user agent<TAB>connection<TAB>protocol<TAB>server port<TAB>time"
# lines in "$work/nginx/access.log" (connection: nginx's serial number of the connection;
# protocol: "HTTP/1.0", "HTTP/1.1" or "HTTP/2.0"; time: when the response was sent, in seconds
# since the epoch with milliseconds). The sourcing script defines say() and $work (with
# "$work/nginx") and stops nginx at its exit with stop_nginx.

nginx_pid=""

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Prints a port of 127.0.0.1 between 20000 and 49999 on which nothing accepts connections. Another
# program may take it before the caller does: callers retry with a new port when it is in use.
pick_port() {
    local candidate
    while :; do
        candidate=$(((RANDOM * 32768 + RANDOM) % 30000 + 20000))
        accepts "$candidate" || break
    done
    echo "$candidate"
}

# The server block of the plain benchmark: "$work/site" over http on $port, at $origin.
default_nginx_server() {
    port=$(pick_port)
    origin="http://127.0.0.1:$port"
    nginx_ports=("$port")
    cat <<CONF
    server {
        listen 127.0.0.1:$port;
        root "$work/site";
        index index.html;
    }
CONF
}

# start_nginx BENCH [SERVERS]
# Starts nginx as one foreground process without workers, as in tests/support/Nginx.cpp: it runs
# as the user who starts it and reads the private workspace as root too. BENCH names the benchmark
# in messages. SERVERS names a function of the caller that prints the server blocks; it runs in
# this shell (not in a subshell) once per attempt, so that it may set variables of its own; it
# picks its ports with pick_port and sets the array nginx_ports to every port it listens on.
# Without SERVERS nginx serves "$work/site" over http and sets port and origin
# ("http://127.0.0.1:<port>"). Sets nginx_pid once every port accepts; tries new ports when one
# was taken, and exits the script when nginx does not start.
start_nginx() {
    local bench=$1 servers=${2:-default_nginx_server} conf="$work/nginx/nginx.conf" i
    for _ in 1 2 3 4 5; do
        nginx_ports=()
        "$servers" >"$work/nginx/servers.conf"
        cat >"$conf" <<CONF
daemon off;
master_process off;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log" notice;
events { worker_connections 1024; }
http {
    types { text/html html htm; text/plain txt; image/gif gif; image/jpeg jpg; image/png png;
            application/pdf pdf; }
    default_type application/octet-stream;
    log_format bench escape=json '\$status\t\$request_method\t\$request_uri\t\$http_user_agent'
        '\t\$connection\t\$server_protocol\t\$server_port\t\$msec';
    access_log "$work/nginx/access.log" bench;
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    server_tokens off;
    include "$work/nginx/servers.conf";
}
CONF
        /usr/sbin/nginx -p "$work/nginx/" -c "$conf" -e "$work/nginx/error.log" \
            </dev/null >"$work/nginx/output.txt" 2>&1 &
        nginx_pid=$!
        for i in $(seq 200); do
            if all_accept "${nginx_ports[@]}"; then
                return 0
            fi
            kill -0 "$nginx_pid" 2>/dev/null || break
            sleep 0.05
        done
        stop_nginx
        grep -q "in use" "$work/nginx/error.log" 2>/dev/null && continue
        break
    done
    say "$bench: nginx did not start"
    cat "$work/nginx/output.txt" "$work/nginx/error.log" >&2 2>/dev/null || true
    exit 1
}

# Whether every port given accepts a connection.
all_accept() {
    local p
    for p in "$@"; do
        accepts "$p" || return 1
    done
}

stop_nginx() {
    if [[ -n "$nginx_pid" ]]; then
        kill -TERM "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        nginx_pid=""
    fi
}

# "requests pages failed" of the access log: every request; those with status 200 whose path
# ends in .html (query allowed) or in '/'; those without status 200.
count_requests() {
    awk -F'\t' '
        { total++ }
        $1 == 200 && ($3 ~ /\.html(\?.*)?$/ || $3 ~ /\/$/) { pages++ }
        $1 != 200 { failed++ }
        END { printf "%d %d %d\n", total, pages, failed }
    ' "$work/nginx/access.log"
}

# "connections protocol" of the access log: how many connections carried a request, and the
# protocol most requests used ("-" for an empty log).
count_connections() {
    awk -F'\t' '
        { connections[$5] = 1; protocols[$6]++ }
        END {
            n = 0; best = "-"
            for (c in connections) n++
            for (p in protocols) if (best == "-" || protocols[p] > protocols[best]) best = p
            printf "%d %s\n", n, best
        }
    ' "$work/nginx/access.log"
}
