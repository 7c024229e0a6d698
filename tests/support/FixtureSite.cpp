/*
 * Generates a seeded, repeatable web site from a shape and an origin: the bytes of every file, and
 * for each page the links it writes with their resolved targets, their kinds and the page's link
 * depth. TBuilder first plans every page as a TNode: the start page, a tree of Levels levels with
 * PagesPerLevel pages each, a query address and a fixed set of feature pages. It then writes each
 * page through a TPageWriter, which appends the HTML and records each link in the same call.
 * CheckedDepths computes depths by breadth-first search and throws unless each page's Parent is
 * the page that first sights it in any crawl order. The constructor then sorts pages by depth into
 * SitePages, PageIndex and Depths, which FindPage, PagesUpTo and ReportedLinks read.
 */
#include "tests/support/FixtureSite.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tests/support/FileText.h"

namespace {

using TKind = TFixtureLinkKind;

// splitmix64: fixed arithmetic, so a seed gives the same site with every compiler and library
// (the distributions of <random> are not the same everywhere).
class TRandom {
  public:
    explicit TRandom(std::uint64_t seed) : State(seed) {}

    // Each call advances State by a fixed step and scrambles it with xor-shifts and multiplies, so
    // every output depends only on the seed and on how many draws came before. Adding or removing
    // one draw anywhere in the builder therefore changes everything generated after it.
    std::uint64_t Next() {
        State += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = State;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A number in [0, n); n > 0.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t State;
};

// The text of SixWords, drawn by index with Below(20).
constexpr std::array<std::string_view, 20> Words = {
    "river",  "stone",  "cloud",  "maple",   "harbor",  "lantern", "copper",
    "meadow", "orbit",  "quill",  "saffron", "tundra",  "violet",  "willow",
    "ember",  "falcon", "garnet", "juniper", "kestrel", "lagoon"};

// The six files served under /img/; WriteStaticFiles picks their bytes by extension.
constexpr std::array<std::string_view, 6> Images = {"a1.gif", "a2.jpg", "a3.png",
                                                    "b1.gif", "b2.jpg", "b3.png"};

// A 1x1 GIF and PNG, and a JPEG that holds only its start, JFIF and end markers: the files are
// served, never decoded.
constexpr std::string_view GifBytes(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);
// The length is given explicitly because these bytes hold zeros; a string_view built from the
// literal alone would stop at the first one.
constexpr std::string_view PngBytes(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00"
    "\x3a\x7e\x9b\x55\x00\x00\x00\x0aIDAT\x78\xda\x63\xf8\x0f\x00\x01\x01\x01\x00\x1c\xb0\x8c"
    "\x99\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    67);
constexpr std::string_view JpegBytes(
    "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9", 22);

// substr clamps to the text, so a text shorter than prefix compares unequal instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The size check comes first because substr throws when its start lies past the end.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The folder of level k >= 2 of the page tree: "/d2/d3/.../dk/".
std::string LevelDir(int level) {
    // Level 3 gives "/d2/d3/"; any level below 2 leaves the loop empty and gives "/".
    std::string dir = "/";
    for (int k = 2; k <= level; ++k) {
        dir += "d" + std::to_string(k) + "/";
    }
    return dir;
}

// The directory of an absolute path (query removed): everything up to its last '/'.
std::string DirOf(std::string_view path) {
    // With no '?', find returns npos and substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    // "/d2/p1.html?id=5" gives "/d2/"; with no '/' at all, npos + 1 wraps to 0 and the result is
    // "".
    return std::string(path.substr(0, path.rfind('/') + 1));
}

// dir must start and end with '/', as DirOf gives; "/d2/d3/" splits into {"d2", "d3"} and "/" into
// nothing.
std::vector<std::string> Segments(std::string_view dir) {
    std::vector<std::string> segments;
    std::size_t from = 1;
    while (from < dir.size()) {
        const std::size_t slash = dir.find('/', from);
        segments.emplace_back(dir.substr(from, slash - from));
        from = slash + 1;
    }
    return segments;
}

// An absolute path with "." and ".." segments resolved; the query is kept as it is.
std::string Normalize(std::string_view path) {
    // find returns npos when there is no query, so min keeps queryAt at the end and query empty.
    const std::size_t queryAt = std::min(path.find('?'), path.size());
    const std::string_view query = path.substr(queryAt);
    const std::string_view plain = path.substr(0, queryAt);
    std::vector<std::string_view> kept;
    bool trailingSlash = false;
    // Starts after the leading '/'; running while from <= size also visits the empty segment after
    // a final '/', which is how a trailing slash is noticed.
    std::size_t from = 1;
    while (from <= plain.size()) {
        std::size_t slash = plain.find('/', from);
        if (slash == std::string_view::npos) {
            slash = plain.size();
        }
        const std::string_view segment = plain.substr(from, slash - from);
        const bool last = slash == plain.size();
        // Example: "/d2/../features/./x.html" keeps "features" and "x.html" and gives
        // "/features/x.html", while "/refresh/" ends on an empty segment and keeps its slash.
        if (segment == "..") {
            // Climbing above the root throws, so a fixture with a bad relative link fails at
            // construction.
            if (kept.empty()) {
                throw std::logic_error("TFixtureSite: a link climbs above the root: " +
                                       std::string(path));
            }
            kept.pop_back();
            trailingSlash = last;
        } else if (segment == "." || segment.empty()) {
            trailingSlash = last;
        } else {
            kept.push_back(segment);
            trailingSlash = false;
        }
        from = slash + 1;
    }
    std::string result;
    for (const std::string_view segment : kept) {
        result += "/";
        result += segment;
    }
    // No segments left means the root, so "/a/.." gives "/".
    if (result.empty() || trailingSlash) {
        result += "/";
    }
    return result + std::string(query);
}

// The value a page in fromDir writes for the absolute path target: relative (style 0), relative
// with "./" when the target lies below fromDir (style 1), or the absolute path (style 2).
std::string RelativeRaw(const std::string& fromDir, const std::string& target, int style) {
    // Style 2 needs no directory work: the absolute path is written as it is.
    if (style == 2) {
        return target;
    }
    const std::string targetDir = DirOf(target);
    const std::string rest = target.substr(targetDir.size());
    const auto from = Segments(fromDir);
    const auto to = Segments(targetDir);
    // Counts the leading directory names the two share; the page climbs out of the rest of fromDir
    // and descends into the rest of targetDir.
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) {
        ++common;
    }
    std::string raw;
    for (std::size_t i = common; i < from.size(); ++i) {
        raw += "../";
    }
    // Example: fromDir "/d2/d3/" and target "/d2/d4/p1.html" share "d2" and give "../d4/p1.html";
    // from "/" to "/d2/p3.html" style 1 gives "./d2/p3.html".
    if (raw.empty() && style == 1) {
        raw = "./";
    }
    for (std::size_t i = common; i < to.size(); ++i) {
        raw += to[i] + "/";
    }
    raw += rest;
    // A target that is fromDir itself with no file name, as "/refresh/" from "/refresh/", would
    // otherwise be written as "".
    return raw.empty() ? "./" : raw;
}

// Builds the HTML of one page and, alongside, the list of the links it writes, so the two cannot
// disagree.
class TPageWriter {
  public:
    // BaseDir starts as the page's own folder and changes only through Base. Origin is held by
    // reference, so the string passed must outlive the writer.
    TPageWriter(std::string path, const std::string& origin)
        : BaseDir(DirOf(path)), Origin(origin) {}

