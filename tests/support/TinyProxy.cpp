/*
 * Runs a tinyproxy child process on a free loopback port for tests, with Basic authentication when
 * a user is given. The constructor checks the credentials, writes a config file into its own
 * temporary folder, starts the child with its output captured to a file, and waits until the port
 * accepts connections. On any failure after the folder exists, it stops the child and removes the
 * folder before rethrowing, which is the same clean-up the destructor does. ForwardedRequests
 * reads the log file in that folder, so it depends on the log level set in the config.
 */
#include "tests/support/TinyProxy.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"

namespace {

using namespace std::chrono_literals;

std::runtime_error Error(const std::string& what) {
    return std::runtime_error("TTinyProxy: " + what);
}

// How long tinyproxy gets between SIGTERM and SIGKILL: it may still be busy with connections.
constexpr auto StopGrace = 3s;

// Rejects empty words and any word containing whitespace, a double quote or '#', because the word
// is written unquoted onto a BasicAuth line where a space would split it.
void CheckConfigWord(const std::string& word, const char* what) {
    if (word.empty() || word.find_first_of(" \t\r\n\"#") != std::string::npos) {
        throw std::invalid_argument("TTinyProxy: the " + std::string(what) +
                                    " must be a non-empty word without quotes or '#'");
    }
}

}  // namespace

TTinyProxy::TTinyProxy(const std::string& user, const std::string& password) {
    // An empty user means no authentication, and in that case the password is not checked at all.
    if (!user.empty()) {
        CheckConfigWord(user, "user name");
        CheckConfigWord(password, "password");
        // Basic credentials join the user and the password with ':', so a colon in the user name
        // would make that split ambiguous.
        if (user.find(':') != std::string::npos) {
            throw std::invalid_argument("TTinyProxy: a Basic user name cannot contain ':'");
        }
    }

    Folder = MakeTempFolder("TTinyProxy", "tinyproxy");
    const std::string configPath = Folder + "/tinyproxy.conf";
    const std::string logPath = Folder + "/tinyproxy.log";
    const std::string outputPath = Folder + "/output.txt";

    try {
        ProxyPort = FreeLoopbackPort("TTinyProxy");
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
            // If the user nobody or its group is missing, or chown fails, no User or Group lines
            // are written.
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
        // A stream that could not be opened or written tests false here.
        if (!(std::ofstream(configPath) << config.str())) {
            throw Error("cannot write " + configPath);
        }

        // -d keeps tinyproxy in the foreground so that Pid stays the process to stop. StartChild
        // returns an errno value, and 0 means the child started.
        const int spawned = StartChild({"tinyproxy", "-d", "-c", configPath}, outputPath, Pid);
        if (spawned != 0) {
            throw Error(std::string("cannot start tinyproxy: ") + std::strerror(spawned) +
                        " (scripts/install-deps installs it)");
        }

        // An empty string means the port accepts connections; any other string describes the
        // failure, and the captured output and the log are appended to the error.
        const std::string failure = WaitUntilAccepting(Pid, ProxyPort, 10s);
        if (!failure.empty()) {
            throw Error("tinyproxy " + failure + "\n--- output:\n" + ReadFile(outputPath) +
                        "--- log:\n" + ReadFile(logPath));
        }
    } catch (...) {
        // Clean-up for any failure after the folder was made, after which the original exception
        // is rethrown.
        StopChild(Pid, StopGrace);
        RemoveFolder(Folder);
        throw;
    }
}

TTinyProxy::~TTinyProxy() {
    StopChild(Pid, StopGrace);
    RemoveFolder(Folder);
}

std::vector<std::string> TTinyProxy::ForwardedRequests() const {
    // The lines look like
    // CONNECT   Dec 12 21:31:42.964 [3624]: Request (file descriptor 5): GET http://... HTTP/1.0
    constexpr std::string_view marker = "]: Request (file descriptor ";
    std::vector<std::string> requests;
    std::ifstream log(Folder + "/tinyproxy.log");
    std::string line;
    // Lines without the marker are other log entries and are skipped; a log that cannot be opened
    // yields an empty list.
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
