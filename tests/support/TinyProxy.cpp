#include "tests/support/TinyProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::runtime_error Error(const std::string& what) {
    return std::runtime_error("TTinyProxy: " + what);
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

// SIGTERM, then SIGKILL when tinyproxy is still busy with connections after a few seconds.
void Stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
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

void CheckConfigWord(const std::string& word, const char* what) {
    if (word.empty() || word.find_first_of(" \t\r\n\"#") != std::string::npos) {
        throw std::invalid_argument("TTinyProxy: the " + std::string(what) +
                                    " must be a non-empty word without quotes or '#'");
    }
}

}  // namespace

TTinyProxy::TTinyProxy(const std::string& user, const std::string& password) {
    if (!user.empty()) {
        CheckConfigWord(user, "user name");
        CheckConfigWord(password, "password");
        if (user.find(':') != std::string::npos) {
            throw std::invalid_argument("TTinyProxy: a Basic user name cannot contain ':'");
        }
    }

    std::string folder = (std::filesystem::temp_directory_path() / "tinyproxy-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        throw SystemError("mkdtemp");
    }
    Folder = folder;
    const std::string configPath = Folder + "/tinyproxy.conf";
    const std::string logPath = Folder + "/tinyproxy.log";
    const std::string outputPath = Folder + "/output.txt";

    try {
        ProxyPort = FreePort();
        std::ostringstream config;
        config << "Port " << ProxyPort << "\n"
               << "Listen 127.0.0.1\n"
               << "Allow 127.0.0.1\n"
               << "Timeout 30\n"
               << "MaxClients 50\n"
               << "LogFile \"" << logPath
               << "\"\n"
               // Info is the level that records each request line ("Request (file descriptor").
               << "LogLevel Info\n";
        // As root tinyproxy runs on as root with a warning unless told to drop to a user; it
        // creates its log only after dropping, so that user gets the folder. Not as root it
        // ignores these lines.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            const group* nobodyGroup = nobody ? ::getgrgid(nobody->pw_gid) : nullptr;
            if (nobodyGroup && ::chown(Folder.c_str(), nobody->pw_uid, nobody->pw_gid) == 0) {
                config << "User " << nobody->pw_name << "\n"
                       << "Group " << nobodyGroup->gr_name << "\n";
            }
        }
        if (!user.empty()) {
            config << "BasicAuth " << user << " " << password << "\n";
        }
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
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::string program = "tinyproxy";
        std::string foreground = "-d";
        std::string configOption = "-c";
        std::string configArgument = configPath;
        char* arguments[] = {program.data(), foreground.data(), configOption.data(),
                             configArgument.data(), nullptr};
        const int spawned =
            ::posix_spawnp(&Pid, program.c_str(), &actions, &attributes, arguments, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            Pid = -1;
            throw Error(std::string("cannot start tinyproxy: ") + std::strerror(spawned) +
                        " (scripts/install-deps installs it)");
        }

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!Accepts(ProxyPort)) {
            int status = 0;
            std::string failure;
            if (Reaped(Pid, status)) {
                Pid = -1;
                failure = "tinyproxy " + DescribeExit(status) + " before accepting connections";
            } else if (std::chrono::steady_clock::now() >= deadline) {
                failure = "tinyproxy did not accept connections on 127.0.0.1:" +
                          std::to_string(ProxyPort) + " within 10 seconds";
            }
            if (!failure.empty()) {
                throw Error(failure + "\n--- output:\n" + ReadFile(outputPath) + "--- log:\n" +
                            ReadFile(logPath));
            }
            std::this_thread::sleep_for(20ms);
        }
    } catch (...) {
        Stop(Pid);
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
        throw;
    }
}

TTinyProxy::~TTinyProxy() {
    Stop(Pid);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

std::vector<std::string> TTinyProxy::ForwardedRequests() const {
    // The lines look like
    // CONNECT   Dec 12 21:31:42.964 [3624]: Request (file descriptor 5): GET http://... HTTP/1.0
    constexpr std::string_view marker = "]: Request (file descriptor ";
    std::vector<std::string> requests;
    std::ifstream log(Folder + "/tinyproxy.log");
    std::string line;
    while (std::getline(log, line)) {
        const auto found = line.find(marker);
        if (found == std::string::npos) {
            continue;
        }
        const auto close = line.find("): ", found + marker.size());
        if (close == std::string::npos) {
            continue;
        }
        requests.push_back(line.substr(close + 3));
    }
    return requests;
}