    void Text(std::string_view html) { Html += html; }

    // style picks one of four spellings of case, quotes and spacing and must be in [0, 4); style 1
    // quotes with ', so raw must hold no '.
    void Anchor(const std::string& raw, TKind kind, int style, std::string_view text) {
        static constexpr std::array<std::string_view, 4> open = {"<a href=\"", "<A HREF='",
                                                                 "<a HREF=\"", "<A href = \""};
        static constexpr std::array<std::string_view, 4> close = {"\">", "'>", "\">", "\">"};
        static constexpr std::array<std::string_view, 4> end = {"</a>", "</A>", "</a>", "</A>"};
        Html += open[style];
        Html += raw;
        Html += close[style];
        Html += text;
        Html += end[style];
        Record(raw, kind);
    }

    // style must be in [0, 3).
    void Image(const std::string& raw, int style) {
        static constexpr std::array<std::string_view, 3> open = {"<img src=\"", "<IMG SRC='",
                                                                 "<Img Src=\""};
        static constexpr std::array<std::string_view, 3> close = {"\" alt=\"picture\">",
                                                                  "' ALT='picture'>", "\">"};
        Html += open[style];
        Html += raw;
        Html += close[style];
        Record(raw, TKind::Image);
    }

    void Frame(const std::string& raw, bool capitals, std::string_view name) {
        Html += capitals ? "<FRAME SRC=\"" : "<frame src=\"";
        Html += raw;
        Html += capitals ? "\" NAME=\"" : "\" name=\"";
        Html += name;
        Html += "\">\n";
        Record(raw, TKind::Frame);
    }

    void Option(const std::string& raw, TKind kind, std::string_view text) {
        Html += "<option value=\"" + raw + "\">";
        Html += text;
        Html += "</option>\n";
        Record(raw, kind);
    }

    // An absolute address; every later link of the page resolves against it.
    void Base(const std::string& address) {
        Html += "<BASE HREF=\"" + address + "\">\n";
        Record(address, TKind::Base);
        // Record has already resolved the address against the old BaseDir (with the origin
        // stripped), so this must follow it. Example: origin + "/other/index.html" gives target
        // "/other/index.html" and BaseDir "/other/".
        BaseDir = DirOf(SiteLinks.back().Target);
    }

    void Refresh(const std::string& target) {
        // The recorded raw value is the whole CONTENT attribute, while the target resolves only
        // the part after "URL=".
        const std::string content = "0; URL=" + target;
        Html += "<META HTTP-EQUIV=\"refresh\" CONTENT=\"" + content + "\">\n";
        SiteLinks.push_back({content, Resolve(target), TKind::Refresh});
    }

