#include "crawler/AddressSet.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Addresses as a crawl meets them: long shared prefixes, texts that differ in their last byte
// only, one that is a prefix of another, and the empty text.
std::vector<std::string> CrawlLikeTexts(int count) {
    std::vector<std::string> texts{"", "h", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"};
    for (int i = 0; i < count; ++i) {
        const std::string page =
            "http://127.0.0.1:8080/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html";
        texts.push_back(page);
        texts.push_back(page + "?q");
    }
    return texts;
}

TEST(AddressSetTest, AgreesWithAnOrderedSetOverManyTextsAndGrowths) {
    TAddressSet set;
    std::set<std::string> truth;
    const std::vector<std::string> texts = CrawlLikeTexts(60000);
    // Every text is offered twice, the second time after many others went in (and the table grew
    // several times in between).
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : texts) {
            const bool fresh = truth.insert(text).second;
            ASSERT_EQ(set.Insert(text), fresh) << "round " << round << ": " << text;
            ASSERT_TRUE(set.Contains(text)) << text;
        }
    }
    EXPECT_EQ(set.Count(), truth.size());
    for (const std::string& absent :
         {std::string("http://127.0.0.1:8080/d0/p0.htm"), std::string("http://127.0.0.1:8080/d1"),
          std::string("http://127.0.0.1:8080/d0/p0.html?"), std::string("H"),
          std::string("http://127.0.0.1:8080/d0/p60000.html")}) {
        EXPECT_FALSE(set.Contains(absent)) << absent;
    }
}

TEST(AddressSetTest, KeepsTextsLongerThanAnArenaChunkAndEmbeddedZeroBytes) {
    TAddressSet set;
    const std::string huge(3 * 1024 * 1024, 'x');
    const std::string hugeOther = huge.substr(1) + "y";
    const std::string withZero("a\0b", 3);
    // Small texts on either side of the large ones share chunks with nothing they would overlap.
    EXPECT_TRUE(set.Insert("before"));
    EXPECT_TRUE(set.Insert(huge));
    EXPECT_TRUE(set.Insert("after"));
    EXPECT_TRUE(set.Insert(hugeOther));
    EXPECT_TRUE(set.Insert(withZero));
    EXPECT_FALSE(set.Insert(huge));
    EXPECT_FALSE(set.Insert(std::string("a\0b", 3)));
    EXPECT_FALSE(set.Contains("a"));
    EXPECT_FALSE(set.Contains(huge.substr(1)));
    EXPECT_TRUE(set.Contains("before"));
    EXPECT_TRUE(set.Contains("after"));
    EXPECT_TRUE(set.Contains(hugeOther));
    EXPECT_EQ(set.Count(), 5U);
}

TEST(AddressSetTest, ClearForgetsEverythingAndTheSetFillsAgain) {
    TAddressSet set;
    for (const std::string& text : CrawlLikeTexts(3000)) {
        set.Insert(text);
    }
    set.Clear();
    EXPECT_EQ(set.Count(), 0U);
    EXPECT_FALSE(set.Contains("http://127.0.0.1:8080/d0/p0.html"));
    EXPECT_FALSE(set.Contains(""));
    EXPECT_TRUE(set.Insert("http://127.0.0.1:8080/d0/p0.html"));
    EXPECT_FALSE(set.Insert("http://127.0.0.1:8080/d0/p0.html"));
    EXPECT_EQ(set.Count(), 1U);
}

}  // namespace
