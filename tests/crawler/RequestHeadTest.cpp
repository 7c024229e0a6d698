#include "crawler/RequestHead.h"

#include <string>

#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"

TEST(RequestHeadTest, ValuesWithAControlCharacterDoNotFit) {
    struct TCase {
        std::string Value;
        bool Fits;
    };
    const TCase cases[] = {
        {"", true},
        {"Mozilla/5.0 (X11; Linux x86_64)", true},
        {"Sitewend/1.0 (site search) \xD0\xBF\xD0\xBE\xD1\x88\xD1\x83\xD0\xBA", true},
        {"evil\r\nX-Injected: yes", false},
        {"evil\nX-Injected: yes", false},
        {"evil\rX-Injected: yes", false},
        {"tab\there", false},
        {std::string("nul\0byte", 8), false},
        {"\x01", false},
        {"del\x7F", false},
        {"\x1F", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FitsRequestHead(c.Value), c.Fits) << c.Value;
    }
}

// The crawler keeps what it had when it is given a value no request head may carry, so that
// nothing a caller forgot to check reaches the wire.
TEST(RequestHeadTest, TheCrawlerKeepsItsValueWhenGivenOneThatDoesNotFit) {
    TEventLoop loop;
    THttpScan scan(loop);
    scan.SetAgent("Good/1.0");
    scan.SetUserName("bob");
    scan.SetProxyUser("proxy");
    scan.SetReferer("http://127.0.0.1/from.html");
    const std::string injected = "x\r\nX-Injected: yes";
    scan.SetAgent(injected);
    scan.SetUserName(injected);
    scan.SetProxyUser(injected);
    scan.SetReferer(injected);
    EXPECT_EQ(scan.Agent(), "Good/1.0");
    EXPECT_EQ(scan.UserName(), "bob");
    EXPECT_EQ(scan.ProxyUser(), "proxy");
    EXPECT_EQ(scan.Referer(), "http://127.0.0.1/from.html");
}