    void Script(const std::string& page, std::string_view text) {
        // The written href is the javascript call, but the target is page resolved against
        // BaseDir, so the link counts as a followed page.
        const std::string raw = "javascript:openWin('" + page + "')";
        Html += "<a href=\"" + raw + "\">";
        Html += text;
        Html += "</a>";
        SiteLinks.push_back({raw, Resolve(page), TKind::Script});
    }

    // Html and SiteLinks are moved out by Emit, so each writer serves exactly one page.
    std::string Html;
    std::vector<TFixtureLink> SiteLinks;

  private:
    // A Mail target is the address between the first ':' and '?', as "mailto:a@b?x" gives "a@b";
    // with no '?' the oversized count is clamped and the rest is kept. Ignored links get an empty
    // target.
    void Record(const std::string& raw, TKind kind) {
        std::string target;
        if (kind == TKind::Mail) {
            const std::size_t colon = raw.find(':');
            target = raw.substr(colon + 1, raw.find('?') - colon - 1);
        } else if (kind != TKind::Ignored) {
            target = Resolve(raw);
        }
        SiteLinks.push_back({raw, target, kind});
    }

    std::string Resolve(const std::string& raw) const {
        if (StartsWith(raw, Origin) && raw.size() > Origin.size() && raw[Origin.size()] == '/') {
            return Normalize(raw.substr(Origin.size()));
        }
        // Any other address with a scheme, such as an external link, is kept raw and not
        // normalized.
        if (raw.find("://") != std::string::npos) {
            return raw;
        }
        // Example: BaseDir "/features/" and raw "../docs/manual.pdf" resolve to
        // "/docs/manual.pdf".
        return Normalize(StartsWith(raw, "/") ? raw : BaseDir + raw);
    }

    std::string BaseDir;
    const std::string& Origin;
};

// Path is the address, query included; File is the file that serves it relative to the site root,
// so the query address shares its leaf's File.
struct TNode {
    std::string Path;
    std::string File;
    int Parent = -1;      // the page whose link gives the depth
    int TreeParent = -1;  // the tree page that writes the down link (tree pages only)
    int Level = 0;        // level in the page tree; 0 for the other pages
    int Number = 0;       // number of a tree page within its level, from 1
    // The kind of link in Parent that gives this page its depth; CheckedDepths requires Parent to
    // write a link of exactly this kind to Path.
    TKind ReachedBy = TKind::Page;
    std::vector<TFixtureLink> Links;
};

// Each call consumes six draws.
std::string SixWords(TRandom& random) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += (i ? " " : "") + std::string(Words[random.Below(static_cast<int>(Words.size()))]);
    }
    return text;
}

std::string PageHead(std::string_view title) {
    return "<html>\n<head>\n<title>" + std::string(title) + "</title>\n</head>\n<body>\n";
}

constexpr std::string_view PageEnd = "</body>\n</html>\n";

void CheckShape(const TFixtureShape& shape, const std::string& origin) {
    // Levels from 2 up to 20, 1 to 20000 pages per level and 0 to 100 extra links per tree page.
    if (shape.Levels < 2 || shape.Levels > 20 || shape.PagesPerLevel < 1 ||
        shape.PagesPerLevel > 20000 || shape.LinksPerPage < 0 || shape.LinksPerPage > 100) {
        throw std::invalid_argument("TFixtureSite: shape out of range");
    }
    if (!StartsWith(origin, "http://") || origin.size() == 7 || EndsWith(origin, "/")) {
        throw std::invalid_argument("TFixtureSite: origin must be http://HOST[:PORT]");
    }
}

// Builds the nodes, their HTML and links; the constructor derives the truth from the result.
class TBuilder {
  public:
    // Origin is held by reference; the constructor below passes the site's own SiteOrigin member.
    TBuilder(std::uint64_t seed, const TFixtureShape& shape, const std::string& origin)
        : Random(seed), Shape(shape), Origin(origin) {}

    // Planning must finish first, because the writers use the planned indexes, ChildrenOf and
    // TreeChildrenOf. Pages are written in a fixed order (start, then tree levels in order,
    // features, static files) so that a seed always yields the same draws.
    void Build(std::map<std::string, std::string>& files, std::vector<TNode>& nodes) {
        Files = &files;
        Nodes = &nodes;
        PlanPages();
        WriteStart();
        for (int k = 2; k <= Shape.Levels; ++k) {
            for (const int node : Levels[k]) {
                WriteTreePage(node);
            }
        }
        WriteFeatures();
        // The query address serves the leaf's own file.
        Node(QueryPage).Links = Node(QueryLeaf).Links;
        // Runs last because notes.txt also draws from Random.
        WriteStaticFiles();
    }

  private:
    // The reference points into Nodes and is invalidated by any later Add.
    TNode& Node(int index) { return (*Nodes)[index]; }

    // Returns the new node's index; the start page is added first, so it is index 0, which
    // CheckedDepths relies on.
    int Add(std::string path, std::string file, int parent, TKind reachedBy, int level = 0) {
        Nodes->push_back({std::move(path), std::move(file), parent, -1, level, 0, reachedBy, {}});
        return static_cast<int>(Nodes->size()) - 1;
    }

