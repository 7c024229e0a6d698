#pragma once

#include <cstdio>
#include <string>

// The crawl results file: one line per reported link, each ended by CR LF, bytes as given.
class TResultsFile {
  public:
    TResultsFile() = default;
    ~TResultsFile();
    TResultsFile(const TResultsFile&) = delete;
    TResultsFile& operator=(const TResultsFile&) = delete;

    // Creates or truncates path. False when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return File != nullptr; }
    // Writes line + CR LF. False when the write failed; the file is then closed.
    bool WriteLine(const std::string& line);
    // Closes the file (flushing it); false when the data could not be written.
    bool Close();

  private:
    std::FILE* File = nullptr;
};
