#include "cli/HitOutput.h"

#include "cli/JsonText.h"

namespace {

std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

}  // namespace

std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits,
                       const std::vector<std::string>& queries) {
    std::string line = "{\"address\": " + JsonString(address) + ", \"hits\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        line += i == 0 ? "" : ", ";
        line += "{\"query\": " + JsonString(QueryTextOf(queries, hits[i].Query)) +
                ", \"text\": " + JsonString(hits[i].Text) +
                ", \"before\": " + JsonString(hits[i].Before) +
                ", \"after\": " + JsonString(hits[i].After) + "}";
    }
    return line + "]}";
}

std::string ShownHitsOf(const std::string& address, const std::vector<TPageHit>& hits,
                        const std::vector<std::string>& queries, bool bold) {
    std::string block = Printable(address) + "\n";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const TPageHit& hit = hits[i];
        block += "  " + std::to_string(i + 1) + ". ";
        if (queries.size() > 1) {
            block += "[" + Printable(QueryTextOf(queries, hit.Query)) + "] ";
        }
        block += hit.DotsBefore() ? "... " : "";
        block += Printable(hit.Before);
        block += bold ? "\033[1m" + Printable(hit.Text) + "\033[0m" : Printable(hit.Text);
        block += Printable(hit.After);
        block += hit.DotsAfter() ? " ..." : "";
        block += '\n';
    }
    return block;
}

std::string ShownPageWithoutHits(const std::string& address, std::size_t queryCount) {
    return Printable(address) + "\n" +
           (queryCount > 1 ? "  (none of the queries matches in this page)\n"
                           : "  (the query does not match in this page)\n");
}
