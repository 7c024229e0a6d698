#include "search/text/PageDecoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <iconv.h>

#include "search/text/PageCharset.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

}  // namespace

TUtf8Step Utf8StepAt(std::string_view bytes, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    std::size_t need = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false, false};
    }
    std::size_t end = pos + 1;
    for (std::size_t i = 0; i < need; ++i, ++end) {
        if (end >= bytes.size()) {
            return {end - pos, false, true};
        }
        const auto next = static_cast<unsigned char>(bytes[end]);
        if (next < lower || next > upper) {
            return {end - pos, false, false};
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return {end - pos, true, false};
}

namespace {

// The end of the run of ASCII bytes that starts at pos, eight bytes at a time where it can.
std::size_t AsciiRunEnd(std::string_view bytes, std::size_t pos) {
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    while (pos + 8 <= bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + pos, 8);
        if ((word & Highs) != 0) {
            break;
        }
        pos += 8;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
        ++pos;
    }
    return pos;
}

std::string CheckedUtf8(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t asciiEnd = AsciiRunEnd(body, pos);
        text.append(body.substr(pos, asciiEnd - pos));
        pos = asciiEnd;
        if (pos >= body.size()) {
            break;
        }
        const TUtf8Step step = Utf8StepAt(body, pos);
        if (step.Valid) {
            text.append(body.substr(pos, step.Length));
        } else {
            text.append(Replacement);
        }
        pos += step.Length;
    }
    return text;
}

// windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined stand for the C1 controls, as
// browsers read them. The other bytes are their own code points.
constexpr std::array<std::uint16_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string Windows1252ToUtf8(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        const std::uint32_t code =
            byte >= 0x80 && byte <= 0x9F ? Windows1252High[byte - 0x80] : byte;
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// glibc's name for a canonical charset; the closest superset where browsers read a charset more
// widely than its standard (GBK as GB18030, Shift_JIS as Windows-31J, EUC-KR as Windows-949,
// Big5 with the Hong Kong additions).
std::string IconvNameOf(const std::string& canonical) {
    if (canonical.starts_with("windows-12")) {
        return "CP" + canonical.substr(8);
    }
    if (canonical == "windows-874") {
        return "CP874";
    }
    if (canonical == "ISO-8859-8-I") {
        return "ISO-8859-8";
    }
    if (canonical == "macintosh") {
        return "MACINTOSH";
    }
    if (canonical == "x-mac-cyrillic") {
        return "MAC-CYRILLIC";
    }
    if (canonical == "GBK" || canonical == "gb18030") {
        return "GB18030";
    }
    if (canonical == "Big5") {
        return "BIG5-HKSCS";
    }
    if (canonical == "Shift_JIS") {
        return "CP932";
    }
    if (canonical == "EUC-KR") {
        return "CP949";
    }
    return canonical;
}

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// Converters to UTF-8 not in use, kept for the next page: glibc loads a charset's module when a
// converter is opened and unloads it when the last one is closed, so opening and closing one per
// page would load the module again for every page. A converter is used by one caller at a time;
// the pool holds at most as many per charset as callers ever decoded it at once. Opening happens
// under the lock too, which keeps glibc's module loading on one thread at a time.
class TConverterPool {
  public:
    // A converter from charset (an iconv name) in its initial state; NoConverter when glibc does
    // not know the charset. The caller hands it back with Release.
    iconv_t Acquire(const std::string& charset) {
        std::lock_guard<std::mutex> lock(Mutex);
        for (auto it = Idle.begin(); it != Idle.end(); ++it) {
            if (it->first == charset) {
                const iconv_t converter = it->second;
                Idle.erase(it);
                return converter;
            }
        }
        return iconv_open("UTF-8", charset.c_str());
    }

    void Release(const std::string& charset, iconv_t converter) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(Mutex);
        Idle.emplace_back(charset, converter);
    }

  private:
    std::mutex Mutex;
    std::vector<std::pair<std::string, iconv_t>> Idle;
};

TConverterPool& Converters() {
    // Never destroyed: a thread may still decode while the program ends.
    static TConverterPool* pool = new TConverterPool;
    return *pool;
}

// Converts body with iconv, replacing what it cannot convert. unitSize is the charset's code unit
// (2 for UTF-16), skipped at each invalid place so that decoding stays in step. False when glibc
// does not know the charset.
bool IconvToUtf8(std::string_view body, const std::string& iconvName, std::size_t unitSize,
                 std::string& text) {
    const iconv_t converter = Converters().Acquire(iconvName);
    if (converter == NoConverter) {
        return false;
    }
    text.reserve(body.size() + body.size() / 2);
    std::array<char, 16384> buffer;
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const auto flush = [&] {
        text.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
        out = buffer.data();
        outLeft = buffer.size();
    };
    // iconv's input is not const in its signature; it does not write through it.
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        const int error = errno;
        flush();
        if (error == E2BIG) {
            continue;
        }
        text.append(Replacement);
        if (error == EINVAL) {
            // The body ends inside a sequence.
            break;
        }
        const std::size_t skipped = std::min(unitSize, inLeft);
        in += skipped;
        inLeft -= skipped;
    }
    // A stateful charset may owe bytes at the end (a shift back, a pending combination).
    while (iconv(converter, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1) &&
           errno == E2BIG) {
        flush();
    }
    flush();
    Converters().Release(iconvName, converter);
    return true;
}

