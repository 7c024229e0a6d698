#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileText.h"

// Running the built sitewend-cli (SITEWEND_CLI) from the command tests.

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// text in single quotes for the shell.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs the shell command `prefix sitewend-cli args` with standard error in errFile (so it is not
// a terminal) and returns its exit status, standard output and errFile's contents. prefix is
// shell text put before the program (environment assignments, a wrapper such as timeout), empty
// or ending in a blank; args is shell text too.
inline TRun RunCli(const std::string& args, const std::filesystem::path& errFile,
                   const std::string& prefix = {}) {
    const std::string command =
        prefix + Quote(SITEWEND_CLI) + " " + args + " 2>" + Quote(errFile.string());
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.Out.append(buffer.data(), read);
    }
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadFile(errFile);
    return run;
}

// Runs command (its program by path, no shell) with the descriptor onTerminal (STDOUT_FILENO or
// STDERR_FILENO) on a pseudo-terminal of its own, the other of the two into otherPath and standard
// input empty; returns what the terminal received once the program has exited (line ends as the
// terminal sends them, CR LF).
inline std::string RunOnTerminal(const std::vector<std::string>& command, int onTerminal,
                                 const std::filesystem::path& otherPath) {
    // Everything the child needs is made before the fork: the test's server threads run on.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::string other = otherPath.string();
    const int otherFd = onTerminal == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int output = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || output < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(output, otherFd) < 0) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string shown;
    if (pid < 0) {
        return shown;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(terminal, buffer.data(), buffer.size());
        if (n > 0) {
            shown.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO: the child and its terminal are gone
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    return shown;
}
