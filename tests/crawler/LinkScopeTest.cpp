#include "crawler/LinkScope.h"

#include <gtest/gtest.h>

struct TResolveCase {
    const char* Value;
    std::string Link;
    bool IsMail;
};

TEST(LinkScope, ResolveLinkAgainstAPageDirectory) {
    const std::string base = "http://h.example/d/";
    const TResolveCase cases[] = {
        {"page.html", "http://h.example/d/page.html", false},
        {"", "http://h.example/d/", false},
        {"?q=1", "http://h.example/d/?q=1", false},
        {"#top", "http://h.example/d/", false},
        {"sub/x.html#frag", "http://h.example/d/sub/x.html", false},
        {"../up.html", "http://h.example/up.html", false},
        {"../../../../above.html", "http://h.example/above.html", false},
        {"/abs/x.gif", "http://h.example/abs/x.gif", false},
        {"%2e%2e/x.html", "http://h.example/d/%2e%2e/x.html", false},
        {"http://Other.example/X.html#f", "http://Other.example/X.html", false},
        {"HTTPS://h.example/a/../b", "HTTPS://h.example/a/../b", false},
        {"//cdn.example/lib.js", "http://cdn.example/lib.js", false},
        {"ftp://f.example/x?y", "ftp://f.example/x?y", false},
        {"mailto:a@b.example?subject=Hi", "a@b.example", true},
        {"MailTo:x@y.example", "x@y.example", true},
        {"javascript:void(0)", "", false},
        {"JaVaScRiPt:go('x.html')", "", false},
        {"a b/é.html", "http://h.example/d/a b/é.html", false},
    };
    for (const auto& c : cases) {
        const TResolvedLink resolved = ResolveLink(base, c.Value);
        EXPECT_EQ(resolved.Link, c.Link) << c.Value;
        EXPECT_EQ(resolved.IsMail, c.IsMail) << c.Value;
    }
}

TEST(LinkScope, ResolveLinkDropsWhatCannotBeCombined) {
    EXPECT_EQ(ResolveLink("http://h.example/d/", std::string(1100, 'a')).Link, "");
    EXPECT_EQ(ResolveLink("no base", "x.html").Link, "");
}

struct TTypeCase {
    const char* Link;
    const char* Type;
    const char* Scheme;
};

TEST(LinkScope, LinkTypeOfClassifiesByExtensionQueryAndScheme) {
    const TTypeCase cases[] = {
        {"http://h.example/d/page.html", "htm", "http"},
        {"http://h.example/index.php", "htm", "http"},
        {"http://h.example/run.asp", "htm", "http"},
        {"http://h.example/x.gif", "gif", "http"},
        {"https://h.example/X.GIF", "gif", "https"},
        {"http://h.example/photo.JPEG", "jpg", "http"},
        {"http://h.example/film.mpeg", "mpg", "http"},
        {"http://h.example/doc.pdf", "pdf", "http"},
        {"http://h.example/notes.txt", "txt", "http"},
        {"http://h.example/tool.pl", "pl", "http"},
        {"http://h.example/dir/", "htm", "http"},
        {"http://h.example/dir.d/file", "htm", "http"},
        {"http://h.example/x?y=1", "htm", "http"},
        {"http://h.example/a&b", "htm", "http"},
        {"http://h.example/x.gif#part", "htm", "http"},
        {"http://h.example/file.", "0", "http"},
        {"http://localhost/page", "0", "http"},
        {"ftp://f.example/x.zip", "0", "ftp"},
        {"ftp://f.example/x?y", "htm", "ftp"},
        {"HTTP://h.example/x.zip", "zip", "http"},
        {"h.example/x.zip", "zip", "http"},
    };
    for (const auto& c : cases) {
        const TLinkType type = LinkTypeOf(c.Link);
        EXPECT_EQ(type.Type, c.Type) << c.Link;
        EXPECT_EQ(type.Scheme, c.Scheme) << c.Link;
    }
}
