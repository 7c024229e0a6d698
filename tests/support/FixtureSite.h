#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a link written on a fixture page stands for.
enum class TFixtureLinkKind {
    Page,      // <a href> to a page of the site
    Query,     // <a href> to a page of the site with a query string ("p3.html?id=42")
    Frame,     // <frame src> to a page of the site
    Option,    // <option value> holding a page path of the site
    Script,    // javascript:openWin('x.html'): the quoted page of the site
    Base,      // <base href>: an absolute address of a page of the site; every later relative
               // link of the same page resolves against it
    Refresh,   // <meta http-equiv="refresh"> in the head: CONTENT "0; URL=target.html"
    Image,     // <img src> to a .gif, .jpg or .png file of the site
    Document,  // <a href> to a .pdf or .txt file of the site
    Robots,    // <a href> to the site's /robots.txt
    Mail,      // mailto:address?subject=...
    External,  // http:// or https:// address on another host (other.example)
    Ignored    // a value that names no address: javascript:history.back(), <option value="2">
};

// The kind's name as written in the enumeration ("Page", "Query", ...), for test messages.
std::string_view KindName(TFixtureLinkKind kind);

// Whether a crawler follows links of this kind: the page kinds (Page, Query, Frame, Option,
// Script, Base) and Refresh.
bool IsFollowed(TFixtureLinkKind kind);

// One link value as written in a page, in the page's text order.
struct TFixtureLink {
    // The attribute value exactly as it stands between the quotes of the HTML (for Refresh the
    // whole CONTENT value, "0; URL=target.html").
    std::string Raw;
    // What it resolves to:
    //  - a file or page of the site: its absolute path with any query, e.g. "/d2/p3.html",
    //    "/d2/d3/p1.html?id=42", "/refresh/" (standard resolution against the page's directory,
    //    or against the last Base link before it on the same page);
    //  - External: the address as written;
    //  - Mail: the mail address alone, without "mailto:" and without the part from '?' on;
    //  - Ignored: empty.
    std::string Target;
    TFixtureLinkKind Kind = TFixtureLinkKind::Page;
};

// One page of the site as a crawler meets it: one address, one HTML file.
struct TFixturePage {
    // Absolute path of the address, query included, as the site's links name it: "/index.html",
    // "/d2/d3/p7.html", "/d2/d3/p7.html?id=42", "/refresh/". Paths are lower case and unique even
    // when compared ignoring case.
    std::string Path;
    // The file below the site's folder that serves it ("d2/d3/p7.html", "refresh/index.html").
    // Two pages share a file when one is the other with a query.
    std::string File;
    // Link depth: the start page has 1; otherwise one more than the shallowest page that links
    // to it, or the same as the page whose META refresh names it. The site is built so that a
    // crawler that records a page's depth at its first sighting (one more than the depth of the
    // page being processed; a refresh keeps the depth) gets exactly this depth, in whatever order
    // the fetched pages are processed: a page deeper than 2 is linked from exactly one page one
    // level up (Parent), and every other page that links to it can only be fetched after Parent
    // has been processed. This holds as long as every fetch succeeds.
    int Depth = 0;
    // The page whose link gives this page its depth; empty for the start page.
    std::string Parent;
    // The kind of that link (Refresh for the page reached only through a META refresh).
    TFixtureLinkKind ReachedBy = TFixtureLinkKind::Page;
    // Every link value written on the page, in text order; the same value may occur more than
    // once. Links to the start page occur on many pages.
    std::vector<TFixtureLink> Links;
};

// The size of the generated site.
struct TFixtureShape {
    // Levels of the page tree, start page included (>= 2). Level k >= 2 lives in the folder
    // /d2/d3/.../dk/.
    int Levels = 3;
    // Pages on each level below the start page (>= 1).
    int PagesPerLevel = 4;
    // Links each tree page carries in addition to its own children: to pages already met before
    // it (ancestors, pages with the same parent, second-level pages, the start page).
    int LinksPerPage = 2;
};

