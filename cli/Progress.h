#pragma once

#include <chrono>
#include <string>

// Progress on standard error: one line rewritten in place on a terminal, else plain lines at most
// once a second (and the last one always, at Finish).
class TProgress {
  public:
    TProgress();

    void Update(const std::string& text);
    // Ends the live line, so that other output on standard error starts on a line of its own.
    void Interrupt();
    // The progress is over: ends the live line, or prints the last line not yet printed.
    void Finish();

  private:
    bool Terminal;
    bool Shown = false;
    std::string Last, Printed;
    std::chrono::steady_clock::time_point LastPrinted{};
};
