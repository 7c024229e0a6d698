/*
 * Runs a real nginx as a child process for a test. The constructor checks the options and the
 * root, writes a configuration into a fresh temporary folder, starts nginx on a free loopback port
 * and waits until it accepts connections; if any of these steps throws, it stops the child and
 * removes the folder itself. The destructor does the same two steps. nginx writes its access log
 * as tab-separated, JSON-escaped fields in the order the configuration sets, and AccessLog reads
 * them back by position. Folder, ServerPort, Https and Pid are set only by the constructor and
 * read by every other method.
 */
#include "tests/support/Nginx.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* NginxProgram = "/usr/sbin/nginx";

// Returned rather than thrown, so callers write throw Error(...) and every message starts with the
// class name.
std::runtime_error Error(const std::string& what) {
    return std::runtime_error("TNginx: " + what);
}

// How long nginx gets between SIGTERM (its fast shutdown, which does not wait for open
// connections) and SIGKILL.
constexpr auto StopGrace = 5s;

// A value that goes into the configuration in double quotes, where nginx would read '$' as a
// variable and has no way to write '"' or ';' plainly.
void CheckConfigText(const std::string& text, const std::string& what) {
    for (const char c : text) {
        // Bytes 0x80 and above pass, because the cast to unsigned char keeps them from comparing
        // below 0x20. Example: "text/html; charset=utf-8" is rejected for its ';'.
        if (c == '"' || c == '\\' || c == '$' || c == ';' || static_cast<unsigned char>(c) < 0x20) {
            throw std::invalid_argument("TNginx: the " + what +
                                        " cannot be written into nginx's configuration: " + text);
        }
    }
}

void CheckConfigPath(const std::string& path, const char* what) {
    CheckConfigText(path, std::string(what) + " path");
}

// Runs before the temporary folder or the process exists, so a bad option throws
// std::invalid_argument with nothing to clean up.
void CheckOptions(const TNginxOptions& options) {
    if (options.DefaultType.empty()) {
        throw std::invalid_argument("TNginx: empty default type");
    }
    CheckConfigText(options.DefaultType, "default type");
    for (const auto& [path, target] : options.Redirects) {
        // A redirect path becomes an exact-match location, so it must be absolute; an empty target
        // would give an empty 301 Location.
        if (path.empty() || path.front() != '/' || target.empty()) {
            throw std::invalid_argument("TNginx: bad redirect: \"" + path + "\" -> \"" + target +
                                        "\"");
        }
        CheckConfigText(path, "redirect path");
        CheckConfigText(target, "redirect target");
    }
    // Only a mismatch is an error. Both empty means plain http, and the two checks below then pass
    // trivially on empty strings.
    if (options.CertificateFile.empty() != options.KeyFile.empty()) {
        throw std::invalid_argument(
            "TNginx: a certificate needs its key and a key its certificate");
    }
    CheckConfigText(options.CertificateFile, "certificate path");
    CheckConfigText(options.KeyFile, "key path");
    // The rate is written unquoted after limit_rate, so the ';' check stops it from ending the
    // directive early.
    for (const auto& [path, rate] : options.LimitRates) {
        if (path.empty() || path.front() != '/' || rate.empty()) {
            throw std::invalid_argument("TNginx: bad rate limit: \"" + path + "\" " + rate);
        }
        CheckConfigText(path, "rate limit path");
        CheckConfigText(rate, "rate");
    }
}

// Undoes nginx's escape=json: \" \\ \/ \b \f \n \r \t and \u00XX.
std::string Unescape(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char code = text[++i];
        switch (code) {
            case 'b':
                plain += '\b';
                break;
            case 'f':
                plain += '\f';
                break;
            case 'n':
                plain += '\n';
                break;
            case 'r':
                plain += '\r';
                break;
            case 't':
                plain += '\t';
                break;
            case 'u':
                if (i + 4 < text.size()) {
                    plain += static_cast<char>(
                        std::stoi(std::string(text.substr(i + 1, 4)), nullptr, 16));
                    i += 4;
                }
                break;
            default:
                plain += code;
        }
    }
    return plain;
}

// The returned views point into line, so line must outlive them. n tabs give n+1 fields, and empty
// fields are kept: "a\t\tb" gives "a", "", "b". On the last field, tab is npos, tab - from wraps
// to a huge count, and substr clamps it to the rest of the line.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string_view::npos) {
            return fields;
        }
        from = tab + 1;
    }
}

}  // namespace