// A deterministic fixture web site and the exact truth about it.
//
// Layout (K = PagesPerLevel, L = Levels):
//  - /index.html, the start page (depth 1). It links every second-level page,
//    /features/frames.html, /features/links.html, /refresh/, and, with 3 levels or more, one page
//    of the deepest level directly (so that page has depth 2 although it lives in the deepest
//    folder).
//  - The page tree: /d2/p1.html .. /d2/pK.html, /d2/d3/p1.html .. and so on to level L. Each page
//    of level k >= 3 hangs under a page of level k - 1 chosen by the seed; links are written
//    relative ("d3/p2.html", "./p4.html", "../p1.html", "../../index.html") or as absolute paths,
//    with tags in mixed case. One page of the deepest level is also linked with a query
//    ("d4/p5.html?id=42") from its parent, which makes that address a page of its own, at the
//    same depth as the page without the query.
//  - /features/: frames.html (a frameset; framed.html is reached only through FRAME SRC),
//    links.html (mail, external, .pdf, .txt, robots.txt, javascript and OPTION VALUE links, and
//    base.html), base.html (BASE HREF to Origin + "/other/index.html", so its relative links
//    resolve into /other/), popup.html (only through javascript:openWin), chosen.html (only
//    through OPTION VALUE).
//  - /other/index.html, o1.html, o2.html: reached only through base.html.
//  - /refresh/ (file refresh/index.html): META refresh to target.html, which nothing else links,
//    so /refresh/target.html is reached only through the refresh, at depth 2. Its address ends
//    with '/', so "target.html" resolves the same whether it is joined to the page address or to
//    its directory.
//  - /img/ (a1.gif a2.jpg a3.png b1.gif b2.jpg b3.png), /docs/manual.pdf, /docs/notes.txt,
//    /robots.txt: linked, never pages.
// Deepest depth: max(L, 4). Pages: 1 + (L - 1) * K + 12. No address contains the words "track",
// "hitbox", "referer", "stat" or "count"; addresses are lower case, tag and attribute names come
// in mixed case, and the refresh's "URL=" is in capitals. External links name other.example: a
// crawl of this site must keep its follow scope to the site, or it will try to reach that host.
class TFixtureSite {
  public:
    // Builds the site in memory: the same seed, shape and origin give the same files and truth,
    // on any platform. origin is "http://127.0.0.1:PORT", the address the site will be served at:
    // the BASE HREF of /features/base.html and one link of /features/links.html are absolute and
    // use it. Throws std::invalid_argument for a shape out of range (Levels 2..20, PagesPerLevel
    // 1..20000, LinksPerPage 0..100) or an origin without "http://".
    TFixtureSite(std::uint64_t seed, const TFixtureShape& shape, const std::string& origin);

    // Writes every file below root (created when missing). Existing files of the same names are
    // replaced; other files are left. Throws std::runtime_error when a file cannot be written.
    void Write(const std::filesystem::path& root) const;

    // Every file of the site: path relative to the root ("d2/p1.html") -> content.
    const std::map<std::string, std::string>& Files() const { return SiteFiles; }

    const std::string& Origin() const { return SiteOrigin; }
    // The path a crawl starts from: "/index.html" (not "/", which would be another address).
    std::string StartPath() const { return "/index.html"; }

    // Every page, ordered by depth, then in the order the site was built.
    const std::vector<TFixturePage>& Pages() const { return SitePages; }
    // The page with this path, or nullptr.
    const TFixturePage* FindPage(std::string_view path) const;

    int MaxDepth() const { return static_cast<int>(Depths.size()); }
    // The paths of the pages at each depth: element 0 holds depth 1 (the start page alone).
    const std::vector<std::set<std::string>>& DepthSets() const { return Depths; }
    // The paths of the pages of depth 1 to maxDepth: what a crawl to that depth fetches.
    std::set<std::string> PagesUpTo(int maxDepth) const;
    // The distinct targets that a crawl to maxDepth that reports every link reports, each once,
    // with the kind of its first occurrence in page order: the targets of the links on pages of
    // depth 1 to maxDepth, without Ignored links and without the start path (a crawl knows its
    // start address before it begins). A META refresh target counts as a link of its page.
    std::map<std::string, TFixtureLinkKind> ReportedLinks(int maxDepth) const;

    // The address a crawler reports for target: Origin() + target for a path of the site, the
    // target itself otherwise (External, Mail).
    std::string Url(const std::string& target) const;

  private:
    std::string SiteOrigin;
    std::map<std::string, std::string> SiteFiles;
    std::vector<TFixturePage> SitePages;
    std::map<std::string, std::size_t, std::less<>> PageIndex;
    std::vector<std::set<std::string>> Depths;
};

// base + target for a target that is a path ("/d2/p1.html"), the target itself otherwise. base is
// "http://127.0.0.1:PORT", without a trailing slash.
std::string FixtureUrl(const std::string& base, const std::string& target);
