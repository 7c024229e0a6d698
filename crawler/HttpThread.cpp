#include "crawler/HttpThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "crawler/AsciiCase.h"
#include "crawler/WebAddress.h"

namespace {

using TClock = std::chrono::steady_clock;

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

// The value of the last header line named name in one response head, without surrounding
// blanks; found reports whether there was one.
std::string HeaderValue(const std::string& head, const std::string& name, bool& found) {
    found = false;
    std::string value;
    std::size_t lineStart = 0;
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = head.size();
        }
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringAsciiCase(line.substr(0, colon), name)) {
            const std::size_t first = line.find_first_not_of(" \t", colon + 1);
            const std::size_t last = line.find_last_not_of(" \t\r");
            value = first == std::string::npos || last < first
                        ? std::string()
                        : line.substr(first, last - first + 1);
            found = true;
        }
        lineStart = lineEnd + 1;
    }
    return value;
}

long long ContentLengthOf(const std::string& text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoll(text);
}

bool IsFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// State of one HTTP exchange (one request and its response) within a fetch.
struct THttpThread::TTransfer {
    enum TStop { None, Redirect, Challenge, NotHtml, Fail };

    THttpThread* Owner = nullptr;
    bool Answered = false;  // a challenge has been answered in this fetch
    bool MayAnswer401 = false;
    std::string Head;
    std::size_t HeadBytes = 0;  // of every response of the exchange, as libcurl counts them
    int Status = 0;
    std::string StatusText;
    // With Stop == Fail: the status the failure rests on (0: none) and why it failed.
    int FailStatus = 0;
    std::string FailReason;
    bool HeadersAccepted = false;
    TStop Stop = None;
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
        const int status = Status;
        Owner->Dispatcher.Synchronize([&] { Owner->Callbacks.OnStatus(status); });
        if (Owner->Aborted) {
            return Failure("aborted");
        }
        if (Status == 401 || Status == 407) {
            if (!Answered && (Status == 407 || MayAnswer401)) {
                Stop = Challenge;
                return false;
            }
            return Failure(StatusText, Status);
        }
        const std::string contentType = HeaderValue(Head, "Content-Type", found);
        if (!found) {
            return Failure("no Content-Type");
        }
        if (contentType.find("text/html") == std::string::npos) {
            Stop = NotHtml;
            return false;
        }
        const long long contentLength = ContentLengthOf(HeaderValue(Head, "Content-Length", found));
        Owner->Dispatcher.Synchronize(
            [&] { Owner->Callbacks.OnHeaders(Head, contentType, contentLength, status); });
        if (Owner->Aborted) {
            return Failure("aborted");
        }
        HeadersAccepted = true;
        return true;
    }

    // Called with each piece of the body; returns false to end the exchange.
    bool OnBodyData(const char* data, std::size_t size) {
        if (Owner->Aborted) {
            return Failure("aborted");
        }
        if (TClock::now() > Owner->Deadline) {
            return Failure("timed out");
        }
        if (Received + size > Owner->Settings.MaxBodySize) {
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

std::shared_ptr<THttpThread> THttpThread::Start(TDispatcher& dispatcher, const TCrackUrl& address,
                                                const std::string& referer,
                                                const TFetchSettings& settings,
                                                TClock::time_point deadline, TCallbacks callbacks) {
    EnsureCurlInitialized();
    std::shared_ptr<THttpThread> fetch(
        new THttpThread(dispatcher, address, referer, settings, deadline, std::move(callbacks)));
    // The thread keeps the object alive until it has ended.
    fetch->Worker = std::thread([self = fetch] {
        TOutcome outcome = self->Run();
        self->Dispatcher.Post(
            [self, outcome = std::move(outcome)] { self->Callbacks.OnTerminate(outcome); });
        self->HasEnded = true;
    });
    return fetch;
}

THttpThread::THttpThread(TDispatcher& dispatcher, const TCrackUrl& address,
                         const std::string& referer, const TFetchSettings& settings,
                         TClock::time_point deadline, TCallbacks callbacks)
    : Dispatcher(dispatcher),
      Address(address),
      Referer(referer),
      Settings(settings),
      Deadline(deadline),
      Callbacks(std::move(callbacks)),
      Multi(curl_multi_init()) {}

THttpThread::~THttpThread() {
    if (Worker.joinable() && Worker.get_id() == std::this_thread::get_id()) {
        Worker.detach();
    } else {
        Join();
    }
    curl_multi_cleanup(static_cast<CURLM*>(Multi));
}

void THttpThread::Join() {
    if (Worker.joinable()) {
        Worker.join();
    }
}

void THttpThread::Abort() {
    Aborted = true;
    if (Multi != nullptr) {
        curl_multi_wakeup(static_cast<CURLM*>(Multi));
    }
}

THttpThread::TOutcome THttpThread::Run() {
    const auto failed = [](std::string reason, int status = 0) {
        TOutcome outcome;
        outcome.Status = status;
        outcome.Reason = std::move(reason);
        return outcome;
    };
    auto* multi = static_cast<CURLM*>(Multi);
    if (multi == nullptr) {
        return failed("out of memory");
    }
    if (!Address.Valid) {
        return failed("invalid address");
    }
    if (!IsWebScheme(Address.Scheme)) {
        return failed("scheme other than http or https");
    }
    if (Settings.ProxyType == PROXY_USEPROXY && Settings.ProxyAddress.empty()) {
        return failed("no proxy address");
    }
    TCrackUrl current = Address;
    bool answered = false;
    bool answeredProxy = false;
    int hops = 0;
    for (;;) {
        if (Aborted) {
            return failed("aborted");
        }
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            return failed("out of memory");
        }
        TTransfer transfer;
        transfer.Owner = this;
        transfer.Answered = answered;
        // Server credentials go only to the start address's origin, never empty.
        const bool toCredentialOrigin = IsInOrigin(current, Settings.CredentialOrigin);
        transfer.MayAnswer401 = toCredentialOrigin && !Settings.UserName.empty();
        char errorText[CURL_ERROR_SIZE] = "";

        // Without user information, so that libcurl never sends what an address carries.
        const std::string requestUrl = RequestUrlOf(current.Url);
        curl_easy_setopt(easy, CURLOPT_URL, requestUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, Settings.Agent.c_str());
        if (!Referer.empty()) {
            curl_easy_setopt(easy, CURLOPT_REFERER, Referer.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TTransfer::HeaderCallback);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TTransfer::WriteCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<long long>(1, remaining.count())));

        switch (Settings.ProxyType) {
            case PROXY_DIRECT:
                curl_easy_setopt(easy, CURLOPT_PROXY, "");
                break;
            case PROXY_USEPROXY:
                curl_easy_setopt(easy, CURLOPT_PROXY, Settings.ProxyAddress.c_str());
                curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(Settings.ProxyPort));
                curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
                break;
            case PROXY_DEFAULT:
                break;
        }
        if (answeredProxy) {
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, Settings.ProxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, Settings.ProxyPassword.c_str());
        }
        const bool answeredServer = answered && !answeredProxy;
        const std::string& user = answeredServer ? Settings.UserName : Settings.StartUserName;
        const std::string& password = answeredServer ? Settings.Password : Settings.StartPassword;
        if (toCredentialOrigin && !user.empty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
        }

        curl_multi_add_handle(multi, easy);
        CURLcode result = CURLE_OK;
        for (;;) {
            if (Aborted) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            bool done = false;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0) {
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
            if (left.count() <= 0) {
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            curl_multi_poll(multi, nullptr, 0,
                            static_cast<int>(std::min<long long>(left.count(), 1000)), nullptr);
        }
        long connectCode = 0;
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);

        if (Aborted) {
            return failed("aborted");
        }
        switch (transfer.Stop) {
            case TTransfer::Redirect: {
                if (++hops > MaxRedirects) {
                    return failed("too many redirects");
                }
                // The target is read as a browser reads it, relative to the address that
                // answered, and is known by its canonical form from here on.
                TWebAddress from;
                const bool fromParsed =
                    ParseWebAddress(current.Url, nullptr, from) == TWebParse::Parsed;
                TWebAddress to;
                switch (ParseWebAddress(transfer.Location, fromParsed ? &from : nullptr, to)) {
                    case TWebParse::OtherScheme:
                        return failed("redirect to a scheme other than http or https");
                    case TWebParse::Failed:
                        return failed("redirect to an invalid address");
                    case TWebParse::Parsed:
                        break;
                }
                if (!current.Crack(CanonicalForm(to))) {
                    return failed("redirect to an invalid address");
                }
                continue;
            }
            case TTransfer::Challenge:
                answered = true;
                answeredProxy = transfer.Status == 407;
                continue;
            case TTransfer::NotHtml: {
                TOutcome outcome = failed(transfer.StatusText, transfer.Status);
                outcome.NotHtml = true;
                return outcome;
            }
            case TTransfer::Fail:
                return failed(transfer.FailReason, transfer.FailStatus);
            case TTransfer::None:
                break;
        }
        if (result != CURLE_OK) {
            // A proxy that refuses the tunnel to an https server answers the CONNECT, not the
            // request; its 407 is a challenge like any other.
            if (!transfer.HeadersAccepted && connectCode == 407) {
                Dispatcher.Synchronize([&] { Callbacks.OnStatus(407); });
                if (!answered && !Aborted) {
                    answered = true;
                    answeredProxy = true;
                    continue;
                }
                return failed(StandardStatusText(407), 407);
            }
            return failed(ReasonOfCurlResult(result, osError, errorText, transfer.HeadersAccepted));
        }
        if (!transfer.HeadersAccepted) {
            return failed("incomplete response");
        }
        Dispatcher.Synchronize([&] { Callbacks.OnBody(std::move(transfer.Body)); });
        if (Aborted) {
            return failed("aborted");
        }
        TOutcome outcome = failed(transfer.StatusText, transfer.Status);
        outcome.Succeeded = transfer.Received > 0;
        outcome.FinalAddress = current.Url;
        if (!outcome.Succeeded && transfer.Status >= 200 && transfer.Status <= 299) {
            // An empty success is no page, and its status text would not say why.
            return failed("empty response");
        }
        return outcome;
    }
}
