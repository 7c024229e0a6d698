#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
