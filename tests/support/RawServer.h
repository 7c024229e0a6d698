#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 with a free port that hands each accepted connection to a script,
// for faults an HTTP server library will not produce: silence, resets, broken framing.
class TRawServer {
  public:
    // The script runs on a thread of its own per connection; fd is the connected socket, which
    // the server closes after the script returns (unless the script closed or reset it through
    // Close or Reset: a script must never ::close it, as the server would close it again).
    using TScript = std::function<void(TRawServer& server, int fd)>;

    // Binds and starts accepting; throws std::runtime_error when it cannot.
    explicit TRawServer(TScript script);
    // Stops accepting, shuts down the connections still open (waking scripts blocked on them),
    // wakes scripts blocked in WaitForStop, and joins every thread.
    ~TRawServer();

    int Port() const { return ServerPort; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // Connections accepted so far.
    int Connections() const { return Accepted.load(); }

    // Helpers for scripts.
    // Reads until the end of the request head (an empty line) or EOF; returns what was read.
    static std::string ReadRequestHead(int fd);
    // Writes all of data; returns false when the peer has gone.
    static bool SendAll(int fd, const std::string& data);
    // Scripts: read the request head, then reset the connection, or say nothing until the server
    // stops (at most 30 s).
    static void ResetAfterRequestHead(TRawServer& server, int fd);
    static void SilentAfterRequestHead(TRawServer& server, int fd);
    // Closes fd with a FIN, marking it closed for the server; sets fd to -1.
    void Close(int& fd);
    // Closes fd with an RST instead of a FIN (SO_LINGER 0), marking it closed for the server;
    // sets fd to -1.
    void Reset(int& fd);
    // Blocks until the server is being destroyed, or for at most seconds.
    void WaitForStop(double seconds = 600);
    bool Stopping() const { return IsStopping.load(); }

  private:
    void AcceptLoop();
    void Serve(int fd, int serial);
    void CloseTracked(int& fd, bool reset);

    TScript Script;
    int ListenFd = -1;
    int ServerPort = 0;
    std::atomic<bool> IsStopping{false};
    std::atomic<int> Accepted{0};
    std::thread Acceptor;
    std::mutex Mutex;
    std::condition_variable StopSignal;
    std::vector<std::thread> Workers;
    // Open connection sockets, each with the serial number of its connection: a closed fd number
    // may be reused by the next accept, and the serial tells the two connections apart.
    std::map<int, int> OpenFds;
};

// A loopback port that nothing listens on: bound, then closed again. A connection to it is
// refused (unless another program takes the port meanwhile).
int RefusedLoopbackPort();
