#include "window/ErrorLog.h"

#include <fstream>

#include "search/ProgramFolder.h"

std::filesystem::path ErrorLogPath() {
    return ProgramFolder() / "errors.log";
}

void LogUnhandledError(const std::string& message) noexcept {
    try {
        std::ofstream log(ErrorLogPath(), std::ios::binary | std::ios::app);
        if (log) {
            log << message << '\n';
        }
    } catch (...) {
        // The log is the last resort; a failure to write it has nowhere else to go.
    }
}