    void PlanPages() {
        Start = Add("/index.html", "index.html", -1, TKind::Page, 1);
        Levels.assign(Shape.Levels + 1, {});
        Levels[1] = {Start};
        for (int k = 2; k <= Shape.Levels; ++k) {
            for (int j = 1; j <= Shape.PagesPerLevel; ++j) {
                // Every level-2 page hangs from the start page; a deeper page hangs from a random
                // page of the level above. With 3 levels of 2 pages, each /d2/d3/pN.html has one
                // of the two /d2/ pages as parent.
                const int parent =
                    k == 2 ? Start : Levels[k - 1][Random.Below(Shape.PagesPerLevel)];
                // k = 3 and j = 2 give "d2/d3/p2.html".
                const std::string file = LevelDir(k).substr(1) + "p" + std::to_string(j) + ".html";
                const int node = Add("/" + file, file, parent, TKind::Page, k);
                Node(node).TreeParent = parent;
                Node(node).Number = j;
                Levels[k].push_back(node);
            }
        }
        const auto& deepest = Levels[Shape.Levels];
        // With at least 3 levels, one deepest page gets the start page as its Parent, so the start
        // page's direct link gives it depth 2. Its TreeParent is kept, so its down link is still
        // written.
        if (Shape.Levels >= 3) {
            Shortcut = deepest[Random.Below(Shape.PagesPerLevel)];
            Node(Shortcut).Parent = Start;
        }
        QueryLeaf = deepest[Random.Below(Shape.PagesPerLevel)];
        // A query number in [10, 99].
        QueryId = 10 + Random.Below(90);
        // The query address hangs from the leaf's tree parent, which writes a Query link to it;
        // with 2 levels that parent is the start page.
        QueryPage = Add(Node(QueryLeaf).Path + "?id=" + std::to_string(QueryId),
                        Node(QueryLeaf).File, Node(QueryLeaf).TreeParent, TKind::Query);
        Node(QueryPage).TreeParent = Node(QueryLeaf).TreeParent;

        // The feature pages have fixed paths; each Parent and ReachedBy matches a link written in
        // WriteStart or WriteFeatures, such as Target reached by the refresh of Moved and Other by
        // the BASE of Based.
        Frames = Add("/features/frames.html", "features/frames.html", Start, TKind::Page);
        Hub = Add("/features/links.html", "features/links.html", Start, TKind::Page);
        Moved = Add("/refresh/", "refresh/index.html", Start, TKind::Page);
        Target = Add("/refresh/target.html", "refresh/target.html", Moved, TKind::Refresh);
        Framed = Add("/features/framed.html", "features/framed.html", Frames, TKind::Frame);
        Popup = Add("/features/popup.html", "features/popup.html", Hub, TKind::Script);
        Chosen = Add("/features/chosen.html", "features/chosen.html", Hub, TKind::Option);
        Based = Add("/features/base.html", "features/base.html", Hub, TKind::Page);
        Other = Add("/other/index.html", "other/index.html", Based, TKind::Base);
        Other1 = Add("/other/o1.html", "other/o1.html", Based, TKind::Page);
        Other2 = Add("/other/o2.html", "other/o2.html", Based, TKind::Page);

        // Filled only after the last Add, so both tables have a slot for every node.
        ChildrenOf.assign(Nodes->size(), {});
        TreeChildrenOf.assign(Nodes->size(), {});
        for (int node = 0; node < static_cast<int>(Nodes->size()); ++node) {
            if (Node(node).Parent != -1) {
                ChildrenOf[Node(node).Parent].push_back(node);
            }
            // Only nodes reached by a Page link become tree children, which leaves the query
            // address out of the down links.
            if (Node(node).TreeParent != -1 && Node(node).ReachedBy == TKind::Page) {
                TreeChildrenOf[Node(node).TreeParent].push_back(node);
            }
        }
    }

    // One draw in [0, styles).
    int Style(int styles) { return Random.Below(styles); }

    std::string ImageRaw(const std::string& fromDir) {
        const std::string target =
            "/img/" + std::string(Images[Random.Below(static_cast<int>(Images.size()))]);
        // Below(2) * 2 gives style 0 or 2: a relative path or an absolute one.
        return RelativeRaw(fromDir, target, Random.Below(2) * 2);
    }

    void Emit(int node, TPageWriter& writer) {
        // Moves the writer's output out, so the writer must not be used again.
        Node(node).Links = std::move(writer.SiteLinks);
        (*Files)[Node(node).File] = std::move(writer.Html);
    }

