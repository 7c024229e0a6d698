#include "tests/support/ChildProcess.h"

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
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Reads errno when called, so it must come right after the failing call and before anything that
// may change errno.
std::runtime_error SystemError(const std::string& owner, const std::string& what) {
    return std::runtime_error(owner + ": " + what + ": " + std::strerror(errno));
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Uses a new socket for each try and closes it at once; returns true only when connect succeeds.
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

// WNOHANG makes waitpid return 0 while the child still runs. EINTR is retried, and any other
// result, a reaped child or an error, returns true.
bool Reaped(pid_t pid, int& status) {
    pid_t result = 0;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    return result != 0;
}

// Any status that is neither an exit nor a signal is reported as stopped.
std::string DescribeExit(int status) {
    if (WIFEXITED(status)) {
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "stopped";
}

}  // namespace

int FreeLoopbackPort(const std::string& owner) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw SystemError(owner, "socket");
    }
    // Binding port 0 lets the kernel choose a free port, which getsockname then reads back in
    // network order.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) {
        // The error is built before close so that errno still names the bind or getsockname
        // failure.
        const auto error = SystemError(owner, "cannot bind a port on 127.0.0.1");
        ::close(fd);
        throw error;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string MakeTempFolder(const std::string& owner, const std::string& prefix) {
    // mkdtemp replaces the six X's in the string's own buffer and creates the folder, so the
    // returned path names the folder made.
    std::string folder = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) {
        throw SystemError(owner, "mkdtemp");
    }
    return folder;
}

void RemoveFolder(const std::string& folder) noexcept {
    // The error_code overload keeps removal failures from throwing, as noexcept requires.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

int StartChild(const std::vector<std::string>& command, const std::string& outputPath, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads an empty stdin and writes stdout to outputPath, truncating it; the dup2 then
    // points stderr at the same file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Sockets of the test's servers must not live on in the child: their peers would never see
    // them closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The mask is set while the set is still empty, so the child starts with no signal blocked.
    // The five signals added afterwards are only reset to their default actions, so the SIGTERM
    // from StopChild can end the child.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGQUIT);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // posix_spawnp needs mutable char pointers, so the command is copied, its buffers are passed
    // ending with nullptr, and words[0] is looked up in PATH.
    std::vector<std::string> words = command;
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const int spawned =
        ::posix_spawnp(&pid, words[0].c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number instead of setting errno. The caller gets that number,
    // and pid becomes -1 so that StopChild does nothing.
    if (spawned != 0) {
        pid = -1;
    }
    return spawned;
}

std::string WaitUntilAccepting(pid_t& pid, int port, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms. An empty string means the port accepted; anything else is a message
    // describing the failure.
    while (!Accepts(port)) {
        int status = 0;
        if (Reaped(pid, status)) {
            // The child is already reaped, so pid is cleared to keep StopChild from signalling a
            // pid the system may have reused.
            pid = -1;
            return DescribeExit(status) + " before accepting connections";
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return "did not accept connections on 127.0.0.1:" + std::to_string(port) + " within " +
                   std::to_string(timeout.count()) + " seconds";
        }
        std::this_thread::sleep_for(20ms);
    }
    return "";
}

void StopChild(pid_t& pid, std::chrono::milliseconds grace) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    // SIGTERM goes first, and the child is then polled every 10 ms until the grace period runs
    // out.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!Reaped(pid, status)) {
        // Once the grace period is spent, SIGKILL is sent.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // A blocking waitpid reaps the killed child so that no zombie remains.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // pid is cleared on every path, so a second call does nothing.
    pid = -1;
}
