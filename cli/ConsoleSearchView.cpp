/*
 * Carries the search session's events to the console. Messages and fetch failures print to
 * standard error with the progress line held aside, and crawl and cache counts redraw that line.
 * Listed pages are collected in Entries and passed to OnResult. AskUseCache answers from the
 * --cache choice or, for Ask, asks on the terminal.
 */
#include "cli/ConsoleSearchView.h"

#include <unistd.h>

#include <iostream>
#include <utility>

#include "cli/ConsoleMessage.h"

namespace {

// text with its CR LF and CR line ends as LF.
std::string ConsoleLines(const std::string& text) {
    // Turns CR LF and a lone CR into LF, so the language texts print one line break each:
    // "a\r\nb\rc" becomes "a\nb\nc".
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
    const TProgressAside aside(Progress, STDERR_FILENO);
    // Message and FetchFailed both count here for MessagesPrinted.
    ++MessageCount;
    std::cerr << ConsoleMessageLine(line) << '\n';
}

void TConsoleSearchView::FetchFailed(const std::string& url, unsigned code,
                                     const std::string& reason) {
    const TProgressAside aside(Progress, STDERR_FILENO);
    ++MessageCount;
    std::cerr << FetchFailureConsoleLine(url, code, reason) << '\n';
}

void TConsoleSearchView::CrawlProgress(int inQueue, int downloading, int toAnalyze, int done,
                                       int retries, int errors) {
    // These are kept so CrawlDone and CrawlErrors still give the last counts after the crawl ends.
    LastDone = done;
    LastErrors = errors;
    Progress.Update(CrawlProgressReport(inQueue, downloading, toAnalyze, done, retries, errors));
}

void TConsoleSearchView::CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) {
    TProgressReport report;
    report.Kind = TSearchKind::CacheSearch;
    report.LineNumber = lineNumber;
    report.LineCount = lineCount;
    Progress.Update(report);
}

void TConsoleSearchView::PageFound(const std::string& address) {
    // A page found without details is listed with status and depth 0, which the JSON records show
    // as null.
    PageListed(TListedPage{address, 0, 0});
}

void TConsoleSearchView::PageListed(const TListedPage& page) {
    InsertResultEntry(Entries, page.Address);
    if (OnResult) {
        OnResult(page);
    }
}

void TConsoleSearchView::SearchFinished() {
    Progress.Finish();
    if (OnFinished) {
        OnFinished();
    }
}

bool TConsoleSearchView::AskUseCache(const TCrawlRecord& crawl) {
    // Yes and No answer without a prompt; only Ask reaches the terminal check.
    if (CacheAnswer != TCacheAnswer::Ask) {
        return CacheAnswer == TCacheAnswer::Yes;
    }
    // With no terminal on both ends nobody can answer, so the cache is declined rather than
    // waiting on input.
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
        return false;
    }
    const std::string caption = ConstantText("MBOX_CACHE_CAPT");
    std::string text = ConstantText("MBOX_CACHE_TEXT") + std::to_string(crawl.Pages);
    // The date line is added only for a positive CrawlDate.
    if (const std::int64_t date = CrawlDate(crawl); date > 0) {
        text += "\n " + ConstantText("MBOX_CACHE_DATE") + CrawlTimeText(date);
    }
    const TProgressAside aside(Progress, STDERR_FILENO);
    std::cerr << ConsoleLines(caption) << '\n' << ConsoleLines(text) << "\n[y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    // Only an answer starting with y or Y accepts; an empty line or end of input takes the default
    // N.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}