    void WriteStart() {
        TPageWriter writer(Node(Start).Path, Origin);
        writer.Text(
            "<html>\n<head>\n<title>Fixture site</title>\n"
            "<meta name=\"description\" content=\"A fixture site for crawl tests\">\n"
            "</head>\n<body>\n<h1>Fixture site</h1>\n<p>" +
            SixWords(Random) + "</p>\n<ul>\n");
        // One down link to each level-2 page.
        for (const int child : TreeChildrenOf[Start]) {
            writer.Text("<li>");
            writer.Anchor(RelativeRaw("/", Node(child).Path, Style(3)), TKind::Page, Style(4),
                          "Section " + Node(child).Path);
            writer.Text("</li>\n");
        }
        // True only when the query's parent is the start page, that is with 2 levels.
        if (Node(QueryPage).Parent == Start) {
            writer.Text("<li>");
            writer.Anchor(RelativeRaw("/", Node(QueryPage).Path, 0), TKind::Query, 0, "Query");
            writer.Text("</li>\n");
        }
        const std::array<std::pair<int, std::string_view>, 3> features = {
            {{Frames, "Frames"}, {Hub, "Links of every kind"}, {Moved, "Moved page"}}};
        for (const auto& [node, text] : features) {
            writer.Text("<li>");
            writer.Anchor(RelativeRaw("/", Node(node).Path, 0), TKind::Page, Style(4), text);
            writer.Text("</li>\n");
        }
        if (Shortcut != -1) {
            writer.Text("<li>");
            // The shortcut link is always written as an absolute path.
            writer.Anchor(Node(Shortcut).Path, TKind::Page, Style(4), "Deep page");
            writer.Text("</li>\n");
        }
        writer.Text("<li>");
        // A link of the start page to itself; ReportedLinks leaves links to the start page out.
        writer.Anchor("index.html", TKind::Page, 1, "Home");
        writer.Text("</li>\n</ul>\n<p>");
        writer.Image(ImageRaw("/"), Style(3));
        writer.Text("</p>\n");
        writer.Text(PageEnd);
        Emit(Start, writer);
    }

    // Up to count distinct pages that are already met when node is fetched, whatever order the
    // crawl processes pages in: the ancestors of node, the pages with its parent, the pages that
    // the start page links. Drawn from the three lists without building their union, which can be
    // large.
    std::vector<int> MetBefore(int node, int count) {
        std::vector<int> ancestors;
        for (int up = Node(node).Parent; up != -1; up = Node(up).Parent) {
            ancestors.push_back(up);
        }
        // The node must have a Parent, which every tree page has. Every candidate passes the check
        // in CheckedDepths: an ancestor's parent is itself an ancestor, a sibling shares the
        // node's parent, and pages linked by the start page have the start page as parent.
        const std::array<const std::vector<int>*, 3> lists = {
            &ancestors, &ChildrenOf[Node(node).Parent], &ChildrenOf[Start]};
        // total is at least 1, since ancestors holds the Parent.
        std::size_t total = 0;
        for (const auto* list : lists) {
            total += list->size();
        }
        std::vector<int> chosen;
        // Tries at most 8 * count + 8 draws, so fewer than count pages come back when the lists
        // hold few distinct usable pages.
        for (int attempt = 0; attempt < 8 * count + 8 && static_cast<int>(chosen.size()) < count;
             ++attempt) {
            // Draws a position in the three lists laid end to end. With sizes 2, 5 and 4, pick 8
            // skips the first two lists and lands on ChildrenOf[Start][1].
            std::size_t pick = Random.Next() % total;
            int candidate = -1;
            for (const auto* list : lists) {
                if (pick < list->size()) {
                    candidate = (*list)[pick];
                    break;
                }
                pick -= list->size();
            }
            const TKind by = Node(candidate).ReachedBy;
            // Pages reached by a refresh or by the query link are never picked, and a page already
            // picked is drawn again instead of being added twice.
            if (by != TKind::Refresh && by != TKind::Query &&
                std::find(chosen.begin(), chosen.end(), candidate) == chosen.end()) {
                chosen.push_back(candidate);
            }
        }
        return chosen;
    }

    void WriteTreePage(int node) {
        const std::string dir = DirOf(Node(node).Path);
        // Level 3, number 2 gives "3.2".
        const std::string name =
            std::to_string(Node(node).Level) + "." + std::to_string(Node(node).Number);
        TPageWriter writer(Node(node).Path, Origin);
        writer.Text(PageHead("Page " + name));
        writer.Text("<h1>Page " + name + "</h1>\n<p>" + SixWords(Random) + "</p>\n<ul>\n");
        // Each link takes two draws: the relative form of the path and the spelling of the tag.
        const auto link = [&](const std::string& target, TKind kind, std::string_view text) {
            writer.Text("<li>");
            writer.Anchor(RelativeRaw(dir, target, Style(3)), kind, Style(4), text);
            writer.Text("</li>\n");
        };
        for (const int child : TreeChildrenOf[node]) {
            link(Node(child).Path, TKind::Page, "Down to " + Node(child).Path);
        }
        // The query link is written by the leaf's tree parent, matching the Parent set in
        // PlanPages.
        if (Node(QueryPage).Parent == node) {
            link(Node(QueryPage).Path, TKind::Query, "Query");
        }
        for (const int other : MetBefore(node, Shape.LinksPerPage)) {
            link(Node(other).Path, TKind::Page, "See " + Node(other).Path);
        }
        writer.Text("</ul>\n<p>");
        writer.Image(ImageRaw(dir), Style(3));
        writer.Text("</p>\n");
        writer.Text(PageEnd);
        Emit(node, writer);
    }

