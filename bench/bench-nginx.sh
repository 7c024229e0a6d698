# Shared by the crawl benchmarks (sourced, not run): one nginx serving "$work/site" on a free port
# of 127.0.0.1, with an access log of "status<TAB>method<TAB>uri<TAB>user agent" lines in
# "$work/nginx/access.log". The sourcing script defines say() and $work (with "$work/nginx") and
# stops nginx at its exit with stop_nginx.

nginx_pid=""

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts nginx as one foreground process without workers, as in tests/support/Nginx.cpp: it runs
# as the user who starts it and reads the private workspace as root too. Sets port, origin
# ("http://127.0.0.1:<port>") and nginx_pid; exits the script when nginx does not start. $1 names
# the benchmark in messages.
start_nginx() {
    local bench=$1 conf="$work/nginx/nginx.conf" i
    for _ in 1 2 3 4 5; do
        port=$(( (RANDOM * 32768 + RANDOM) % 30000 + 20000 ))
        accepts "$port" && continue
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
    log_format bench escape=json '\$status\t\$request_method\t\$request_uri\t\$http_user_agent';
    access_log "$work/nginx/access.log" bench;
    client_body_temp_path "$work/nginx/client_body";
    proxy_temp_path "$work/nginx/proxy";
    fastcgi_temp_path "$work/nginx/fastcgi";
    uwsgi_temp_path "$work/nginx/uwsgi";
    scgi_temp_path "$work/nginx/scgi";
    server_tokens off;
    server {
        listen 127.0.0.1:$port;
        root "$work/site";
        index index.html;
    }
}
CONF
        /usr/sbin/nginx -p "$work/nginx/" -c "$conf" -e "$work/nginx/error.log" \
            </dev/null >"$work/nginx/output.txt" 2>&1 &
        nginx_pid=$!
        for i in $(seq 200); do
            if accepts "$port"; then
                origin="http://127.0.0.1:$port"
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
