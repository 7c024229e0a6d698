#include "cli/Progress.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

TProgress::TProgress()
    : Terminal(isatty(STDERR_FILENO) == 1),
      Pace(Terminal ? TProgressPace::DefaultInterval : std::chrono::seconds(1)) {}

void TProgress::Update(const std::string& text) {
    Last = text;
    if (Pace.Due()) {
        Draw();
    }
}

void TProgress::Draw() {
    if (Terminal) {
        std::cerr << "\r\033[K" << Last << std::flush;
        Shown = true;
    } else {
        std::cerr << Last << '\n';
    }
    Drawn = Last;
    Pace.Drawn();
}

void TProgress::Interrupt() {
    if (Terminal && Shown) {
        std::cerr << '\n';
        Shown = false;
    }
}

void TProgress::Finish() {
    if (Last != Drawn) {
        Draw();
    }
    Interrupt();
}
