#include "crawler/HttpThread.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "crawler/AsciiCase.h"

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
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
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

bool SameOrigin(const TCrackUrl& a, const TCrackUrl& b) {
    return a.Scheme == b.Scheme && a.Port == b.Port &&
           EqualsIgnoringAsciiCase(a.HostName, b.HostName);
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
    int Status = 0;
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
        }
        if (Head.size() + size > MaxHeadSize) {
            Stop = Fail;
            return false;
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
            Stop = Fail;
            return false;
        }
        if (Status == 401 || Status == 407) {
            Stop = !Answered && (Status == 407 || MayAnswer401) ? Challenge : Fail;
            return false;
        }
        const std::string contentType = HeaderValue(Head, "Content-Type", found);
        if (!found) {
            Stop = Fail;
            return false;
        }
        if (contentType.find("text/html") == std::string::npos) {
            Stop = NotHtml;
            return false;
        }
        const long long contentLength = ContentLengthOf(HeaderValue(Head, "Content-Length", found));
        Owner->Dispatcher.Synchronize(
            [&] { Owner->Callbacks.OnHeaders(Head, contentType, contentLength, status); });
        if (Owner->Aborted) {
            Stop = Fail;
            return false;
        }
        HeadersAccepted = true;
        return true;
    }

    // Called with each piece of the body; returns false to end the exchange.
    bool OnBodyData(const char* data, std::size_t size) {
        if (Owner->Aborted || TClock::now() > Owner->Deadline ||
            Received + size > Owner->Settings.MaxBodySize) {
            Stop = Fail;
            return false;
        }
        Body.append(data, size);
        Received += size;
        return true;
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
        const auto [succeeded, notHtml] = self->Run();
        self->Dispatcher.Post([self, succeeded = succeeded, notHtml = notHtml] {
            self->Callbacks.OnTerminate(succeeded, notHtml);
        });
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
    if (Worker.joinable()) {
        if (Worker.get_id() == std::this_thread::get_id()) {
            Worker.detach();
        } else {
            Worker.join();
        }
    }
    curl_multi_cleanup(static_cast<CURLM*>(Multi));
}

void THttpThread::Abort() {
    Aborted = true;
    if (Multi != nullptr) {
        curl_multi_wakeup(static_cast<CURLM*>(Multi));
    }
}

std::pair<bool, bool> THttpThread::Run() {
    constexpr std::pair<bool, bool> failed{false, false};
    auto* multi = static_cast<CURLM*>(Multi);
    if (multi == nullptr || !Address.Valid || !IsWebScheme(Address.Scheme)) {
        return failed;
    }
    if (Settings.ProxyType == PROXY_USEPROXY && Settings.ProxyAddress.empty()) {
        return failed;
    }
    TCrackUrl current = Address;
    bool answered = false;
    bool answeredProxy = false;
    int hops = 0;
    for (;;) {
        if (Aborted) {
            return failed;
        }
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            return failed;
        }
        TTransfer transfer;
        transfer.Owner = this;
        transfer.Answered = answered;
        // Server credentials go only to the host that was asked for.
        const bool sameOrigin = SameOrigin(current, Address);
        transfer.MayAnswer401 = sameOrigin;

        const std::string requestUrl = RequestUrlOf(current.Url);
        curl_easy_setopt(easy, CURLOPT_URL, requestUrl.c_str());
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
        if (sameOrigin && (answeredServer || !Address.UserName.empty())) {
            const std::string& user = answeredServer ? Settings.UserName : Address.UserName;
            const std::string& password = answeredServer ? Settings.Password : Address.Password;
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
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);

        if (Aborted) {
            return failed;
        }
        switch (transfer.Stop) {
            case TTransfer::Redirect: {
                std::string next;
                if (++hops > MaxRedirects || !Combine(current.Url, transfer.Location, next) ||
                    !current.Crack(next) || !IsWebScheme(current.Scheme)) {
                    return failed;
                }
                continue;
            }
            case TTransfer::Challenge:
                answered = true;
                answeredProxy = transfer.Status == 407;
                continue;
            case TTransfer::NotHtml:
                return {false, true};
            case TTransfer::Fail:
                return failed;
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
            }
            return failed;
        }
        if (!transfer.HeadersAccepted) {
            return failed;
        }
        const bool succeeded = transfer.Received > 0;
        Dispatcher.Synchronize([&] { Callbacks.OnBody(std::move(transfer.Body)); });
        return {succeeded && !Aborted, false};
    }
}
