/*
 * Reads a file's bytes whole and splits text into lines in two ways. TextLinesOf ends a line at CR
 * LF, LF or a lone CR and keeps an unended last line, while EndedTextLinesOf ends lines only at LF
 * (a CR before it is dropped) and discards whatever follows the last LF. The Read functions feed
 * ReadFileText's result to one of them, and JoinTextLines writes lines back out.
 */
#include "search/base/TextLines.h"

#include <cstdio>
#include <memory>

namespace {

// Deleter that lets the unique_ptr close the stream on every return, the read-error return
// included.
struct TFileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> ReadFileText(const std::string& path) {
    const std::unique_ptr<std::FILE, TFileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    // fread returns 0 both at end of file and on an error, so ferror tells the two apart.
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

std::vector<std::string> TextLinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(begin));
            break;
        }
        lines.emplace_back(text.substr(begin, end - begin));
        // Example: in "a\r\nb" the '\r' is found at 1 and the '\n' after it is skipped, so the
        // next line begins at 3 and is "b".
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            ++end;
        }
        begin = end + 1;
    }
    return lines;
}

std::vector<std::string> EndedTextLinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         begin = end + 1, end = text.find('\n', begin)) {
        // Example: "x\r\n" gives end 2 and lineEnd 1, so the line is "x"; a bare "\n" gives an
        // empty line, because end == begin skips the CR test.
        const std::size_t lineEnd = end > begin && text[end - 1] == '\r' ? end - 1 : end;
        lines.emplace_back(text.substr(begin, lineEnd - begin));
    }
    return lines;
}

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path) {
    const std::optional<std::string> text = ReadFileText(path);
    if (!text) {
        return std::nullopt;
    }
    return TextLinesOf(*text);
}

std::optional<std::vector<std::string>> ReadEndedTextLines(const std::string& path) {
    const std::optional<std::string> text = ReadFileText(path);
    if (!text) {
        return std::nullopt;
    }
    return EndedTextLinesOf(*text);
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The last line also gets CR LF, so TextLinesOf reads the same lines back with no empty
        // line added.
        text += line;
        text += "\r\n";
    }
    return text;
}
