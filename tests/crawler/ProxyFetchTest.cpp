#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/crawler/FetchHarness.h"
#include "tests/support/TestServer.h"
#include "tests/support/TinyProxy.h"

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TFetchSettings ThroughProxy(const TTinyProxy& proxy, const std::string& user = "",
                            const std::string& password = "") {
    TFetchSettings settings = DirectSettings();
    settings.ProxyType = PROXY_USEPROXY;
    settings.ProxyAddress = "127.0.0.1";
    settings.ProxyPort = proxy.Port();
    settings.ProxyUser = user;
    settings.ProxyPassword = password;
    return settings;
}

}  // namespace

TEST(ProxyFetch, AConfiguredProxyCarriesTheRequest) {
    TTestServer server;
    server.Page("/via", 200, "text/html", "<p>proxied</p>");
    TTinyProxy proxy;
    const TFetchRecord record = RunFetch(server.Url("/via?x=1"), ThroughProxy(proxy));
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "<p>proxied</p>");
    EXPECT_THAT(proxy.ForwardedRequests(), Contains(HasSubstr(server.Url("/via?x=1"))));
}

TEST(ProxyFetch, AProxyChallengeIsAnsweredOnceWithTheProxyCredentials) {
    TTestServer server;
    server.Page("/p", 200, "text/html", "inside");
    TTinyProxy proxy("proxyuser", "proxypass");

    TFetchRecord record = RunFetch(server.Url("/p"), ThroughProxy(proxy, "proxyuser", "proxypass"));
    EXPECT_TRUE(record.Succeeded);
    EXPECT_EQ(record.Body, "inside");
    EXPECT_THAT(record.Statuses, ElementsAre(407, 200));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Proxy credentials are for the proxy only.
    EXPECT_EQ(server.Requests()[0].Header("Proxy-Authorization"), "");
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "");

    record = RunFetch(server.Url("/p"), ThroughProxy(proxy, "proxyuser", "wrong"));
    EXPECT_FALSE(record.Succeeded);
    EXPECT_FALSE(record.NotHtml);
    // This proxy refuses wrong credentials with 401; either way the fetch gives up there.
    EXPECT_THAT(record.Statuses, ElementsAre(407, AnyOf(401, 407)));
    EXPECT_EQ(server.Hits("/p"), 1);
}

TEST(ProxyFetch, AfterAProxyChallengeAServerChallengeIsNotAnswered) {
    TTestServer server;
    server.Handle("/private", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"r\"");
        response.set_content("denied", "text/html");
    });
    TTinyProxy proxy("proxyuser", "proxypass");
    TFetchSettings settings = ThroughProxy(proxy, "proxyuser", "proxypass");
    settings.UserName = "user";
    settings.Password = "password";
    const TFetchRecord record = RunFetch(server.Url("/private"), settings);
    EXPECT_FALSE(record.Succeeded);
    EXPECT_THAT(record.Statuses, ElementsAre(407, 401));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "");
}

TEST(ProxyFetch, TheEnvironmentsProxyIsUsedWhenAccessIsLeftToTheSystem) {
    TTestServer server;
    server.Page("/env", 200, "text/html", "from env");
    TTinyProxy proxy;
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", address.c_str(), 1);
    setenv("no_proxy", "", 1);
    TFetchSettings settings = DirectSettings();
    settings.ProxyType = PROXY_DEFAULT;
    const TFetchRecord record = RunFetch(server.Url("/env"), settings);
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    EXPECT_TRUE(record.Succeeded);
    EXPECT_THAT(proxy.ForwardedRequests(), Contains(HasSubstr(server.Url("/env"))));
}