    void WriteFeatures() {
        {
            TPageWriter writer(Node(Frames).Path, Origin);
            writer.Text(
                "<html>\n<head>\n<title>Frames</title>\n</head>\n"
                "<frameset cols=\"30%,70%\">\n");
            // Frame sources resolve against /features/, giving /features/framed.html and
            // /features/links.html.
            writer.Frame("framed.html", true, "main");
            writer.Frame("links.html", false, "side");
            writer.Text("</frameset>\n</html>\n");
            Emit(Frames, writer);
        }
        {
            TPageWriter writer(Node(Hub).Path, Origin);
            writer.Text(PageHead("Links of every kind") + "<ul>\n");
            const auto item = [&](const std::string& raw, TKind kind, int style,
                                  std::string_view text) {
                writer.Text("<li>");
                writer.Anchor(raw, kind, style, text);
                writer.Text("</li>\n");
            };
            // The Mail, External, Document and Robots links are reported but not followed; on-site
            // ones must name files that WriteStaticFiles creates.
            item("mailto:webmaster@site.example?subject=Hello", TKind::Mail, 0, "Write to us");
            item("http://other.example/index.html", TKind::External, 2, "Another site");
            item("https://other.example/secure/page.html", TKind::External, 0, "Secure site");
            // Resolves from /features/ to /docs/manual.pdf.
            item("../docs/manual.pdf", TKind::Document, 0, "Manual");
            item("/docs/notes.txt", TKind::Document, 1, "Notes");
            item("/robots.txt", TKind::Robots, 0, "Robots");
            writer.Text("<li>");
            writer.Script("popup.html", "Popup");
            writer.Text("</li>\n");
            // An Ignored link is written but gets no target.
            item("javascript:history.back()", TKind::Ignored, 0, "Back");
            item("base.html", TKind::Page, 3, "Based elsewhere");
            // Spelled with the full origin; Resolve strips it, so the target is
            // /features/frames.html.
            item(Origin + "/features/frames.html", TKind::Page, 0, "Frames again");
            writer.Text("</ul>\n<form action=\"/index.html\">\n<select name=\"go\">\n");
            writer.Option("/features/chosen.html", TKind::Option, "Chosen page");
            // An option whose value is no address, recorded as Ignored.
            writer.Option("2", TKind::Ignored, "Two");
            writer.Text("</select>\n</form>\n<p>");
            writer.Image("../img/a2.jpg", 1);
            writer.Text("</p>\n");
            writer.Text(PageEnd);
            Emit(Hub, writer);
        }
        {
            TPageWriter writer(Node(Based).Path, Origin);
            writer.Text("<html>\n<head>\n<title>Based elsewhere</title>\n");
            // Must come before the anchors, since it moves BaseDir to /other/ for every later link
            // of this page.
            writer.Base(Origin + Node(Other).Path);
            writer.Text("</head>\n<body>\n<ul>\n<li>");
            writer.Anchor("o1.html", TKind::Page, 0, "First");
            writer.Text("</li>\n<li>");
            writer.Anchor("./o2.html", TKind::Page, 1, "Second");
            writer.Text("</li>\n<li>");
            // Against the base "/other/", this resolves to /index.html; the image below likewise
            // resolves to /img/b1.gif.
            writer.Anchor("../index.html", TKind::Page, 2, "Home");
            writer.Text("</li>\n</ul>\n<p>");
            writer.Image("../img/b1.gif", 0);
            writer.Text("</p>\n");
            writer.Text(PageEnd);
            Emit(Based, writer);
        }
        // Writes a plain page whose links are all of Page kind, each with its given raw value and
        // tag spelling.
        const auto simple = [&](int node, std::string_view title,
                                const std::vector<std::pair<std::string, int>>& links) {
            TPageWriter writer(Node(node).Path, Origin);
            writer.Text(PageHead(title) + "<p>" + SixWords(Random) + "</p>\n<ul>\n");
            for (const auto& [raw, style] : links) {
                writer.Text("<li>");
                writer.Anchor(raw, TKind::Page, style, "Go");
                writer.Text("</li>\n");
            }
            writer.Text("</ul>\n");
            writer.Text(PageEnd);
            Emit(node, writer);
        };
        simple(Framed, "Framed", {{"links.html", 0}, {"/index.html", 1}});
        simple(Popup, "Popup", {{"links.html", 2}, {"../index.html", 0}});
        simple(Chosen, "Chosen", {{"./frames.html", 3}});
        simple(Other, "Other folder", {{"o1.html", 0}, {"./o2.html", 1}, {"../index.html", 2}});
        simple(Other1, "Other one",
               {{"o2.html", 0}, {"index.html", 3}, {"/features/links.html", 1}});
        simple(Other2, "Other two", {{"./o1.html", 1}, {"../features/links.html", 0}});
        {
            TPageWriter writer(Node(Moved).Path, Origin);
            writer.Text("<html>\n<head>\n<title>Moved</title>\n");
            // Moved lives at "/refresh/", so "target.html" resolves to /refresh/target.html, the
            // page reached by Refresh.
            writer.Refresh("target.html");
            writer.Text("</head>\n<body>\n<p>This page has moved. ");
            writer.Anchor("/index.html", TKind::Page, 0, "Home");
            writer.Text("</p>\n");
            writer.Text(PageEnd);
            Emit(Moved, writer);
        }
        simple(Target, "Moved here", {{"../index.html", 0}, {"/features/links.html", 2}});
    }

