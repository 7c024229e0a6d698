/*
 * Holds one descriptor for the results file; Open recreates it, and any failed write closes it,
 * leaving Fd at -1.
 */
#include "crawler/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TResultsFile::~TResultsFile() {
    Close();
}

bool TResultsFile::Open(const std::string& path) {
    Close();
    Fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The 0600 given to open applies only when the file is created, so a truncated file gets it
    // here.
    if (Fd >= 0 && fchmod(Fd, 0600) != 0) {
        Close();
    }
    return Fd >= 0;
}

bool TResultsFile::WriteLine(const std::string& line) {
    if (Fd < 0) {
        return false;
    }
    const std::string record = line + "\r\n";
    ssize_t written = 0;
    do {
        written = write(Fd, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    // A short write is not retried, so a line is never split over two writes.
    if (written != static_cast<ssize_t>(record.size())) {
        Close();
        return false;
    }
    return true;
}

bool TResultsFile::Close() {
    if (Fd < 0) {
        return true;
    }
    const bool ok = close(Fd) == 0;
    Fd = -1;
    return ok;
}
