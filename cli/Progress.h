#pragma once

#include <string>

#include "search/session/Session.h"

// Progress on standard error: one line rewritten in place on a terminal, at most ten times a
// second; else plain lines, at most one a second. Updates in between are held back, and the last
// state is always shown at Finish.
class TProgress {
  public:
    TProgress();

    // text is the latest state: drawn now when due, else at a later Update or at Finish.
    void Update(const std::string& text);
    // Whether an Update now would be drawn at once; a caller whose text costs something to make
    // asks first, and otherwise keeps its state for a later Update.
    bool Due() const { return Pace.Due(); }
    // Ends the live line, so that other output on standard error starts on a line of its own.
    void Interrupt();
    // The progress is over: the last state is drawn when it was held back, and the live line is
    // ended.
    void Finish();

  private:
    void Draw();

    bool Terminal;
    TProgressPace Pace;
    bool Shown = false;  // the live line is on the terminal's last line
    std::string Last, Drawn;
};
