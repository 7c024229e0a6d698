#include "cli/Progress.h"

#include <unistd.h>

#include <iostream>

TProgress::TProgress() : Terminal(isatty(STDERR_FILENO) == 1) {}

void TProgress::Update(const std::string& text) {
    Last = text;
    const auto now = std::chrono::steady_clock::now();
    if (Terminal) {
        std::cerr << "\r\033[K" << text << std::flush;
        Shown = true;
    } else if (now - LastPrinted >= std::chrono::seconds(1)) {
        std::cerr << text << '\n';
        LastPrinted = now;
        Printed = text;
    }
}

void TProgress::Interrupt() {
    if (Terminal && Shown) {
        std::cerr << '\n';
        Shown = false;
    }
}

void TProgress::Finish() {
    if (Terminal) {
        Interrupt();
    } else if (!Last.empty() && Last != Printed) {
        std::cerr << Last << '\n';
        Printed = Last;
    }
}
