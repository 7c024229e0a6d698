#include "crawler/LinkScope.h"

#include <gtest/gtest.h>

#include "crawler/CrackUrl.h"

struct TResolveCase {
    const char* Value;
    std::string Link;
    bool IsMail;
};

// Links resolve against the page's own address, as browsers resolve them, and come out in one
// canonical form.
TEST(LinkScope, ResolveLinkAgainstThePageAddress) {
    const struct {
        const char* Base;
        const char* Value;
        std::string Link;
        bool IsMail;
    } cases[] = {
        {"http://h.example/d/p.html", "page.html", "http://h.example/d/page.html", false},
        {"http://h.example/d/p.html", "?page=2", "http://h.example/d/p.html?page=2", false},
        {"http://h.example/d/p.html?a=1", "", "http://h.example/d/p.html?a=1", false},
        {"http://h.example/d/p.html", "#top", "http://h.example/d/p.html", false},
        {"http://h.example/foo/bar", "x", "http://h.example/foo/x", false},
        {"http://h.example/foo/bar", "", "http://h.example/foo/bar", false},
        {"http://h.example/d/p.html", "sub/x.html#frag", "http://h.example/d/sub/x.html", false},
        {"http://h.example/d/p.html", "../up.html", "http://h.example/up.html", false},
        {"http://h.example/d/p.html", "../../../../above.html", "http://h.example/above.html",
         false},
        {"http://h.example/d/p.html", "%2e%2e/x.html", "http://h.example/x.html", false},
        {"http://h.example/d/p.html", "/abs/x.gif", "http://h.example/abs/x.gif", false},
        {"http://h.example/d/p.html", "\\x", "http://h.example/x", false},
        {"http://h.example/d/p.html", "http:rel.html", "http://h.example/d/rel.html", false},
        {"http://h.example/d/p.html", "https:rel.html", "https://rel.html/", false},
        {"http://h.example/d/p.html", "http://Other.example:80/X.html#f",
         "http://other.example/X.html", false},
        {"http://h.example/d/p.html", "HTTPS://h.example/a/../b", "https://h.example/b", false},
        {"http://h.example/d/p.html", "//cdn/lib.js", "http://cdn/lib.js", false},
        {"http://h.example/d/p.html", " \t/a\nb.html ", "http://h.example/ab.html", false},
        {"http://h.example/d/p.html", "a b.html", "http://h.example/d/a%20b.html", false},
        {"http://h.example/d/p.html", "x.html?q=a b", "http://h.example/d/x.html?q=a%20b", false},
        {"http://h.example/d/p.html", "fy13/?", "http://h.example/d/fy13/?", false},
        {"http://h.example/d/p.html", "\xC3\xA9.html", "http://h.example/d/\xC3\xA9.html", false},
        {"http://h.example/d/p.html", "%C3%A9.html", "http://h.example/d/\xC3\xA9.html", false},
        {"http://h.example/d/p.html", "http://u:secret@h.example/x", "http://h.example/x", false},
        {"http://h.example/d/p.html", "ftp://f.example/x?y#z", "ftp://f.example/x?y", false},
        {"http://h.example/d/p.html", "mailto:a@b.example?subject=Hi", "a@b.example", true},
        {"http://h.example/d/p.html", "MailTo:x@y.example", "x@y.example", true},
        {"http://h.example/d/p.html", "javascript:void(0)", "", false},
        {"http://h.example/d/p.html", "JaVaScRiPt:go('x.html')", "", false},
        {"http://h.example/d/p.html", " javascript:alert(1)", "", false},
        // Only the scheme makes a value script or mail; the words elsewhere are text.
        {"http://h.example/w/p", "/wiki/JavaScript_(programming_language)",
         "http://h.example/wiki/JavaScript_(programming_language)", false},
        {"http://h.example/w/p", "/w/Mailto:x", "http://h.example/w/Mailto:x", false},
        {"http://h.example/d/p.html", " mailto:a@b.example", "a@b.example", true},
        {"http://h.example/wiki/Main", "Python_(programming_language)",
         "http://h.example/wiki/Python_(programming_language)", false},
        {"http://h.example/wiki/Main", "C%2B%2B", "http://h.example/wiki/C%2B%2B", false},
        {"http://h.example/d/p.html", "list?tags[]=a&tags[]=b",
         "http://h.example/d/list?tags[]=a&tags[]=b", false},
        {"http://h.example/d/p.html", "/items?filter[status]=open",
         "http://h.example/items?filter[status]=open", false},
        {"http://h.example/d/p.html", "plain[1].html", "http://h.example/d/plain[1].html", false},
        {"http://h.example/d/p.html", "http://[::1]:8080/x", "http://[::1]:8080/x", false},
        {"http://[::1]:8080/d/p.html", "q.html", "http://[::1]:8080/d/q.html", false},
        {"http://h.example/d/p.html", "http://h.example//folder/a.html",
         "http://h.example//folder/a.html", false},
        {"http://h.example/d/p.html", "/case/Apple.html", "http://h.example/case/Apple.html",
         false},
        {"http://h.example/d/p.html", "http://exa mple/", "", false},
        {"http://h.example/d/p.html", "http://h:99999/", "", false},
    };
    for (const auto& c : cases) {
        const TResolvedLink resolved = ResolveLink(c.Base, c.Value);
        EXPECT_EQ(resolved.Link, c.Link) << c.Value << " on " << c.Base;
        EXPECT_EQ(resolved.IsMail, c.IsMail) << c.Value;
    }
}

TEST(LinkScope, ResolveLinkDropsWhatCannotBeResolved) {
    // Long addresses are taken up to a bound; beyond it a link is dropped.
    const std::string longValue = "x?q=" + std::string(8192, 'a');
    EXPECT_EQ(ResolveLink("http://h.example/d/", longValue).Link,
              "http://h.example/d/" + longValue);
    const std::string base = "http://h.example/d/";
    const std::string atBound(MaxCombinedLength - base.size(), 'a');
    EXPECT_EQ(ResolveLink(base, atBound).Link, base + atBound);
    EXPECT_EQ(ResolveLink(base, atBound + "a").Link, "");
    EXPECT_EQ(ResolveLink("no base", "x.html").Link, "");
    EXPECT_EQ(ResolveLink("no base", "http://h.example/x.html").Link, "http://h.example/x.html");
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
        {"http://localhost/page", "htm", "http"},
        {"http://localhost/docs/", "htm", "http"},
        {"http://localhost", "htm", "http"},
        {"http://localhost/a.b/page", "htm", "http"},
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