// Calls onInvalid(position, length) for each invalid or truncated sequence of bytes, in order,
// while it returns true. Returns false when onInvalid stopped the walk, true otherwise.
template <typename TOnInvalid>
bool ForEachInvalidSequence(std::string_view bytes, const TOnInvalid& onInvalid) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        pos = AsciiRunEnd(bytes, pos);
        if (pos >= bytes.size()) {
            break;
        }
        const TUtf8Step step = Utf8StepAt(bytes, pos);
        if (!step.Valid && !onInvalid(pos, step.Length)) {
            return false;
        }
        pos += step.Length;
    }
    return true;
}

// A single-byte charset as a table: each byte's UTF-8 text.
struct TByteTable {
    std::array<std::array<char, 4>, 256> Text{};
    std::array<std::uint8_t, 256> Length{};
};

// The byte table of a charset (an iconv name) in which every byte is a character of its own, or
// nullptr for a charset with longer sequences or states (a lone byte that iconv finds incomplete)
// and for one glibc does not know. Built once per charset, by converting each byte alone; a byte
// iconv refuses reads as U+FFFD, as the converting loop would read it.
const TByteTable* ByteTableOf(const std::string& iconvName) {
    static std::mutex mutex;
    // Never destroyed: a thread may still decode while the program ends.
    static auto* tables = new std::map<std::string, std::unique_ptr<TByteTable>>;
    std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = tables->find(iconvName); found != tables->end()) {
        return found->second.get();
    }
    auto table = std::make_unique<TByteTable>();
    const iconv_t converter = iconv_open("UTF-8", iconvName.c_str());
    bool single = converter != reinterpret_cast<iconv_t>(-1);
    for (int byte = 0; single && byte < 256; ++byte) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        char* inPointer = &in;
        std::size_t inLeft = 1;
        std::array<char, 16> out{};
        char* outPointer = out.data();
        std::size_t outLeft = out.size();
        const std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
        const std::size_t written = out.size() - outLeft;
        if (result == static_cast<std::size_t>(-1) && errno == EINVAL) {
            single = false;
        } else if (result == static_cast<std::size_t>(-1) || written == 0 || written > 4) {
            std::memcpy(table->Text[byte].data(), Replacement.data(), Replacement.size());
            table->Length[byte] = static_cast<std::uint8_t>(Replacement.size());
        } else if (byte < 0x80 && (written != 1 || out[0] != in)) {
            // ByTable copies ASCII as it stands.
            single = false;
        } else {
            std::memcpy(table->Text[byte].data(), out.data(), written);
            table->Length[byte] = static_cast<std::uint8_t>(written);
        }
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(converter);
    }
    if (!single) {
        table.reset();
    }
    return tables->emplace(iconvName, std::move(table)).first->second.get();
}

std::string ByTable(std::string_view body, const TByteTable& table) {
    // Room for three bytes per byte, and the four each copy writes.
    std::string text(body.size() * 3 + 4, '\0');
    char* out = text.data();
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t asciiEnd = AsciiRunEnd(body, pos);
        std::memcpy(out, body.data() + pos, asciiEnd - pos);
        out += asciiEnd - pos;
        pos = asciiEnd;
        // Letters of most single-byte scripts come in runs: stay in the table until ASCII again.
        while (pos < body.size() && static_cast<unsigned char>(body[pos]) >= 0x80) {
            const auto byte = static_cast<unsigned char>(body[pos++]);
            std::memcpy(out, table.Text[byte].data(), 4);
            out += table.Length[byte];
        }
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

}  // namespace

std::string SameLengthUtf8(std::string_view bytes) {
    std::string text(bytes);
    ForEachInvalidSequence(text, [&text](std::size_t pos, std::size_t length) {
        std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(pos), length, '\x1A');
        return true;
    });
    return text;
}

bool IsStrictUtf8(std::string_view bytes) {
    return ForEachInvalidSequence(bytes, [](std::size_t, std::size_t) { return false; });
}

bool IsUtf8(std::string_view bytes) {
    bool sawSequence = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        pos = AsciiRunEnd(bytes, pos);
        if (pos >= bytes.size()) {
            break;
        }
        const TUtf8Step step = Utf8StepAt(bytes, pos);
        if (!step.Valid) {
            // A lone high byte at the end is as likely a single-byte charset's letter.
            return step.Truncated && sawSequence;
        }
        sawSequence = true;
        pos += step.Length;
    }
    return true;
}

std::string DecodedToUtf8(std::string_view body, const std::string& charset) {
    const std::string canonical = CanonicalCharsetName(charset);
    if (canonical == "UTF-8") {
        if (body.starts_with("\xEF\xBB\xBF")) {
            body.remove_prefix(3);
        }
        return CheckedUtf8(body);
    }
    if (canonical.empty() || canonical == "windows-1252") {
        return Windows1252ToUtf8(body);
    }
    std::size_t unitSize = 1;
    if (canonical == "UTF-16LE" || canonical == "UTF-16BE") {
        unitSize = 2;
        if (body.starts_with(canonical == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF")) {
            body.remove_prefix(2);
        }
    }
    const std::string iconvName = IconvNameOf(canonical);
    if (unitSize == 1) {
        if (const TByteTable* table = ByteTableOf(iconvName)) {
            return ByTable(body, *table);
        }
    }
    std::string text;
    if (!IconvToUtf8(body, iconvName, unitSize, text)) {
        return Windows1252ToUtf8(body);
    }
    return text;
}
