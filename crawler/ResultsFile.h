#pragma once

#include <string>

// The crawl results file: one line per reported link, each ended by CR LF, bytes as given. Each
// line goes to the file with one write(2) and no buffering, so a process killed at any moment
// leaves whole lines, at worst followed by one cut short.
class TResultsFile {
  public:
    TResultsFile() = default;
    ~TResultsFile();
    TResultsFile(const TResultsFile&) = delete;
    TResultsFile& operator=(const TResultsFile&) = delete;

    // Creates path (0600) or truncates it (its mode then becomes 0600). False when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return Fd >= 0; }
    // Writes line + CR LF. False when the write failed; the file is then closed.
    bool WriteLine(const std::string& line);
    // Closes the file; false when it could not be closed cleanly.
    bool Close();

  private:
    int Fd = -1;
};
