/*
 * Tests two things. RetryAfterDelay turns a Retry-After value into a wait: the value is either
 * whole seconds or an HTTP date measured against a given wall clock, the wait is bounded by
 * MaxRetryAfterSeconds, and anything unreadable gives DefaultRetryAfter. THostPacing keeps, per
 * host, the time its next fetch may start: the last Started time plus the larger of the rate
 * spacing and the crawl delay, pushed later by Hold. Ready compares that time with a given moment.
 * Fixed times are used throughout, so no result depends on the real clock.
 */
#include "crawler/HostPacing.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "crawler/CrawlTypes.h"

using namespace std::chrono_literals;

namespace {

// 2015-10-21 07:28:00 GMT, a Wednesday.
const std::chrono::system_clock::time_point WallNow =
    std::chrono::sys_days{std::chrono::year{2015} / 10 / 21} + 7h + 28min;

// A steady-clock point far from TTime::min(), which NextStart gives for a host it holds nothing
// about, so T0 and T0 minus a millisecond are both ordinary times.
const THostPacing::TTime T0 = THostPacing::TTime{} + 1000h;

}  // namespace

TEST(HostPacingTest, RetryAfterIsReadAsSecondsOrAsAnyHttpDateAndBounded) {
    struct TCase {
        std::string Value;
        std::chrono::seconds Delay;
    };
    // A date one minute after WallNow gives 60 s. Spaces around the digits are allowed, and digit
    // strings past 120 saturate at the bound instead of overflowing. Past dates give zero. Signs,
    // fractions, impossible fields, unknown month names and missing seconds fall back to the
    // default. The cases take 120 s as the bound.
    const TCase cases[] = {
        {"0", 0s},
        {"30", 30s},
        {" 45 ", 45s},
        {"120", 120s},
        {"121", std::chrono::seconds{MaxRetryAfterSeconds}},
        {"99999999999999999999999", std::chrono::seconds{MaxRetryAfterSeconds}},
        {"Wed, 21 Oct 2015 07:29:00 GMT", 60s},
        {"Wednesday, 21-Oct-15 07:28:30 GMT", 30s},
        {"Wed Oct 21 07:28:10 2015", 10s},
        {"Wed Oct  1 07:28:10 2015", 0s},         // long past
        {"Wed, 21 Oct 2015 07:27:00 GMT", 0s},    // just past
        {"Thu, 22 Oct 2015 07:28:00 GMT", 120s},  // a day ahead: bounded
        {"wed, 21 OCT 2015 07:28:05 gmt", 5s},    // names in any case
        {"", DefaultRetryAfter},
        {"soon", DefaultRetryAfter},
        {"-5", DefaultRetryAfter},
        {"1.5", DefaultRetryAfter},
        {"Wed, 32 Oct 2015 07:29:00 GMT", DefaultRetryAfter},
        {"Wed, 21 Oct 2015 25:29:00 GMT", DefaultRetryAfter},
        {"Wed, 21 Foo 2015 07:29:00 GMT", DefaultRetryAfter},
        {"Wed, 21 Oct 2015 07:29 GMT", DefaultRetryAfter},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RetryAfterDelay(c.Value, WallNow), c.Delay) << "'" << c.Value << "'";
    }
}

TEST(HostPacingTest, RetryAfterDatesFarAheadAreBoundedAndFractionsOfASecondRoundUp) {
    // Dates beyond what the wall clock's own unit can count (about the year 2262) still wait the
    // longest hold, never nothing.
    const auto actualNow = std::chrono::system_clock::now();
    // Dates past the range of the clock's unit must still clamp to the bound, both with the fixed
    // WallNow and with the real current time.
    for (const char* date : {"Fri, 31 Dec 9999 23:59:59 GMT", "Mon, 01 Jan 2300 00:00:00 GMT",
                             "Fri Dec 31 23:59:59 9999"}) {
        EXPECT_EQ(RetryAfterDelay(date, WallNow), std::chrono::seconds{MaxRetryAfterSeconds})
            << date;
        EXPECT_EQ(RetryAfterDelay(date, actualNow), std::chrono::seconds{MaxRetryAfterSeconds})
            << date;
    }
    const auto halfPast = WallNow + 500ms;
    // Half a second past WallNow, a date one second later is 0.5 s ahead and rounds up to 1 s; the
    // same second is 0.5 s behind and gives 0; three seconds later is 2.5 s ahead and gives 3 s.
    EXPECT_EQ(RetryAfterDelay("Wed, 21 Oct 2015 07:28:01 GMT", halfPast), 1s);
    EXPECT_EQ(RetryAfterDelay("Wed, 21 Oct 2015 07:28:00 GMT", halfPast), 0s);
    EXPECT_EQ(RetryAfterDelay("Wed, 21 Oct 2015 07:28:03 GMT", halfPast), 3s);
}

