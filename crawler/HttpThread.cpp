#include "crawler/HttpThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <zlib.h>

#include "crawler/AsciiCase.h"
#include "crawler/WebAddress.h"

namespace {

using TClock = std::chrono::steady_clock;

// The address as it can stand in a request: without user information and fragment, and with
// the bytes that a request line cannot carry percent-encoded. Escapes already written stay.
std::string RequestUrlOf(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) {
        authorityEnd = url.size();
    }
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    std::string rest = url.substr(authorityEnd);
    if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
        rest.erase(hash);
    }
    std::string result = url.substr(0, authorityStart) + authority;
    static const char* const hex = "0123456789ABCDEF";
    for (const char ch : rest) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>`{}", ch) != nullptr) {
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 15];
        } else {
            result += ch;
        }
    }
    return result;
}

bool IsWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

bool IsInOrigin(const TCrackUrl& address, const TOrigin& origin) {
    return !origin.HostName.empty() && address.Scheme == origin.Scheme &&
           address.Port == origin.Port &&
           EqualsIgnoringAsciiCase(address.HostName, origin.HostName);
}

// The standard text of an HTTP status; "HTTP <status>" for one without a registered text.
std::string StandardStatusText(int status) {
    struct TEntry {
        int Status;
        const char* Text;
    };
    static constexpr TEntry entries[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const TEntry& entry : entries) {
        if (entry.Status == status) {
            return entry.Text;
        }
    }
    return "HTTP " + std::to_string(status);
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found\r\n"), as it can stand in a
// message: printable ASCII only, at most 100 characters; the standard text when none was sent.
std::string StatusTextOf(const char* line, std::size_t size, int status) {
    constexpr std::size_t MaxLength = 100;
    std::size_t pos = 0;
    while (pos < size && line[pos] != ' ') {
        ++pos;  // the version
    }
    while (pos < size && line[pos] == ' ') {
        ++pos;
    }
    while (pos < size && line[pos] >= '0' && line[pos] <= '9') {
        ++pos;  // the code
    }
    std::string text;
    for (; pos < size && line[pos] != '\r' && line[pos] != '\n' && text.size() < MaxLength; ++pos) {
        const auto byte = static_cast<unsigned char>(line[pos]);
        text += byte >= 0x20 && byte < 0x7F ? line[pos] : '?';
    }
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return StandardStatusText(status);
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr const char* HeadTooLarge = "response head too large";

// Why a transfer that libcurl ended with result failed, in a few words. osError is the errno
// libcurl saw, errorText its error buffer.
std::string ReasonOfCurlResult(CURLcode result, long osError, const char* errorText,
                               bool headersAccepted) {
    const std::string detail = errorText != nullptr ? errorText : "";
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "no such host";
        case CURLE_COULDNT_CONNECT:
            if (osError == ECONNREFUSED) {
                return "connection refused";
            }
            break;
        case CURLE_OPERATION_TIMEDOUT:
            return "timed out";
        case CURLE_PEER_FAILED_VERIFICATION: {
            const std::string marker = "certificate problem: ";
            const std::size_t at = detail.find(marker);
            return "TLS certificate problem: " +
                   (at != std::string::npos ? detail.substr(at + marker.size())
                    : detail.empty()        ? std::string(curl_easy_strerror(result))
                                            : detail);
        }
        case CURLE_SSL_CONNECT_ERROR:
            return "TLS handshake failed";
        case CURLE_GOT_NOTHING:
            return "empty response";
        case CURLE_OUT_OF_MEMORY:
            // libcurl refuses a header line longer than CURL_MAX_HTTP_HEADER this way.
            if (!headersAccepted) {
                return HeadTooLarge;
            }
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            if (detail.rfind("Too large response headers", 0) == 0) {
                return HeadTooLarge;
            }
            if (osError == ECONNRESET) {
                return "connection reset";
            }
            break;
        default:
            break;
    }
    return detail.empty() ? std::string(curl_easy_strerror(result)) : detail;
}

// Calls onValue with the value of every header line named name in one response head, in order,
// without the line's end.
template <typename TOnValue>
void ForEachHeaderValue(const std::string& head, std::string_view name, TOnValue onValue) {
    std::size_t lineStart = 0;
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = head.size();
        }
        const std::string_view line = std::string_view(head).substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsIgnoringAsciiCase(line.substr(0, colon), name)) {
            onValue(line.substr(colon + 1));
        }
        lineStart = lineEnd + 1;
    }
}

// The value of the last header line named name in one response head, without surrounding
// blanks; found reports whether there was one.
std::string HeaderValue(const std::string& head, const std::string& name, bool& found) {
    found = false;
    std::string value;
    ForEachHeaderValue(head, name, [&](std::string_view text) {
        const std::size_t first = text.find_first_not_of(" \t");
        const std::size_t last = text.find_last_not_of(" \t\r");
        value = first == std::string_view::npos || last < first
                    ? std::string()
                    : std::string(text.substr(first, last - first + 1));
        found = true;
    });
    return value;
}

// The content codings of one response head in the order they were applied: every
// Content-Encoding line, each a list separated by commas, in lower case and without "identity".
std::vector<std::string> ContentCodingsOf(const std::string& head) {
    std::vector<std::string> codings;
    ForEachHeaderValue(head, "Content-Encoding", [&](std::string_view text) {
        std::string item;
        for (const char c : std::string(text) + ",") {
            if (c == ',') {
                if (!item.empty() && item != "identity") {
                    codings.push_back(item);
                }
                item.clear();
            } else if (c != ' ' && c != '\t' && c != '\r') {
                item += AsciiLower(c);
            }
        }
    });
    return codings;
}

long long ContentLengthOf(const std::string& text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoll(text);
}

// A status whose answer a later attempt may change: the server failed or asked to wait.
bool IsTransientStatus(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// A failure without a status that a later attempt would repeat: the address, the host's name,
// its certificate or what it sends is wrong, not its connection.
bool IsFinalCurlResult(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return true;
        default:
            return false;
    }
}

bool IsFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Decodes a gzip or deflate body as it comes, so that a body whose encoding stops before its end
// is known to be cut, which libcurl's own decoding does not tell when the connection's end is
// the body's end.
class TInflater {
  public:
    // gzip: a gzip member; else a zlib stream, or a raw deflate stream as some servers send.
    explicit TInflater(bool gzip) : Gzip(gzip) {
        Ready = inflateInit2(&Stream, gzip ? 31 : 15) == Z_OK;
    }
    ~TInflater() {
        if (Ready) {
            inflateEnd(&Stream);
        }
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // Feeds encoded bytes; out receives each piece of decoded bytes and returns false to stop.
    // False when the data cannot be decoded or out stopped.
    template <typename TOut>
    bool Feed(const char* data, std::size_t size, TOut&& out) {
        if (!Ready) {
            return false;
        }
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        Stream.avail_in = static_cast<uInt>(size);
        while (Stream.avail_in > 0 && !Ended) {
            char buffer[16384];
            Stream.next_out = reinterpret_cast<Bytef*>(buffer);
            Stream.avail_out = sizeof buffer;
            int result = inflate(&Stream, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR && !Gzip && !Raw && Stream.total_out == 0) {
                // No zlib header: a raw deflate stream.
                inflateEnd(&Stream);
                Stream = z_stream{};
                Raw = true;
                Ready = inflateInit2(&Stream, -15) == Z_OK;
                return Ready && Feed(data, size, out);
            }
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return false;
            }
            const std::size_t produced = sizeof buffer - Stream.avail_out;
            if (produced > 0 && !out(buffer, produced)) {
                return false;
            }
            Ended = result == Z_STREAM_END;
            if (result == Z_BUF_ERROR && produced == 0) {
                break;
            }
        }
        return true;
    }
    // The encoded stream has reached its end.
    bool Complete() const { return Ended; }

  private:
    z_stream Stream{};
    bool Gzip;
    bool Raw = false;
    bool Ready = false;
    bool Ended = false;
};

// State of one HTTP exchange (one request and its response) within a fetch. Engine thread only.
struct THttpThread::TTransfer {
    enum TStop { None, Redirect, Challenge, NotHtml, NotModified, Fail };

    THttpThread* Owner = nullptr;
    bool Answered = false;  // a challenge has been answered in this fetch
    bool MayAnswer401 = false;
    bool Conditional = false;  // the request carries validators
    std::string Head;
    std::size_t HeadBytes = 0;  // of every response of the exchange, as libcurl counts them
    int Status = 0;
    std::string StatusText;
    // With Stop == Fail: the status the failure rests on (0: none) and why it failed.
    int FailStatus = 0;
    std::string FailReason;
    bool NoRetry = false;
    // The response's status fails the fetch (FailStatus, FailReason); its body is dropped.
    bool StatusFailed = false;
    std::size_t Dropped = 0;
    static constexpr std::size_t MaxDroppedBody = 64 * 1024;
    bool HeadersAccepted = false;
    TStop Stop = None;
    std::string ContentType;  // with Stop == NotHtml: the type the response named
    bool Encoded = false;     // the accepted body came with a content encoding
    // The Content-Length of the accepted response (of the encoded bytes when Encoded); 0: none.
    long long AnnouncedLength = 0;
    // With Encoded: one decoder per coding, the first undoing the last coding applied.
    std::vector<std::unique_ptr<TInflater>> Inflaters;
    static constexpr std::size_t MaxCodings = 4;
    std::string Location;
    std::string Body;
    std::size_t Received = 0;

    // Called with each header line, CR LF included; returns false to end the exchange.
    bool OnHeaderLine(const char* data, std::size_t size) {
        if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            Head.clear();
            const char* space = static_cast<const char*>(std::memchr(data, ' ', size));
            Status = 0;
            for (const char* p = space ? space + 1 : data + size;
                 p < data + size && *p >= '0' && *p <= '9'; ++p) {
                Status = Status * 10 + (*p - '0');
                if (Status > 999) {
                    break;
                }
            }
            StatusText = StatusTextOf(data, size, Status);
        }
        HeadBytes += size;
        if (HeadBytes > MaxHeadSize) {
            NoRetry = true;
            return Failure(HeadTooLarge);
        }
        Head.append(data, size);
        const bool blankLine = (size == 2 && data[0] == '\r') || (size == 1 && data[0] == '\n');
        return !blankLine || OnHeadComplete();
    }

    bool OnHeadComplete() {
        if (Status >= 100 && Status < 200) {
            return true;  // an interim response; the real one follows
        }
        bool found = false;
        const std::string location = HeaderValue(Head, "Location", found);
        if (IsFollowedRedirect(Status) && !location.empty()) {
            Location = location;
            Stop = Redirect;
            return false;
        }
        if (Owner->Aborted) {
            return Failure("aborted");
        }
        Owner->Post([status = Status](THttpThread& fetch) { fetch.Callbacks.OnStatus(status); });
        if (Status == 401 || Status == 407) {
            if (!Answered && (Status == 407 || MayAnswer401)) {
                Stop = Challenge;
                return false;
            }
            return Failure(StatusText, Status);
        }
        if (Status == 304 && Conditional) {
            Stop = NotModified;
            return false;
        }
        // Any answer but a success rests on its status, whatever its head says beside it; its
        // body is not read. A 304 to a request without validators is such an answer too.
        if (Status < 200 || Status > 299) {
            std::string reason = StatusText;
            if (Status == 304) {
                reason += " (no copy of the page kept)";
            } else if (IsFollowedRedirect(Status)) {
                reason += " (no Location)";
            }
            // Its body is read and dropped, so that the connection stays open for the next
            // request; a long one is cut off.
            NoRetry = !IsTransientStatus(Status);
            FailStatus = Status;
            FailReason = std::move(reason);
            StatusFailed = true;
            return true;
        }
        std::string contentType = HeaderValue(Head, "Content-Type", found);
        if (!found && !Owner->Request.AcceptAnyType) {
            NoRetry = true;
            return Failure(StatusText + ", no Content-Type", Status);
        }
        if (!Owner->Request.AcceptAnyType && contentType.find("text/html") == std::string::npos) {
            ContentType = std::move(contentType);
            Stop = NotHtml;
            return false;
        }
        // A compressed transfer's length counts the compressed bytes, which the body is not.
        const std::vector<std::string> codings = ContentCodingsOf(Head);
        const bool encoded = !codings.empty();
        Encoded = encoded;
        // The last coding applied is the first undone.
        for (auto coding = codings.rbegin(); coding != codings.rend(); ++coding) {
            if ((*coding != "gzip" && *coding != "x-gzip" && *coding != "deflate") ||
                Inflaters.size() == MaxCodings) {
                NoRetry = true;
                return Failure(StatusText + ", unknown content encoding", Status);
            }
            Inflaters.push_back(std::make_unique<TInflater>(*coding != "deflate"));
        }
        AnnouncedLength = ContentLengthOf(HeaderValue(Head, "Content-Length", found));
        const long long contentLength = encoded ? 0 : AnnouncedLength;
        Owner->Post([head = Head, contentType = std::move(contentType), contentLength,
                     status = Status](THttpThread& fetch) {
            fetch.Callbacks.OnHeaders(head, contentType, contentLength, status);
        });
        HeadersAccepted = true;
        return true;
    }

    // Called with each piece of the body as it came; returns false to end the exchange.
    bool OnBodyData(const char* data, std::size_t size) {
        if (Owner->Aborted) {
            return Failure("aborted");
        }
        if (StatusFailed) {
            Dropped += size;
            if (Dropped > MaxDroppedBody) {
                Stop = Fail;
                return false;
            }
            return true;
        }
        if (TClock::now() > Owner->Deadline) {
            return Failure("timed out");
        }
        if (!Decode(0, data, size)) {
            if (Stop != Fail) {
                NoRetry = true;
                return Failure(StatusText + ", body cannot be decoded", Status);
            }
            return false;
        }
        return true;
    }

    // Passes data through the decoders from level on, then to OnDecodedData.
    bool Decode(std::size_t level, const char* data, std::size_t size) {
        if (level == Inflaters.size()) {
            return OnDecodedData(data, size);
        }
        return Inflaters[level]->Feed(data, size,
                                      [this, level](const char* piece, std::size_t length) {
                                          return Decode(level + 1, piece, length);
                                      });
    }

    // Every coding of the body reached its end.
    bool DecodingComplete() const {
        return std::all_of(Inflaters.begin(), Inflaters.end(),
                           [](const auto& inflater) { return inflater->Complete(); });
    }

    // Called with each piece of the body as the page has it; returns false to end the exchange.
    bool OnDecodedData(const char* data, std::size_t size) {
        if (Received + size > Owner->Settings.MaxBodySize) {
            NoRetry = true;
            return Failure("body too large");
        }
        Body.append(data, size);
        Received += size;
        return true;
    }

    // Ends the exchange as a failure; returns false for the callback to hand to libcurl.
    bool Failure(std::string reason, int status = 0) {
        Stop = Fail;
        FailStatus = status;
        FailReason = std::move(reason);
        return false;
    }

    static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count,
                                      void* context) {
        auto* transfer = static_cast<TTransfer*>(context);
        return transfer->OnHeaderLine(data, size * count) ? size * count : 0;
    }

    static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count,
                                     void* context) {
        auto* transfer = static_cast<TTransfer*>(context);
        return transfer->OnBodyData(data, size * count) ? size * count : 0;
    }
};

// The fetch as the engine's thread runs it: one exchange after another (redirects, a challenge)
// until an outcome. Engine thread only.
struct THttpThread::TEngineSide {
    explicit TEngineSide(THttpThread& fetch) : Fetch(fetch), Current(fetch.Address) {}
    ~TEngineSide() { Release(); }

    // Begins the first exchange on multi; an outcome when the fetch cannot begin.
    std::optional<TOutcome> Begin(CURLM* multi, CURLSH* share) {
        if (!Fetch.Address.Valid) {
            return Final("invalid address");
        }
        if (!IsWebScheme(Fetch.Address.Scheme)) {
            return Final("scheme other than http or https");
        }
        if (Fetch.Settings.ProxyType == PROXY_USEPROXY && Fetch.Settings.ProxyAddress.empty()) {
            return Final("no proxy address");
        }
        return BeginExchange(multi, share);
    }

    // The exchange's transfer is done with result; begins the next exchange, or gives the outcome.
    std::optional<TOutcome> Done(CURLM* multi, CURLSH* share, CURLcode result);

    // Takes the running exchange off the network; the fetch ends with reason.
    TOutcome Cancel(CURLM* multi, std::string reason) {
        Detach(multi);
        return Failed(std::move(reason));
    }

    // Posts the outcome; the fetch's last call into the dispatcher.
    void End(TOutcome outcome) {
        Fetch.Post([outcome = std::move(outcome)](THttpThread& fetch) {
            fetch.Callbacks.OnTerminate(outcome);
        });
        Fetch.HasEnded = true;
    }

    CURL* Easy = nullptr;

  private:
    static TOutcome Failed(std::string reason, int status = 0) {
        TOutcome outcome;
        outcome.Status = status;
        outcome.Reason = std::move(reason);
        return outcome;
    }
    // A failure a new attempt would repeat.
    static TOutcome Final(std::string reason, int status = 0) {
        TOutcome outcome = Failed(std::move(reason), status);
        outcome.NoRetry = true;
        return outcome;
    }

    std::optional<TOutcome> BeginExchange(CURLM* multi, CURLSH* share);
    void Detach(CURLM* multi) {
        if (Easy != nullptr) {
            curl_multi_remove_handle(multi, Easy);
        }
        Release();
    }
    void Release() {
        if (Easy != nullptr) {
            curl_easy_cleanup(Easy);
            Easy = nullptr;
        }
        curl_slist_free_all(Headers);
        Headers = nullptr;
    }

    THttpThread& Fetch;
    TCrackUrl Current;
    bool Answered = false;
    bool AnsweredProxy = false;
    int Hops = 0;
    std::unique_ptr<TTransfer> Transfer;
    curl_slist* Headers = nullptr;
    std::string RequestUrl;
    char ErrorText[CURL_ERROR_SIZE] = "";
};

std::optional<THttpThread::TOutcome> THttpThread::TEngineSide::BeginExchange(CURLM* multi,
                                                                             CURLSH* share) {
    if (Fetch.Aborted) {
        return Failed("aborted");
    }
    const TFetchSettings& settings = Fetch.Settings;
    Easy = curl_easy_init();
    if (Easy == nullptr) {
        return Failed("out of memory");
    }
    Transfer = std::make_unique<TTransfer>();
    Transfer->Owner = &Fetch;
    Transfer->Answered = Answered;
    // Server credentials go only to the start address's origin, never empty.
    const bool toCredentialOrigin = IsInOrigin(Current, settings.CredentialOrigin);
    Transfer->MayAnswer401 = toCredentialOrigin && !settings.UserName.empty();
    ErrorText[0] = '\0';

    // Validators belong to the address asked for, not to where a redirect leads.
    const bool conditional =
        Hops == 0 && (!Fetch.Request.IfNoneMatch.empty() || !Fetch.Request.IfModifiedSince.empty());
    Transfer->Conditional = conditional;
    if (conditional) {
        if (!Fetch.Request.IfNoneMatch.empty()) {
            Headers =
                curl_slist_append(Headers, ("If-None-Match: " + Fetch.Request.IfNoneMatch).c_str());
        }
        if (!Fetch.Request.IfModifiedSince.empty()) {
            Headers = curl_slist_append(
                Headers, ("If-Modified-Since: " + Fetch.Request.IfModifiedSince).c_str());
        }
    } else {
        Headers = curl_slist_append(Headers, "Cache-Control: no-cache");
    }

    // Without user information, so that libcurl never sends what an address carries.
    RequestUrl = RequestUrlOf(Current.Url);
    curl_easy_setopt(Easy, CURLOPT_URL, RequestUrl.c_str());
    if (share != nullptr) {
        curl_easy_setopt(Easy, CURLOPT_SHARE, share);
    }
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText);
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    // A request to an https host whose connection is being set up waits for its TLS handshake,
    // which tells whether HTTP/2 streams can share it, instead of opening a connection of its
    // own. Plain http learns that only from a response, too late to wait for.
    if (Current.Scheme == "https") {
        curl_easy_setopt(Easy, CURLOPT_PIPEWAIT, 1L);
    }
    // Decoded here (TInflater), so that a cut encoding is known.
    curl_easy_setopt(Easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(Easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(Easy, CURLOPT_USERAGENT, settings.Agent.c_str());
    if (!Fetch.Referer.empty()) {
        curl_easy_setopt(Easy, CURLOPT_REFERER, Fetch.Referer.c_str());
    }
    curl_easy_setopt(Easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &TTransfer::HeaderCallback);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, Transfer.get());
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &TTransfer::WriteCallback);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, Transfer.get());
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(Fetch.Deadline - TClock::now());
    curl_easy_setopt(Easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, remaining.count())));

    ApplyTrust(Easy, settings);
    switch (settings.ProxyType) {
        case PROXY_DIRECT:
            curl_easy_setopt(Easy, CURLOPT_PROXY, "");
            break;
        case PROXY_USEPROXY:
            curl_easy_setopt(Easy, CURLOPT_PROXY, settings.ProxyAddress.c_str());
            curl_easy_setopt(Easy, CURLOPT_PROXYPORT, static_cast<long>(settings.ProxyPort));
            curl_easy_setopt(Easy, CURLOPT_NOPROXY, "");
            break;
        case PROXY_DEFAULT:
            break;
    }
    if (AnsweredProxy) {
        curl_easy_setopt(Easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(Easy, CURLOPT_PROXYUSERNAME, settings.ProxyUser.c_str());
        curl_easy_setopt(Easy, CURLOPT_PROXYPASSWORD, settings.ProxyPassword.c_str());
    }
    const bool answeredServer = Answered && !AnsweredProxy;
    const std::string& user = answeredServer ? settings.UserName : settings.StartUserName;
    const std::string& password = answeredServer ? settings.Password : settings.StartPassword;
    if (toCredentialOrigin && !user.empty()) {
        curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(Easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(Easy, CURLOPT_PASSWORD, password.c_str());
    }
    if (curl_multi_add_handle(multi, Easy) != CURLM_OK) {
        Release();
        return Failed("out of memory");
    }
    return std::nullopt;
}

std::optional<THttpThread::TOutcome> THttpThread::TEngineSide::Done(CURLM* multi, CURLSH* share,
                                                                    CURLcode result) {
    long connectCode = 0;
    long osError = 0;
    curl_easy_getinfo(Easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(Easy, CURLINFO_OS_ERRNO, &osError);
    curl_off_t downloaded = 0;  // body bytes as they came, before any decoding
    curl_easy_getinfo(Easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    long httpVersion = 0;
    curl_easy_getinfo(Easy, CURLINFO_HTTP_VERSION, &httpVersion);
    const std::string errorText = ErrorText;
    Detach(multi);
    TTransfer& transfer = *Transfer;

    if (Fetch.Aborted) {
        return Failed("aborted");
    }
    // What the response the outcome rests on said about itself.
    const auto withHead = [&transfer, httpVersion](TOutcome outcome) {
        bool found = false;
        outcome.Multiplexed = httpVersion >= CURL_HTTP_VERSION_2_0;
        outcome.RetryAfter = HeaderValue(transfer.Head, "Retry-After", found);
        outcome.ETag = HeaderValue(transfer.Head, "ETag", found);
        outcome.LastModified = HeaderValue(transfer.Head, "Last-Modified", found);
        return outcome;
    };
    switch (transfer.Stop) {
        case TTransfer::Redirect: {
            if (++Hops > MaxRedirects) {
                return Final("too many redirects");
            }
            if (transfer.Location.size() > MaxRedirectTargetSize) {
                return Final(transfer.StatusText + ", redirect target too long", transfer.Status);
            }
            // The target is read as a browser reads it, relative to the address that answered,
            // and is known by its canonical form from here on.
            TWebAddress from;
            const bool fromParsed =
                ParseWebAddress(Current.Url, nullptr, from) == TWebParse::Parsed;
            TWebAddress to;
            switch (ParseWebAddress(transfer.Location, fromParsed ? &from : nullptr, to)) {
                case TWebParse::OtherScheme:
                    return Final("redirect to a scheme other than http or https");
                case TWebParse::Failed:
                    return Final("redirect to an invalid address");
                case TWebParse::Parsed:
                    break;
            }
            if (!Current.Crack(CanonicalForm(to))) {
                return Final("redirect to an invalid address");
            }
            return BeginExchange(multi, share);
        }
        case TTransfer::Challenge:
            Answered = true;
            AnsweredProxy = transfer.Status == 407;
            return BeginExchange(multi, share);
        case TTransfer::NotHtml: {
            TOutcome outcome = withHead(Failed(transfer.StatusText, transfer.Status));
            outcome.NotHtml = true;
            outcome.ContentType = transfer.ContentType;
            outcome.FinalAddress = Current.Url;
            return outcome;
        }
        case TTransfer::NotModified: {
            TOutcome outcome = withHead(Failed(transfer.StatusText, transfer.Status));
            outcome.NotModified = true;
            outcome.FinalAddress = Current.Url;
            return outcome;
        }
        case TTransfer::Fail: {
            TOutcome outcome = withHead(Failed(transfer.FailReason, transfer.FailStatus));
            outcome.NoRetry = transfer.NoRetry;
            return outcome;
        }
        case TTransfer::None:
            break;
    }
    if (transfer.StatusFailed) {
        TOutcome outcome = withHead(Failed(transfer.FailReason, transfer.FailStatus));
        outcome.NoRetry = transfer.NoRetry;
        return outcome;
    }
    bool cut = false;
    if (result != CURLE_OK) {
        // A proxy that refuses the tunnel to an https server answers the CONNECT, not the
        // request; its 407 is a challenge like any other.
        if (!transfer.HeadersAccepted && connectCode == 407) {
            Fetch.Post([](THttpThread& fetch) { fetch.Callbacks.OnStatus(407); });
            if (!Answered && !Fetch.Aborted) {
                Answered = true;
                AnsweredProxy = true;
                return BeginExchange(multi, share);
            }
            return Final(StandardStatusText(407), 407);
        }
        // A body that ended early is kept: what came is worth searching. A compressed body cut
        // short ends in a decoding or receive error instead of a short length.
        const bool cutResult = result == CURLE_PARTIAL_FILE ||
                               (transfer.Encoded && (result == CURLE_BAD_CONTENT_ENCODING ||
                                                     result == CURLE_RECV_ERROR));
        cut = cutResult && transfer.HeadersAccepted && transfer.Received > 0;
        if (!cut) {
            std::string reason =
                ReasonOfCurlResult(result, osError, errorText.c_str(), transfer.HeadersAccepted);
            const bool final = IsFinalCurlResult(result) || reason == HeadTooLarge;
            return final ? Final(std::move(reason)) : Failed(std::move(reason));
        }
    }
    if (!transfer.HeadersAccepted) {
        return Failed("incomplete response");
    }
    if (!cut && !transfer.DecodingComplete() && transfer.Received > 0) {
        cut = true;
    }
    if (!cut && transfer.Encoded && transfer.AnnouncedLength > 0) {
        // libcurl ends a compressed body that stopped short of its announced length without an
        // error when what came decodes; the length of the encoded bytes tells.
        cut = downloaded < transfer.AnnouncedLength;
    }
    Fetch.Post([body = std::move(transfer.Body)](THttpThread& fetch) mutable {
        fetch.Callbacks.OnBody(std::move(body));
    });
    // A success with an empty body is a page without text.
    TOutcome outcome = withHead(Failed(transfer.StatusText, transfer.Status));
    outcome.Succeeded = true;
    outcome.Cut = cut;
    outcome.FinalAddress = Current.Url;
    return outcome;
}

void ApplyTrust(void* easy, const TFetchSettings& settings) {
    if (!settings.CaFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.CaFile.c_str());
        // libcurl's built-in folder of authorities would otherwise be trusted beside the file.
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
}

std::shared_ptr<THttpThread> THttpThread::Start(TFetchEngine& engine, const TCrackUrl& address,
                                                const std::string& referer,
                                                const TFetchSettings& settings,
                                                TClock::time_point deadline, TCallbacks callbacks,
                                                TRequest request) {
    std::shared_ptr<THttpThread> fetch(new THttpThread(engine.Dispatcher(), engine.CoreOf(),
                                                       address, referer, settings, deadline,
                                                       std::move(callbacks), std::move(request)));
    engine.Submit(fetch);
    return fetch;
}

THttpThread::THttpThread(TDispatcher& dispatcher, std::shared_ptr<TFetchEngine::TCore> core,
                         const TCrackUrl& address, const std::string& referer,
                         const TFetchSettings& settings, TClock::time_point deadline,
                         TCallbacks callbacks, TRequest request)
    : Dispatcher(dispatcher),
      Core(std::move(core)),
      Address(address),
      Referer(referer),
      Settings(settings),
      Deadline(deadline),
      Callbacks(std::move(callbacks)),
      Request(std::move(request)),
      Side(std::make_unique<TEngineSide>(*this)) {}

THttpThread::~THttpThread() = default;

void THttpThread::Abort() {
    Aborted = true;
    TFetchEngine::Wake(*Core);
}

std::optional<THttpThread::TOutcome> THttpThread::EngineBegin(void* multi, void* share) {
    return Side->Begin(static_cast<CURLM*>(multi), static_cast<CURLSH*>(share));
}

std::optional<THttpThread::TOutcome> THttpThread::EngineDone(void* multi, void* share, int result) {
    return Side->Done(static_cast<CURLM*>(multi), static_cast<CURLSH*>(share),
                      static_cast<CURLcode>(result));
}

THttpThread::TOutcome THttpThread::EngineCancel(void* multi, std::string reason) {
    return Side->Cancel(static_cast<CURLM*>(multi), std::move(reason));
}

void THttpThread::EngineEnd(TOutcome outcome) {
    Side->End(std::move(outcome));
}

void* THttpThread::EngineEasy() const {
    return Side->Easy;
}

void THttpThread::Post(std::function<void(THttpThread& fetch)> report) {
    Dispatcher.Post([self = shared_from_this(), report = std::move(report)] { report(*self); });
}
