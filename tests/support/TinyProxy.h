#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// A real tinyproxy on 127.0.0.1 with a free port, started as a child process for the life of
// the object. With a user name it demands Basic proxy authentication (407 without it).
class TTinyProxy {
  public:
    // Writes a configuration into a fresh temporary folder, starts tinyproxy and waits until it
    // accepts connections. Throws std::runtime_error (with tinyproxy's own output when there is
    // any) when the program is missing or does not come up within 10 seconds.
    explicit TTinyProxy(const std::string& user = "", const std::string& password = "");
    // Stops the process and removes the temporary folder.
    ~TTinyProxy();

    TTinyProxy(const TTinyProxy&) = delete;
    TTinyProxy& operator=(const TTinyProxy&) = delete;

    int Port() const { return ProxyPort; }
    // Request lines the proxy has received so far, in order, as its log file records them, e.g.
    // "GET http://127.0.0.1:8080/x HTTP/1.0". tinyproxy logs a request line before it checks the
    // credentials, so requests it then refuses (407, or 401 for wrong ones) are listed as well.
    std::vector<std::string> ForwardedRequests() const;

  private:
    std::string Folder;
    int ProxyPort = 0;
    pid_t Pid = -1;
};
