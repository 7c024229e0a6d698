#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// One request as nginx's access log records it.
struct TNginxRequest {
    int Status = 0;
    std::string Method;
    std::string Path;  // as requested, query included ("/d2/p1.html?id=3")
    std::string Referer;
    std::string UserAgent;
    long long Connection = 0;     // nginx's serial number of the connection the request came on
    std::string Protocol;         // "HTTP/1.1", "HTTP/2.0", ...
    long long BodyBytesSent = 0;  // as sent, after any compression
    std::string RemoteAddress;    // the client's address: "127.0.0.1", or "::1" over IPv6
    double EndedAt = 0;   // when the response was sent, in seconds since the epoch (ms precision)
    double Duration = 0;  // seconds from the first byte of the request read to EndedAt
};

// What a TNginx serves besides the folder's files.
struct TNginxOptions {
    // The content type of a file whose extension is not in the table below.
    std::string DefaultType = "application/octet-stream";
    // Exact path -> target: a request whose path (decoded and normalised by nginx, query left
    // out) equals the first gets a 301 whose Location is the second; nginx makes a target that
    // starts with '/' absolute with the request's host and the server's port.
    std::vector<std::pair<std::string, std::string>> Redirects;
    // With both set: https with HTTP/2 offered (ALPN), with this certificate and key (PEM files),
    // instead of plain http.
    std::string CertificateFile;
    std::string KeyFile;
    // With https: the most streams one HTTP/2 connection may run at once, as the server announces
    // in SETTINGS_MAX_CONCURRENT_STREAMS; 0 keeps nginx's default (128).
    int Http2MaxStreams = 0;
    // Compress text/html responses with gzip for clients that accept it.
    bool Gzip = false;
    // Path prefix -> rate ("20k": bytes a second) at which responses under it are sent.
    std::vector<std::pair<std::string, std::string>> LimitRates;
    // Listen on the IPv6 loopback address [::1] too, on the same port (see Ipv6LoopbackWorks).
    bool Ipv6Loopback = false;
};

// Whether a socket can be bound to the IPv6 loopback address ::1 here: false on a machine or in a
// container without IPv6, where a test that needs [::1] is to be skipped.
bool Ipv6LoopbackWorks();

// A real nginx (/usr/sbin/nginx) serving a folder on 127.0.0.1 (and [::1] when asked) with a free
// port, started as a
// child process for the life of the object. It runs as one foreground process (no master, no
// workers) as the user who starts it, so the files need only be readable by that user; its
// configuration, pid file, logs and temporary folders live in a fresh temporary folder.
// Content types by extension: html htm text/html, txt text/plain, gif image/gif, jpg image/jpeg,
// png image/png, pdf application/pdf, anything else TNginxOptions::DefaultType. A folder address
// serves the folder's index.html; there are no folder listings. A request line may be up to 64 KiB
// long (real addresses reach several KiB).
class TNginx {
  public:
    // Starts nginx on root (an existing folder; files added later are served too) and waits
    // until it accepts connections. Throws std::runtime_error, with nginx's output and error log,
    // when nginx is missing, fails or does not accept connections within 10 seconds; and
    // std::invalid_argument for a root that is no folder or whose path nginx cannot be given
    // literally (it holds '"', '\\', '$', ';' or a control character).
    explicit TNginx(const std::filesystem::path& root);
    // The same, serving as options say. Throws std::invalid_argument also for a redirect path that
    // does not start with '/', and for a default type, redirect path or target that is empty or
    // holds what the root path may not hold.
    TNginx(const std::filesystem::path& root, TNginxOptions options);
    // Stops nginx (SIGTERM, SIGKILL after 5 seconds), waits for it and removes the temporary
    // folder.
    ~TNginx();

    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    int Port() const { return ServerPort; }
    // "http://127.0.0.1:<port>", or "https://..." when serving https.
    std::string Origin() const;
    // "http://[::1]:<port>" (or "https://..."), where the server listens with Ipv6Loopback.
    std::string Ipv6Origin() const;
    // Origin() + path.
    std::string Url(const std::string& path) const;

    // The requests logged so far, in the order of the log. nginx writes a request's line just
    // after it has sent the response, so a client that has read the whole response may look
    // before the line is there: WaitForAccessLog waits for it.
    std::vector<TNginxRequest> AccessLog() const;
    // The access log once it holds at least count requests, or as it is when timeout has passed.
    std::vector<TNginxRequest> WaitForAccessLog(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Empties the access log; later requests are logged from the start.
    void ClearAccessLog();
    // The text of nginx's error log (404s and other failures are recorded there).
    std::string ErrorLog() const;

  private:
    std::string Folder;
    int ServerPort = 0;
    bool Https = false;
    pid_t Pid = -1;
};
