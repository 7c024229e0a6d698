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

std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits) {
    std::string line = "{\"address\": " + JsonString(address) + ", \"hits\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        line += i == 0 ? "" : ", ";
        line += "{\"text\": " + JsonString(hits[i].Text) +
                ", \"before\": " + JsonString(hits[i].Before) +
                ", \"after\": " + JsonString(hits[i].After) + "}";
    }
    return line + "]}";
}

std::string ShownHitsOf(const std::string& address, const std::vector<TPageHit>& hits, bool bold) {
    std::string block = Printable(address) + "\n";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const TPageHit& hit = hits[i];
        block += "  " + std::to_string(i + 1) + ". ";
        block += hit.MoreBefore && !hit.CutBefore ? "... " : "";
        block += Printable(hit.Before);
        block += bold ? "\033[1m" + Printable(hit.Text) + "\033[0m" : Printable(hit.Text);
        block += Printable(hit.After);
        block += hit.MoreAfter && !hit.CutAfter ? " ..." : "";
        block += '\n';
    }
    return block;
}