    // Each image gets the bytes matching its extension, GIF by default; the document and robots
    // files are the targets of the Hub's non-followed links.
    void WriteStaticFiles() {
        for (const std::string_view image : Images) {
            std::string_view bytes = GifBytes;
            if (EndsWith(image, ".jpg")) {
                bytes = JpegBytes;
            } else if (EndsWith(image, ".png")) {
                bytes = PngBytes;
            }
            (*Files)["img/" + std::string(image)] = std::string(bytes);
        }
        (*Files)["docs/manual.pdf"] =
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
        (*Files)["docs/notes.txt"] = "Notes of the fixture site.\n" + SixWords(Random) + "\n";
        (*Files)["robots.txt"] = "User-agent: *\nDisallow: /private/\n";
    }

    TRandom Random;
    TFixtureShape Shape;
    const std::string& Origin;
    // Set by Build and used only while it runs.
    std::map<std::string, std::string>* Files = nullptr;
    std::vector<TNode>* Nodes = nullptr;
    // Levels[k] lists the tree pages of level k in number order; index 0 is unused.
    std::vector<std::vector<int>> Levels;
    std::vector<std::vector<int>> ChildrenOf;      // by Parent
    std::vector<std::vector<int>> TreeChildrenOf;  // by TreeParent, query address left out
    // Node indexes, -1 until planned; Shortcut stays -1 with 2 levels.
    int Start = -1, Shortcut = -1, QueryLeaf = -1, QueryId = 0, QueryPage = -1;
    int Frames = -1, Hub = -1, Moved = -1, Target = -1, Framed = -1, Popup = -1, Chosen = -1;
    int Based = -1, Other = -1, Other1 = -1, Other2 = -1;
};

std::logic_error BuildError(const std::string& what) {
    return std::logic_error("TFixtureSite: " + what);
}

// Link depths by breadth-first search over the followed links (a refresh keeps the depth), and
// the checks that make them the depths of first sightings in any processing order.
std::vector<int> CheckedDepths(const std::vector<TNode>& nodes,
                               const std::map<std::string, std::string>& files) {
    // Maps each address, a query address included, to its node index.
    std::map<std::string, int> named;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        named[nodes[i].Path] = i;
    }
    // Throws when a followed link names no planned page, so a bad resolution fails at
    // construction.
    const auto pageOf = [&](const TFixtureLink& link) {
        const auto found = named.find(link.Target);
        if (found == named.end()) {
            throw BuildError("link to a missing page: " + link.Target);
        }
        return found->second;
    };
    std::vector<int> depth(nodes.size(), std::numeric_limits<int>::max());
    // Node 0 is the start page, which has depth 1.
    std::deque<int> queue = {0};
    depth[0] = 1;
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const auto& link : nodes[node].Links) {
            if (!IsFollowed(link.Kind)) {
                continue;
            }
            // A refresh keeps the depth and any other followed link adds one. Zero-weight steps go
            // to the front of the queue and others to the back, so nodes come out in nondecreasing
            // depth: start at 1, /refresh/ at 2 and /refresh/target.html also at 2.
            const int step = link.Kind == TKind::Refresh ? 0 : 1;
            const int next = pageOf(link);
            if (depth[node] + step < depth[next]) {
                depth[next] = depth[node] + step;
                step == 0 ? queue.push_front(next) : queue.push_back(next);
            }
        }
    }
    // Walks the Parent chain up from node, node itself included.
    const auto isAncestorOrSelf = [&](int ancestor, int node) {
        for (; node != -1; node = nodes[node].Parent) {
            if (node == ancestor) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        const TNode& node = nodes[i];
        if (depth[i] == std::numeric_limits<int>::max()) {
            throw BuildError("unreachable page " + node.Path);
        }
        // The parent must write a link of the recorded kind to this page, and the search must give
        // exactly the parent's depth plus the step, so Parent is where the depth comes from.
        if (node.Parent != -1) {
            const int step = node.ReachedBy == TKind::Refresh ? 0 : 1;
            const auto& parentLinks = nodes[node.Parent].Links;
            const bool linked = std::any_of(parentLinks.begin(), parentLinks.end(), [&](auto& l) {
                return l.Target == node.Path && l.Kind == node.ReachedBy;
            });
            if (!linked || depth[i] != depth[node.Parent] + step) {
                throw BuildError("page " + node.Path + " does not get its depth from its parent");
            }
        }
        for (const auto& link : node.Links) {
            const bool onSite = StartsWith(link.Target, "/");
            if (IsFollowed(link.Kind)) {
                const int target = pageOf(link);
                const int parent = nodes[target].Parent;
                // Any page that links a followed target must descend from that target's parent, so
                // in any crawl order the parent is fetched first. Links to the start page, and to
                // pages whose parent is the start page, are exempt because the start page is
                // always processed first.
                if (target != 0 && parent != 0 && !isAncestorOrSelf(parent, i)) {
                    throw BuildError("page " + node.Path + " may sight " + link.Target +
                                     " before its parent does");
                }
            } else if (onSite && !files.count(link.Target.substr(1))) {
                throw BuildError("link to a missing file: " + link.Target);
            }
        }
    }
    return depth;
}

}  // namespace

