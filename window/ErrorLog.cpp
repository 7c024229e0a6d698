#include "window/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "search/settings/SettingsFiles.h"

std::filesystem::path ErrorLogPath() {
    return ProgramFolder() / "errors.log";
}

void LogUnhandledError(const std::string& message) noexcept {
    try {
        // One write of the whole line, appended, so that lines of two processes never mix; the
        // log may name the user's pages, so it is the user's alone.
        const int fd =
            open(ErrorLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string line = message + '\n';
            [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
            close(fd);
        }
    } catch (...) {
        // The log is the last resort; a failure to write it has nowhere else to go.
    }
}
