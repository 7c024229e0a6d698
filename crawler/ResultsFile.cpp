#include "crawler/ResultsFile.h"

TResultsFile::~TResultsFile() {
    Close();
}

bool TResultsFile::Open(const std::string& path) {
    Close();
    File = std::fopen(path.c_str(), "wb");
    return File != nullptr;
}

bool TResultsFile::WriteLine(const std::string& line) {
    if (File == nullptr) {
        return false;
    }
    if (std::fwrite(line.data(), 1, line.size(), File) != line.size() ||
        std::fwrite("\r\n", 1, 2, File) != 2) {
        std::fclose(File);
        File = nullptr;
        return false;
    }
    return true;
}

bool TResultsFile::Close() {
    if (File == nullptr) {
        return true;
    }
    const bool ok = std::fflush(File) == 0 && std::ferror(File) == 0;
    std::fclose(File);
    File = nullptr;
    return ok;
}