// Names for test messages; "?" only for a value outside the listed kinds.
std::string_view KindName(TFixtureLinkKind kind) {
    switch (kind) {
        case TKind::Page:
            return "Page";
        case TKind::Query:
            return "Query";
        case TKind::Frame:
            return "Frame";
        case TKind::Option:
            return "Option";
        case TKind::Script:
            return "Script";
        case TKind::Base:
            return "Base";
        case TKind::Refresh:
            return "Refresh";
        case TKind::Image:
            return "Image";
        case TKind::Document:
            return "Document";
        case TKind::Robots:
            return "Robots";
        case TKind::Mail:
            return "Mail";
        case TKind::External:
            return "External";
        case TKind::Ignored:
            return "Ignored";
    }
    return "?";
}

// These seven kinds lead to pages that a crawl fetches and that give depths; every other kind is
// only reported.
bool IsFollowed(TFixtureLinkKind kind) {
    switch (kind) {
        case TKind::Page:
        case TKind::Query:
        case TKind::Frame:
        case TKind::Option:
        case TKind::Script:
        case TKind::Base:
        case TKind::Refresh:
            return true;
        default:
            return false;
    }
}

TFixtureSite::TFixtureSite(std::uint64_t seed, const TFixtureShape& shape,
                           const std::string& origin)
    : SiteOrigin(origin) {
    // Rejects a bad shape or origin before any page is built.
    CheckShape(shape, origin);
    std::vector<TNode> nodes;
    // The builder holds SiteOrigin by reference, which lives as long as the site.
    TBuilder(seed, shape, SiteOrigin).Build(SiteFiles, nodes);
    const std::vector<int> depth = CheckedDepths(nodes, SiteFiles);

    std::vector<int> order(nodes.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    // The stable sort keeps build order within each depth, so SitePages runs by depth and then by
    // creation; ReportedLinks relies on this to stop early.
    std::stable_sort(order.begin(), order.end(),
                     [&](int left, int right) { return depth[left] < depth[right]; });
    // Parent paths are copied first, because the loop below moves each node's Path out and a later
    // page could still need it.
    std::vector<std::string> parents;
    for (const TNode& node : nodes) {
        parents.push_back(node.Parent == -1 ? "" : nodes[node.Parent].Path);
    }
    for (const int i : order) {
        TNode& node = nodes[i];
        PageIndex[node.Path] = SitePages.size();
        // Depths grows to the largest depth; Depths[d - 1] holds the paths of depth d.
        if (static_cast<int>(Depths.size()) < depth[i]) {
            Depths.resize(depth[i]);
        }
        Depths[depth[i] - 1].insert(node.Path);
        SitePages.push_back({std::move(node.Path), std::move(node.File), depth[i],
                             std::move(parents[i]), node.ReachedBy, std::move(node.Links)});
    }
}

// Each file goes under root at its relative name; WriteFile throws if one cannot be written.
void TFixtureSite::Write(const std::filesystem::path& root) const {
    for (const auto& [relative, content] : SiteFiles) {
        WriteFile(root / relative, content);
    }
}

// The pointer points into SitePages and stays valid while the site does.
const TFixturePage* TFixtureSite::FindPage(std::string_view path) const {
    const auto found = PageIndex.find(path);
    return found == PageIndex.end() ? nullptr : &SitePages[found->second];
}

// Collects the pages of depths 1 through maxDepth; a maxDepth of 0 or below gives an empty set.
std::set<std::string> TFixtureSite::PagesUpTo(int maxDepth) const {
    std::set<std::string> pages;
    for (int d = 0; d < maxDepth && d < MaxDepth(); ++d) {
        pages.insert(Depths[d].begin(), Depths[d].end());
    }
    return pages;
}

// Reports the targets of links written on pages of depth up to maxDepth, leaving out Ignored links
// and links to the start page. emplace keeps the first kind met for a target in depth order.
std::map<std::string, TFixtureLinkKind> TFixtureSite::ReportedLinks(int maxDepth) const {
    std::map<std::string, TFixtureLinkKind> reported;
    for (const TFixturePage& page : SitePages) {
        if (page.Depth > maxDepth) {
            // Pages are sorted by depth, so every later page is deeper too.
            break;
        }
        for (const TFixtureLink& link : page.Links) {
            if (link.Kind != TKind::Ignored && link.Target != StartPath()) {
                reported.emplace(link.Target, link.Kind);
            }
        }
    }
    return reported;
}

std::string TFixtureSite::Url(const std::string& target) const {
    return FixtureUrl(SiteOrigin, target);
}

// A site path gets base put in front, as "/a.html" becomes base + "/a.html"; any other target,
// such as an external or mail address, comes back unchanged.
std::string FixtureUrl(const std::string& base, const std::string& target) {
    return StartsWith(target, "/") ? base + target : target;
}
