#include "cli/ConsoleSearchView.h"

#include <unistd.h>

#include <iostream>

namespace {

// text with its CR LF and CR line ends as LF.
std::string ConsoleLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TConsoleSearchView::TConsoleSearchView(TProgress& progress, TCacheAnswer cacheAnswer)
    : Progress(progress), CacheAnswer(cacheAnswer) {}

void TConsoleSearchView::AppendMessage(const std::string& line) {
    Progress.Interrupt();
    std::cerr << line << '\n';
}

void TConsoleSearchView::SetProgressLine1(const std::string& text) {
    Line1 = text;
    if (CacheSearch) {
        ShowProgressLines();
    }
}

void TConsoleSearchView::SetProgressLine2(const std::string& text) {
    Line2 = text;
    ShowProgressLines();
}

void TConsoleSearchView::ShowProgressLines() {
    Progress.Update(Line2.empty() ? Line1 : Line1 + "   " + Line2);
}

void TConsoleSearchView::ShowProgress(bool shown) {
    if (!shown) {
        Progress.Finish();
    }
}

void TConsoleSearchView::AddResult(const std::string& address) {
    InsertResultEntry(Entries, address);
    if (OnResult) {
        OnResult(address);
    }
}

void TConsoleSearchView::SetSearchEnabled(bool enabled) {
    if (enabled && OnFinished) {
        OnFinished();
    }
}

bool TConsoleSearchView::AskUseCache(const std::string& text, const std::string& caption) {
    if (CacheAnswer != TCacheAnswer::Ask) {
        return CacheAnswer == TCacheAnswer::Yes;
    }
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
        return false;
    }
    Progress.Interrupt();
    std::cerr << ConsoleLines(caption) << '\n' << ConsoleLines(text) << "\n[y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}
