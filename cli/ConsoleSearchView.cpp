#include "cli/ConsoleSearchView.h"

#include <unistd.h>

#include <iostream>
#include <utility>

#include "cli/ConsoleMessage.h"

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

TConsoleSearchView::TConsoleSearchView(TProgress& progress, TCacheAnswer cacheAnswer,
                                       TConstantLookup constantText)
    : Progress(progress), CacheAnswer(cacheAnswer), ConstantText(std::move(constantText)) {}

void TConsoleSearchView::Message(const std::string& line) {
    Progress.Interrupt();
    ++MessageCount;
    std::cerr << ConsoleMessageLine(line) << '\n';
}

void TConsoleSearchView::FetchFailed(const std::string& url, unsigned code,
                                     const std::string& reason) {
    Progress.Interrupt();
    ++MessageCount;
    std::cerr << FetchFailureConsoleLine(url, code, reason) << '\n';
}

void TConsoleSearchView::CrawlProgress(int inQueue, int downloading, int toAnalyze, int done,
                                       int retries, int errors) {
    CacheLineHeld = false;
    Line1 = CrawlProgressLine1(ConstantText, inQueue, downloading, toAnalyze);
    Line2 = CrawlProgressLine2(ConstantText, done, retries, errors);
    ShowProgressLines();
}

void TConsoleSearchView::CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) {
    CacheLineNumber = lineNumber;
    CacheLineCount = lineCount;
    CacheLineHeld = !Progress.Due();
    if (!CacheLineHeld) {
        Line1 = CacheSearchProgressLine(ConstantText, lineNumber, lineCount);
        ShowProgressLines();
    }
}

void TConsoleSearchView::ShowProgressLines() {
    Progress.Update(Line2.empty() ? Line1 : Line1 + "   " + Line2);
}

void TConsoleSearchView::PageFound(const std::string& address) {
    InsertResultEntry(Entries, address);
    if (OnResult) {
        OnResult(address);
    }
}

void TConsoleSearchView::SearchFinished() {
    if (CacheLineHeld) {
        CacheLineHeld = false;
        Line1 = CacheSearchProgressLine(ConstantText, CacheLineNumber, CacheLineCount);
        ShowProgressLines();
    }
    Progress.Finish();
    if (OnFinished) {
        OnFinished();
    }
}

bool TConsoleSearchView::AskUseCache(std::size_t pageCount) {
    if (CacheAnswer != TCacheAnswer::Ask) {
        return CacheAnswer == TCacheAnswer::Yes;
    }
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
        return false;
    }
    const std::string caption = ConstantText("MBOX_CACHE_CAPT");
    const std::string text = ConstantText("MBOX_CACHE_TEXT") + std::to_string(pageCount);
    Progress.Interrupt();
    std::cerr << ConsoleLines(caption) << '\n' << ConsoleLines(text) << "\n[y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}