TEST(HostPacingTest, StartsOfOneHostAreSpacedByTheLongerOfRateAndCrawlDelay) {
    struct TCase {
        double Rate;
        double CrawlDelay;
        THostPacing::TDuration Spacing;
    };
    // Spacing is the larger of 1 / rate and the delay, and zero or negative values mean no limit.
    // Rate 4 gives 250 ms, but delay 1 gives 1 s, which wins; rate 0.25 gives 4 s, which beats the
    // 1 s delay.
    const TCase cases[] = {
        {0, 0, 0s}, {2, 0, 500ms}, {0.5, 0, 2s}, {0, 1.5, 1500ms},
        {4, 1, 1s}, {0.25, 1, 4s}, {-3, 0, 0s},  {0, -2, 0s},
    };
    for (const TCase& c : cases) {
        THostPacing pacing;
        pacing.SetMaxRequestsPerSecond(c.Rate);
        pacing.SetCrawlDelay("http://a", c.CrawlDelay);
        EXPECT_TRUE(pacing.Ready("http://a", T0));
        pacing.Started("http://a", T0);
        EXPECT_EQ(pacing.NextStart("http://a"), T0 + c.Spacing)
            << "rate " << c.Rate << " delay " << c.CrawlDelay;
        if (c.Spacing > 0s) {
            EXPECT_FALSE(pacing.Ready("http://a", T0 + c.Spacing - 1ms));
        }
        EXPECT_TRUE(pacing.Ready("http://a", T0 + c.Spacing));
        // Another host is not held back by this one.
        EXPECT_TRUE(pacing.Ready("http://b", T0));
    }
}

TEST(HostPacingTest, AHoldKeepsTheHostWaitingAndIsOnlyLengthened) {
    THostPacing pacing;
    pacing.SetMaxRequestsPerSecond(1);
    pacing.Started("h", T0);
    // A hold ends at the later of its current end and now plus the wait. The first hold ends at T0
    // + 10 s. The next, T0 + 1 s + 2 s = T0 + 3 s, is earlier and changes nothing. The third, T0 +
    // 5 s + 20 s = T0 + 25 s, replaces it.
    pacing.Hold("h", T0, 10s);
    EXPECT_EQ(pacing.NextStart("h"), T0 + 10s);
    pacing.Hold("h", T0 + 1s, 2s);  // shorter than what holds already
    EXPECT_EQ(pacing.NextStart("h"), T0 + 10s);
    pacing.Hold("h", T0 + 5s, 20s);
    EXPECT_EQ(pacing.NextStart("h"), T0 + 25s);
    // The rate still counts from the last start after a hold ends.
    pacing.Started("h", T0 + 25s);
    EXPECT_EQ(pacing.NextStart("h"), T0 + 26s);
    EXPECT_TRUE(pacing.Ready("other", T0));

    // A hold without any start yet, and a new rate applies to what was started.
    THostPacing fresh;
    fresh.Hold("h", T0, 3s);
    EXPECT_FALSE(fresh.Ready("h", T0 + 2s));
    EXPECT_TRUE(fresh.Ready("h", T0 + 3s));
    fresh.Started("h", T0 + 3s);
    fresh.SetMaxRequestsPerSecond(0.1);
    // The spacing is applied when NextStart is asked, not fixed at Started: the rate set
    // afterwards gives 10 s from the start at T0 + 3 s.
    EXPECT_EQ(fresh.NextStart("h"), T0 + 13s);
    fresh.Clear();
    // Clear forgets every host, so NextStart falls back to the earliest representable time.
    EXPECT_EQ(fresh.NextStart("h"), THostPacing::TTime::min());
}

TEST(HostPacingTest, ExtremeRatesStayFinite) {
    THostPacing pacing;
    pacing.SetMaxRequestsPerSecond(1e-300);
    pacing.Started("h", T0);
    // 1 / 1e-300 seconds cannot be held in a duration; the spacing is capped at 24 hours instead.
    EXPECT_EQ(pacing.NextStart("h"), T0 + 24h);
    pacing.SetMaxRequestsPerSecond(std::numeric_limits<double>::infinity());
    // An infinite rate gives zero spacing, and NaN is treated the same as no limit.
    EXPECT_EQ(pacing.NextStart("h"), T0);
    pacing.SetMaxRequestsPerSecond(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(pacing.NextStart("h"), T0);
}
