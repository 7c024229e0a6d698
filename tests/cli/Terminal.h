#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The built sitewend-cli on a pseudo-terminal of its own, read as it runs, and a model of what a
// terminal shows of it.

// The rows a terminal shows for the bytes it received, as far as the programs write them: text,
// CR (to the row's start), LF (to the next row's start; the terminal sends CR LF) and ESC [ K
// (erases from the cursor to the row's end). Any other escape sequence is kept as text.
class TScreen {
  public:
    void Feed(const std::string& bytes) {
        for (const char c : bytes) {
            Feed(c);
        }
    }
    void Feed(char c) {
        if (!Escape.empty()) {
            Escape += c;
            if (Escape == "\033[K") {
                Row().erase(std::min(Column, Row().size()));
                Escape.clear();
            } else if (Escape.size() == 3 || (Escape.size() == 2 && c != '[')) {
                Put(Escape);
                Escape.clear();
            }
            return;
        }
        if (c == '\033') {
            Escape = "\033";
        } else if (c == '\r') {
            Column = 0;
        } else if (c == '\n') {
            Rows.emplace_back();
            Column = 0;
        } else {
            Put(std::string(1, c));
        }
    }
    // Every row, the cursor's (the last) included.
    const std::vector<std::string>& Shown() const { return Rows; }
    // The cursor's row: where a live line is drawn.
    const std::string& LastRow() const { return Rows.back(); }

  private:
    std::string& Row() { return Rows.back(); }
    void Put(const std::string& text) {
        std::string& row = Row();
        if (row.size() < Column) {
            row.resize(Column, ' ');
        }
        row.replace(Column, std::min(text.size(), row.size() - Column), text);
        Column += text.size();
    }

    std::vector<std::string> Rows{std::string()};
    std::size_t Column = 0;
    std::string Escape;
};

// command (its program by path, no shell) started with standard input empty and the descriptors
// in onTerminal on a pseudo-terminal of its own, each other one of standard output and error into
// otherPath. The terminal is columns wide (0: of no known width). What it receives is gathered as
// it comes (line ends as the terminal sends them, CR LF).
class TTerminalChild {
  public:
    TTerminalChild(const std::vector<std::string>& command, std::vector<int> onTerminal,
                   const std::string& otherPath, unsigned short columns = 0) {
        // Everything the child needs is made before the fork: the test's server threads run on.
        std::vector<char*> argv;
        for (const std::string& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const auto onIt = [&](int fd) {
            return std::find(onTerminal.begin(), onTerminal.end(), fd) != onTerminal.end();
        };
        const bool outOther = !onIt(STDOUT_FILENO);
        const bool errOther = !onIt(STDERR_FILENO);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        Pid = forkpty(&Terminal, nullptr, nullptr, columns == 0 ? nullptr : &size);
        if (Pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int other = outOther || errOther
                                  ? open(otherPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                  : 0;
            if (in < 0 || other < 0 || dup2(in, STDIN_FILENO) < 0 ||
                (outOther && dup2(other, STDOUT_FILENO) < 0) ||
                (errOther && dup2(other, STDERR_FILENO) < 0)) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TTerminalChild() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            Wait();
        }
    }
    TTerminalChild(const TTerminalChild&) = delete;
    TTerminalChild& operator=(const TTerminalChild&) = delete;

    bool Started() const { return Pid > 0; }
    pid_t Pid = -1;

    // Reads what comes until done(Received()) holds (true), the terminal is gone or timeout has
    // passed (false).
    bool ReadUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done(Shown)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                return done(Shown);
            }
        }
        return true;
    }
    // Reads until the terminal is gone (the program has ended) or timeout has passed, then reaps
    // the program; returns its exit status (-1 when it did not exit by itself).
    int ReadToEnd(std::chrono::milliseconds timeout) {
        ReadUntil([](const std::string&) { return false; }, timeout);
        return Wait();
    }
    const std::string& Received() const { return Shown; }

  private:
    // Waits up to timeoutMs for bytes and appends them; false when the terminal is gone or no
    // byte came.
    bool ReadSome(int timeoutMs) {
        pollfd wanted{Terminal, POLLIN, 0};
        const int ready = poll(&wanted, 1, timeoutMs);
        if (ready < 0) {
            return errno == EINTR;
        }
        if (ready == 0) {
            return false;
        }
        std::array<char, 4096> buffer{};
        const ssize_t n = read(Terminal, buffer.data(), buffer.size());
        if (n > 0) {
            Shown.append(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        return n < 0 && errno == EINTR;  // EIO: the child and its terminal are gone
    }
    int Wait() {
        int status = 0;
        if (Pid > 0) {
            // The terminal goes as the program ends; the exit itself follows soon after.
            pid_t reaped = 0;
            for (int wait = 0; wait < 1000 && (reaped = waitpid(Pid, &status, WNOHANG)) == 0;
                 ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (reaped == 0) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
                status = -1;
            }
            Pid = -1;
            close(Terminal);
        }
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int Terminal = -1;
    std::string Shown;
};
