#include "tests/support/RawServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

std::runtime_error SystemError(const std::string& what) {
    // Reads errno when called, so it must be built before any other call can change errno.
    return std::runtime_error("TRawServer: " + what + ": " + std::strerror(errno));
}

}  // namespace

TRawServer::TRawServer(TScript script) : Script(std::move(script)) {
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0) {
        throw SystemError("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(ListenFd, SOMAXCONN) != 0 ||
        ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Built before close, so the message reports the errno of the call that failed.
        const auto error = SystemError("cannot listen on 127.0.0.1");
        ::close(ListenFd);
        throw error;
    }
    ServerPort = ntohs(address.sin_port);
    // Started last, once ServerPort is set, since the thread uses this object.
    Acceptor = std::thread([this] { AcceptLoop(); });
}

TRawServer::~TRawServer() {
    {
        // Shutdowns happen under the lock because CloseTracked closes under it too, so no fd
        // number here has been reused by then.
        std::lock_guard lock(Mutex);
        IsStopping = true;
        for (const auto& [fd, serial] : OpenFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    StopSignal.notify_all();
    // Makes the blocked accept() return; the acceptor takes no connection once IsStopping is set.
    ::shutdown(ListenFd, SHUT_RDWR);
    // The acceptor is joined first because it is the only thread that adds to Workers; after the
    // join, the vector no longer changes.
    Acceptor.join();
    for (auto& worker : Workers) {
        worker.join();
    }
    ::close(ListenFd);
}

std::string TRawServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ServerPort) + path;
}

void TRawServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // EINTR and ECONNABORTED retry at once; running out of descriptors or memory retries after
        // 10 ms; any other error ends accepting with a message.
        if (fd < 0) {
            if (IsStopping) {
                return;
            }
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            std::perror("TRawServer: accept");
            return;
        }
        std::lock_guard lock(Mutex);
        // A connection can arrive after the destructor's shutdown loop has run; it is closed here
        // rather than given a worker that nothing would wake.
        if (IsStopping) {
            ::close(fd);
            return;
        }
        // Serials start at 1, and Connections() reads the same counter.
        const int serial = ++Accepted;
        OpenFds[fd] = serial;
        Workers.emplace_back([this, fd, serial] { Serve(fd, serial); });
    }
}

void TRawServer::Serve(int fd, int serial) {
    // The exception is caught and printed because one escaping a std::thread function calls
    // std::terminate.
    try {
        Script(*this, fd);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "TRawServer: the script threw: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "TRawServer: the script threw\n");
    }
    std::lock_guard lock(Mutex);
    // The script may have closed its socket, and the number may since belong to a newer one.
    const auto open = OpenFds.find(fd);
    if (open != OpenFds.end() && open->second == serial) {
        OpenFds.erase(open);
        ::close(fd);
    }
}

std::string TRawServer::ReadRequestHead(int fd) {
    // Byte by byte, so that nothing after the head (a body, a pipelined request) is consumed.
    constexpr std::size_t limit = 1 << 20;
    std::string head;
    while (head.size() < limit) {
        char c = 0;
        const ssize_t got = ::recv(fd, &c, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        head.push_back(c);
        if (head.ends_with("\r\n\r\n") || head.ends_with("\n\n")) {
            break;
        }
    }
    return head;
}

bool TRawServer::SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a SIGPIPE that would end the test
        // process.
        const ssize_t done = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(done);
    }
    return true;
}

void TRawServer::Close(int& fd) {
    CloseTracked(fd, false);
}

void TRawServer::Reset(int& fd) {
    CloseTracked(fd, true);
}

void TRawServer::CloseTracked(int& fd, bool reset) {
    // A second call on the same variable does nothing, because the first call set it to -1.
    if (fd < 0) {
        return;
    }
    // Under the lock, so that the destructor never shuts down a number that is being reused.
    std::lock_guard lock(Mutex);
    if (reset) {
        // Linger on with a zero timeout makes close send an RST and drop any unsent data.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    OpenFds.erase(fd);
    ::close(fd);
    fd = -1;
}

void TRawServer::WaitForStop(double seconds) {
    std::unique_lock lock(Mutex);
    // The destructor sets IsStopping under the same mutex before notifying, so the wait cannot
    // miss the wake-up.
    StopSignal.wait_for(lock, std::chrono::duration<double>(seconds),
                        [this] { return IsStopping.load(); });
}

void TRawServer::ResetAfterRequestHead(TRawServer& server, int fd) {
    ReadRequestHead(fd);
    server.Reset(fd);
}

void TRawServer::SilentAfterRequestHead(TRawServer& server, int fd) {
    ReadRequestHead(fd);
    // Holds the connection open without replying until the server stops or 30 seconds pass.
    server.WaitForStop(30);
}

int RefusedLoopbackPort() {
    // Binding to port 0 without listening gets a free number from the kernel. errno is saved
    // before close, which could overwrite it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    const int error = errno;
    close(probe);
    if (!bound) {
        throw std::runtime_error("bind: " + std::string(std::strerror(error)));
    }
    return ntohs(local.sin_port);
}
