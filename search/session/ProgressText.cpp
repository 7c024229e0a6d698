/*
 * Builds the progress lines a front end shows by joining looked-up language constants with the
 * counts, with three blanks between the fields.
 */
#include "search/session/ProgressText.h"

std::string CrawlProgressLine1(const TConstantLookup& text, int inQueue, int downloading,
                               int toAnalyze) {
    return text("IN_QUEUE") + std::to_string(inQueue) + "   " + text("DONWLOADING") +
           std::to_string(downloading) + "   " + text("TO_ANALYZE") + std::to_string(toAnalyze);
}

std::string CrawlProgressLine2(const TConstantLookup& text, int done, int retries, int errors) {
    return text("DONE") + std::to_string(done) + "   " + text("RETRIES") + std::to_string(retries) +
           "   " + text("ERRORS") + std::to_string(errors);
}

std::string CacheSearchProgressLine(const TConstantLookup& text, std::size_t lineNumber,
                                    std::size_t lineCount) {
    return text("SPAGE") + std::to_string(lineNumber) + "/" + std::to_string(lineCount);
}