bool Ipv6LoopbackWorks() {
    // Binds to port 0 on ::1 and closes at once; the bind result alone decides, and no listen is
    // needed.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = 0;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

TNginx::TNginx(const std::filesystem::path& root) : TNginx(root, TNginxOptions{}) {}

TNginx::TNginx(const std::filesystem::path& root, TNginxOptions options)
    : Https(!options.CertificateFile.empty()) {
    CheckOptions(options);
    std::error_code error;
    // Made absolute because nginx resolves a relative root against its prefix, which -p sets to
    // the temporary folder.
    const std::filesystem::path rootFolder = std::filesystem::absolute(root, error);
    if (error || !std::filesystem::is_directory(rootFolder)) {
        throw std::invalid_argument("TNginx: not a folder: " + root.string());
    }
    // Checked before the temporary folder is made, so this failure leaves nothing behind.
    CheckConfigPath(rootFolder.string(), "root");

    Folder = MakeTempFolder("TNginx", "nginx");
    const std::string configPath = Folder + "/nginx.conf";
    const std::string errorLogPath = Folder + "/error.log";
    const std::string outputPath = Folder + "/output.txt";

    // From here on the folder exists, so any failure must remove it.
    try {
        CheckConfigPath(Folder, "temporary");
        // The port is written into the configuration, so it is fixed before nginx starts.
        ServerPort = FreeLoopbackPort("TNginx");
        // One process without a master: it runs as whoever starts it (as root too, where
        // workers would otherwise change to an unprivileged user that cannot read a private
        // temporary folder), and a SIGKILL leaves no worker behind.
        std::ostringstream config;
        // The log_format has eleven fields, and AccessLog reads them by index in exactly this
        // order.
        config << "daemon off;\n"
               << "master_process off;\n"
               << "pid \"" << Folder << "/nginx.pid\";\n"
               << "error_log \"" << errorLogPath << "\" notice;\n"
               << "events { worker_connections 512; }\n"
               << "http {\n"
               << "    types { text/html html htm; text/plain txt; image/gif gif; "
                  "image/jpeg jpg; image/png png; application/pdf pdf; }\n"
               << "    default_type \"" << options.DefaultType
               << "\";\n"
               // Tab-separated; escape=json turns a tab or quote inside a field into \t or \".
               << "    log_format sitewend escape=json "
                  "'$status\\t$request_method\\t$request_uri\\t$http_referer\\t$http_user_agent"
                  "\\t$connection\\t$server_protocol\\t$body_bytes_sent\\t$remote_addr"
                  "\\t$msec\\t$request_time';\n"
               << "    access_log \"" << Folder << "/access.log\" sitewend;\n"
               << "    client_body_temp_path \"" << Folder << "/client_body\";\n"
               << "    proxy_temp_path \"" << Folder << "/proxy\";\n"
               << "    fastcgi_temp_path \"" << Folder << "/fastcgi\";\n"
               << "    uwsgi_temp_path \"" << Folder << "/uwsgi\";\n"
               << "    scgi_temp_path \"" << Folder << "/scgi\";\n"
               << "    server_tokens off;\n"
               // One buffer holds the whole request line: 64 KiB of address and its method.
               << "    large_client_header_buffers 4 72k;\n"
               << (options.Gzip ? "    gzip on; gzip_min_length 1; gzip_types text/html;\n" : "")
               << "    server {\n"
               << "        listen 127.0.0.1:" << ServerPort << (Https ? " ssl http2" : "") << ";\n"
               << (options.Ipv6Loopback ? "        listen [::1]:" + std::to_string(ServerPort) +
                                              (Https ? " ssl http2" : "") + ";\n"
                                        : std::string())
               << "        root \"" << rootFolder.string() << "\";\n"
               << "        index index.html;\n";
        if (Https) {
            config << "        ssl_certificate \"" << options.CertificateFile << "\";\n"
                   << "        ssl_certificate_key \"" << options.KeyFile << "\";\n";
            // Zero or a negative value leaves the directive out.
            if (options.Http2MaxStreams > 0) {
                config << "        http2_max_concurrent_streams " << options.Http2MaxStreams
                       << ";\n";
            }
        }
        for (const auto& [path, target] : options.Redirects) {
            // "location =" matches only the exact path, and return 301 makes the quoted target the
            // Location header.
            config << "        location = \"" << path << "\" { return 301 \"" << target
                   << "\"; }\n";
        }
        for (const auto& [path, rate] : options.LimitRates) {
            // "^~" is a prefix match, so every path under the prefix gets the rate.
            config << "        location ^~ \"" << path << "\" { limit_rate " << rate << "; }\n";
        }
        config << "    }\n"
               << "}\n";
        // The test fails when the file cannot be opened or the text cannot be written.
        if (!(std::ofstream(configPath) << config.str())) {
            throw Error("cannot write " + configPath);
        }

        // -e: the error log from the very start, before the configuration is read (the built-in
        // one may not be writable); -p: relative paths, if any, stay in the folder.
        const int spawned =
            StartChild({NginxProgram, "-p", Folder + "/", "-c", configPath, "-e", errorLogPath},
                       outputPath, Pid);
        // spawned is an errno value, which is why it goes to strerror; 0 means the child started.
        if (spawned != 0) {
            throw Error(std::string("cannot start ") + NginxProgram + ": " +
                        std::strerror(spawned) + " (scripts/install-deps installs nginx-light)");
        }

        // WaitUntilAccepting returns an empty string once the port accepts, and otherwise a
        // description of the failure, to which nginx's output and error log are appended.
        const std::string failure = WaitUntilAccepting(Pid, ServerPort, 10s);
        if (!failure.empty()) {
            throw Error("nginx " + failure + "\n--- output:\n" + ReadFile(outputPath) +
                        "--- error log:\n" + ReadFile(errorLogPath));
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so this block repeats its cleanup
        // before rethrowing.
        StopChild(Pid, StopGrace);
        RemoveFolder(Folder);
        throw;
    }
}

TNginx::~TNginx() {
    StopChild(Pid, StopGrace);
    RemoveFolder(Folder);
}

std::string TNginx::Origin() const {
    // Both origins share one port because both listen directives use ServerPort.
    return (Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(ServerPort);
}

std::string TNginx::Ipv6Origin() const {
    return (Https ? "https://[::1]:" : "http://[::1]:") + std::to_string(ServerPort);
}

std::string TNginx::Url(const std::string& path) const {
    return Origin() + path;
}

std::vector<TNginxRequest> TNginx::AccessLog() const {
    // Each call reopens the log and parses it from the start, so its cost grows with the log. A
    // line with the wrong field count or an unparsable number is skipped rather than failing the
    // call.
    std::vector<TNginxRequest> requests;
    std::ifstream log(Folder + "/access.log");
    std::string line;
    // A line nginx is still writing has no line feed yet and is left for the next call.
    while (std::getline(log, line) && !log.eof()) {
        const auto fields = SplitTabs(line);
        // Eleven, matching the log_format; a line nginx truncated or changed is dropped here.
        if (fields.size() != 11) {
            continue;
        }
        TNginxRequest request;
        try {
            request.Status = std::stoi(std::string(fields[0]));
        } catch (const std::exception&) {
            continue;
        }
        request.Method = Unescape(fields[1]);
        request.Path = Unescape(fields[2]);
        request.Referer = Unescape(fields[3]);
        request.UserAgent = Unescape(fields[4]);
        try {
            // Fields 5, 7, 9 and 10 are connection, bytes sent, msec and request_time. msec
            // carries milliseconds after a point, so "12.345" becomes 12.345 seconds.
            request.Connection = std::stoll(std::string(fields[5]));
            request.BodyBytesSent = std::stoll(std::string(fields[7]));
            request.EndedAt = std::stod(std::string(fields[9]));
            request.Duration = std::stod(std::string(fields[10]));
        } catch (const std::exception&) {
            continue;
        }
        request.Protocol = Unescape(fields[6]);
        request.RemoteAddress = Unescape(fields[8]);
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<TNginxRequest> TNginx::WaitForAccessLog(std::size_t count,
                                                    std::chrono::milliseconds timeout) const {
    // Polls every 10 ms. Once the deadline passes it returns the last read, which may hold fewer
    // than count requests. A count of 0 returns after one read.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto requests = AccessLog();
    while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        requests = AccessLog();
    }
    return requests;
}

void TNginx::ClearAccessLog() {
    // nginx appends (O_APPEND), so after truncation its next line starts the file.
    std::filesystem::resize_file(Folder + "/access.log", 0);
}

std::string TNginx::ErrorLog() const {
    // Reads the whole file on each call; it holds startup notices as well as request errors.
    return ReadFile(Folder + "/error.log");
}
