#include "tests/support/Nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr const char* NginxProgram = "/usr/sbin/nginx";

std::runtime_error Error(const std::string& what) {
    return std::runtime_error("TNginx: " + what);
}

std::runtime_error SystemError(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A port that was free a moment ago: the system picks it for a socket bound to port 0.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw SystemError("socket");
    }
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) {
        const auto error = SystemError("cannot bind a port on 127.0.0.1");
        ::close(fd);
        throw error;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = Loopback(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Reaped(pid_t pid, int& status) {
    pid_t result = 0;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}

std::string DescribeExit(int status) {
    if (WIFEXITED(status)) {
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "stopped";
}

// SIGTERM (nginx's fast shutdown, which does not wait for open connections), then SIGKILL.
void Stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!Reaped(pid, status)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid = -1;
}

// A path that goes into the configuration in double quotes, where nginx would read '$' as a
// variable and has no way to write '"' or ';' plainly.
void CheckConfigPath(const std::string& path, const char* what) {
    for (const char c : path) {
        if (c == '"' || c == '\\' || c == '$' || c == ';' || static_cast<unsigned char>(c) < 0x20) {
            throw std::invalid_argument(
                "TNginx: the " + std::string(what) +
                " path cannot be written into nginx's configuration: " + path);
        }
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

TNginx::TNginx(const std::filesystem::path& root) {
    std::error_code error;
    const std::filesystem::path rootFolder = std::filesystem::absolute(root, error);
    if (error || !std::filesystem::is_directory(rootFolder)) {
        throw std::invalid_argument("TNginx: not a folder: " + root.string());
    }
    CheckConfigPath(rootFolder.string(), "root");

    std::string folder = (std::filesystem::temp_directory_path() / "nginx-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        throw SystemError("mkdtemp");
    }
    Folder = folder;
    const std::string configPath = Folder + "/nginx.conf";
    const std::string errorLogPath = Folder + "/error.log";
    const std::string outputPath = Folder + "/output.txt";

    try {
        CheckConfigPath(Folder, "temporary");
        ServerPort = FreePort();
        // One process without a master: it runs as whoever starts it (as root too, where
        // workers would otherwise change to an unprivileged user that cannot read a private
        // temporary folder), and a SIGKILL leaves no worker behind.
        std::ostringstream config;
        config << "daemon off;\n"
               << "master_process off;\n"
               << "pid \"" << Folder << "/nginx.pid\";\n"
               << "error_log \"" << errorLogPath << "\" notice;\n"
               << "events { worker_connections 512; }\n"
               << "http {\n"
               << "    types { text/html html htm; text/plain txt; image/gif gif; "
                  "image/jpeg jpg; image/png png; application/pdf pdf; }\n"
               << "    default_type application/octet-stream;\n"
               // Tab-separated; escape=json turns a tab or quote inside a field into \t or \".
               << "    log_format sitewend escape=json "
                  "'$status\\t$request_method\\t$request_uri\\t$http_referer\\t$http_user_agent';\n"
               << "    access_log \"" << Folder << "/access.log\" sitewend;\n"
               << "    client_body_temp_path \"" << Folder << "/client_body\";\n"
               << "    proxy_temp_path \"" << Folder << "/proxy\";\n"
               << "    fastcgi_temp_path \"" << Folder << "/fastcgi\";\n"
               << "    uwsgi_temp_path \"" << Folder << "/uwsgi\";\n"
               << "    scgi_temp_path \"" << Folder << "/scgi\";\n"
               << "    server_tokens off;\n"
               << "    server {\n"
               << "        listen 127.0.0.1:" << ServerPort << ";\n"
               << "        root \"" << rootFolder.string() << "\";\n"
               << "        index index.html;\n"
               << "    }\n"
               << "}\n";
        if (!(std::ofstream(configPath) << config.str())) {
            throw Error("cannot write " + configPath);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Sockets of the test's servers must not live on in the child: their peers would never
        // see them closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGHUP);
        sigaddset(&signals, SIGQUIT);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        // -e: the error log from the very start, before the configuration is read (the built-in
        // one may not be writable); -p: relative paths, if any, stay in the folder.
        std::string program = NginxProgram;
        std::string prefixOption = "-p";
        std::string prefix = Folder + "/";
        std::string configOption = "-c";
        std::string configArgument = configPath;
        std::string errorOption = "-e";
        std::string errorArgument = errorLogPath;
        char* arguments[] = {
            program.data(),        prefixOption.data(), prefix.data(),        configOption.data(),
            configArgument.data(), errorOption.data(),  errorArgument.data(), nullptr};
        const int spawned =
            ::posix_spawn(&Pid, program.c_str(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            Pid = -1;
            throw Error(std::string("cannot start ") + NginxProgram + ": " +
                        std::strerror(spawned) + " (scripts/install-deps installs nginx-light)");
        }

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!Accepts(ServerPort)) {
            int status = 0;
            std::string failure;
            if (Reaped(Pid, status)) {
                Pid = -1;
                failure = "nginx " + DescribeExit(status) + " before accepting connections";
            } else if (std::chrono::steady_clock::now() >= deadline) {
                failure =
                    "nginx did not accept connections on 127.0.0.1:" + std::to_string(ServerPort) +
                    " within 10 seconds";
            }
            if (!failure.empty()) {
                throw Error(failure + "\n--- output:\n" + ReadFile(outputPath) +
                            "--- error log:\n" + ReadFile(errorLogPath));
            }
            std::this_thread::sleep_for(20ms);
        }
    } catch (...) {
        Stop(Pid);
        std::filesystem::remove_all(Folder, error);
        throw;
    }
}

TNginx::~TNginx() {
    Stop(Pid);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

std::string TNginx::Origin() const {
    return "http://127.0.0.1:" + std::to_string(ServerPort);
}

std::string TNginx::Url(const std::string& path) const {
    return Origin() + path;
}

std::vector<TNginxRequest> TNginx::AccessLog() const {
    std::vector<TNginxRequest> requests;
    std::ifstream log(Folder + "/access.log");
    std::string line;
    // A line nginx is still writing has no line feed yet and is left for the next call.
    while (std::getline(log, line) && !log.eof()) {
        const auto fields = SplitTabs(line);
        if (fields.size() != 5) {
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
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<TNginxRequest> TNginx::WaitForAccessLog(std::size_t count,
                                                    std::chrono::milliseconds timeout) const {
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
    return ReadFile(Folder + "/error.log");
}
