/*
 * Checks a fixed table of 550 file extensions, each with a description. FileTypeExtension and
 * FileTypeDescription read the table by 1-based row, and FindFileType searches it for exact,
 * case-sensitive text within an inclusive row range. A hand-typed copy of the extensions, split
 * into words, is the reference for contents, order and row numbers. The tests check that the rows
 * are distinct, lower case and ordered, and that every listed extension and no unlisted one is
 * found. They also check that ranges limit the search and that rows outside 1 to 550 give empty
 * text.
 */
#include "crawler/FileTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The extensions in table order, written out once more by hand.
const char* const ListedExtensions =
    "$$$ @@@ 123 12m 386 669 abk acl acm acp act acv ad adb add adm adp adr af2 af3 "
    "afm ai aif alb all ams anc ani ans api apr aps arc arj art asa asc asd asf asm "
    "ast att avi awd b4 bak bas bat bfc bg bi bif bin bk bk$ bks bm1 bmk bmp brx bs1 "
    "bsp btm c cab cal cas cat cb ccb ccf cch ccm cda cdf cdi cdr cdt cdx cel cfb "
    "cfg cgm ch chk chp cil cim cin ck1 ck2 ck3 ck4 ck5 ck6 clp cls cmd cmf cmp cmv "
    "cmx cnf cnm cnq cnt cob cod cpd cpe cpi cpl cpp cpr cpt cpx crd crp crt csc csp "
    "csv ct ctl cue cur cut cv cwk cws cxx dat dbf dbx dcr dcs dcx ddf def der dib "
    "dic dif dir diz dlg dll dmf doc dot dpr drv drw dsg dsm dsp dsq dsw dwg dxf emf "
    "enc eps er1 erx evy ewl exe f f77 f90 far fav fax fh3 fif fits flc fli flt fmb "
    "fmt fmx fog fon for fot fp fp1 fp3 fpx frm frx gal gcp ged gem gen gfc gfi gfx "
    "gid gif gim gix gna gnx gra grd grp gt2 gtk gwx gwz gz h hed hel hex hgl hlp "
    "hog hpj hpp hqx hst ht ica icb icm ico idd idq iff igf iif ima img inc inf ini "
    "inp ins iso isp isu it iw jar jbf jff jif jmp jn1 jpeg jpg jtf kdc kfx kye lbm "
    "ldb leg lha lib lis log lpd lrc lst lwo lwp lzh lzs m3d mac mad maf mail mak "
    "mam map maq mar mas mat max maz mb1 mcc mcs mcw mda mdb mde mdl mdn mdw mdz med "
    "mer met mi mic mid mmf mmm mod mov mp3 mpe mpeg mpg mpp msg msn msp mtm mus mvb "
    "mwp nap ncb nsf nst ntf obd obj obz ocx ofn oft okt olb ole opt or2 or3 org p10 "
    "p65 pab pak pal pas pat pbk pbm pcd pcl pcs pct pcx pdf pdq pfa pfb pfc pfm pgl "
    "pgm pic pif pig pin pix pj pkg pl plt pm5 pm6 png pnt pot pp4 ppa ppm pps ppt "
    "pre prf prn prs prz ps psd pst ptm pub pwd pwz pxl qad qbw qdt qlb qry qt qtm "
    "qxd r ra ram ras raw rc rec reg res rft rle rm rmi rov rpt rtf rtm s3m sam sav "
    "sc2 scc scd sch scn scp scr sct sdl sdr sdt sea sep shb shg shs shw sit slk snd "
    "sqc sqr stm sty svx sys t2t tar taz tex tga tgz theme thn tif tiff tig tlb tmp "
    "trm trn ttf twf tww tx8 txt udf ult url use vbp vbw vbx vcf vda vi vlb voc vp "
    "vsd vst vsw vxd wad wav wb1 wb2 wbk wbl wcm wdb web wgp wid wil wiz wk1 wk3 wk4 "
    "wks wlf wll wmf wow wp wp4 wp5 wp6 wpd wpg wps wpt wpw wq1 wq2 wri wrl ws1 ws2 "
    "ws3 ws4 ws5 ws6 ws7 wsd wvl xar xla xlb xlc xld xlk xlm xls xlt xlv xlw xm xr1 "
    "xtp xy3 xy4 xyp xyw yal ybk z zip zoo ";

// Splits the listing on whitespace, so the trailing space adds no empty word; the words keep
// listing order, and index i corresponds to row i + 1.
std::vector<std::string> ExpectedExtensions() {
    std::vector<std::string> result;
    std::istringstream in(ListedExtensions);
    std::string word;
    while (in >> word) {
        result.push_back(word);
    }
    return result;
}

// Scans a freshly built list from the start, so it does not rely on the table's order; "$$$" at
// index 0 gives row 1, and an unlisted extension gives -1, the same miss value FindFileType
// returns.
int ExpectedRow(std::string_view extension) {
    const std::vector<std::string> all = ExpectedExtensions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == extension) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

TEST(FileTypes, TableHoldsTheListedExtensionsInOrder) {
    const std::vector<std::string> expected = ExpectedExtensions();
    // Asserted rather than expected so that the loop below never indexes past the end of the
    // reference list.
    ASSERT_EQ(expected.size(), 550u);
    ASSERT_EQ(FileTypeCount, 550);
    for (int row = 1; row <= FileTypeCount; ++row) {
        EXPECT_EQ(FileTypeExtension(row), expected[static_cast<std::size_t>(row - 1)]) << row;
    }
}

TEST(FileTypes, ExtensionsAreDistinctAndLowerCase) {
    std::set<std::string_view> seen;
    for (int row = 1; row <= FileTypeCount; ++row) {
        const std::string_view extension = FileTypeExtension(row);
        EXPECT_FALSE(extension.empty()) << row;
        // insert reports false when the view was already in the set, and the message then names
        // the repeated extension.
        EXPECT_TRUE(seen.insert(extension).second) << "duplicate " << extension;
        for (const char c : extension) {
            // Only ASCII capitals are rejected here; bytes above 0x7F are not looked at.
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << extension;
            EXPECT_NE(c, '.') << extension;
        }
    }
    // With no duplicates the set holds one entry per row.
    EXPECT_EQ(seen.size(), 550u);
}

TEST(FileTypes, OrderIsByteOrderButForAtSignsBeforeDigits) {
    EXPECT_EQ(FileTypeExtension(1), "$$$");
    EXPECT_EQ(FileTypeExtension(2), "@@@");
    EXPECT_EQ(FileTypeExtension(3), "123");
    EXPECT_EQ(FileTypeExtension(548), "z");
    EXPECT_EQ(FileTypeExtension(549), "zip");
    EXPECT_EQ(FileTypeExtension(550), "zoo");
    EXPECT_LT(FileTypeExtension(1), FileTypeExtension(2));
    // Starting at row 4 leaves out the pair of rows 2 and 3: '@' sorts after the digits in byte
    // order, so "@@@" is greater than "123", the one exception the test's name allows.
    for (int row = 4; row <= FileTypeCount; ++row) {
        EXPECT_LT(FileTypeExtension(row - 1), FileTypeExtension(row)) << row;
    }
}

TEST(FileTypes, FindsTheNamedExtensionsAtTheirRows) {
    EXPECT_EQ(FindFileType("$$$"), 1);
    EXPECT_EQ(FindFileType("@@@"), 2);
    EXPECT_EQ(FindFileType("123"), 3);
    EXPECT_EQ(FindFileType("zoo"), 550);
    EXPECT_EQ(FindFileType("zip"), 549);
    EXPECT_EQ(FindFileType("z"), 548);
    // A spread of extensions from across the table, including one ending in '$'; each is checked
    // against the hand list's position and then read back by its row.
    for (const char* extension : {"jpeg", "jpg", "gif", "txt", "mail", "exe", "pl", "bk$"}) {
        const int row = FindFileType(extension);
        EXPECT_NE(row, -1) << extension;
        EXPECT_EQ(row, ExpectedRow(extension)) << extension;
        EXPECT_EQ(FileTypeExtension(row), extension);
    }
    // Passing the whole table as the range must give the same row as the default call.
    EXPECT_EQ(FindFileType("jpeg", 1, FileTypeCount), ExpectedRow("jpeg"));
}

TEST(FileTypes, PagesCapitalsAndEmptyAreNotFound) {
    // Covers unlisted extensions, capitalised spellings of listed ones, the empty string, proper
    // prefixes and lengthenings of listed names such as "@@" and "@@@@", and surrounding spaces or
    // a leading dot, none of which may match.
    for (const char* extension : {"htm", "html", "php", "asp", "GIF", "Gif", "JPEG", "", "zzz", "$",
                                  "@", "@@", "@@@@", "0", "aaa", "gif ", " gif", ".gif"}) {
        EXPECT_EQ(FindFileType(extension), -1) << extension;
    }
    // The view is 4 bytes long with a NUL last, so the match must use the whole length: a
    // comparison that stopped at the NUL would see "gif", which is listed.
    EXPECT_EQ(FindFileType(std::string_view("gif\0", 4)), -1);
}

// An empty range, with low above high, finds nothing, even when its bounds touch the table's edges
// 0, 1, 550 and 551 or lie wholly outside it.
TEST(FileTypes, LowAboveHighGivesMinusOne) {
    EXPECT_EQ(FindFileType("gif", 10, 9), -1);
    EXPECT_EQ(FindFileType("$$$", 2, 1), -1);
    EXPECT_EQ(FindFileType("zoo", 551, 550), -1);
    EXPECT_EQ(FindFileType("gif", 0, -1), -1);
}

TEST(FileTypes, SearchesOnlyTheGivenRange) {
    const int gif = ExpectedRow("gif");
    // Both bounds are inclusive: a one-row range holding gif finds it, while ranges ending just
    // before it or starting just after it do not.
    EXPECT_EQ(FindFileType("gif", gif, gif), gif);
    EXPECT_EQ(FindFileType("gif", 1, gif - 1), -1);
    EXPECT_EQ(FindFileType("gif", gif + 1, FileTypeCount), -1);
    // Needs gif's row above 20 so that the low bound stays inside the table; the listing puts gif
    // far past that.
    EXPECT_EQ(FindFileType("gif", gif - 20, gif + 3), gif);
}

TEST(FileTypes, EveryExtensionIsFoundAtItsOwnRow) {
    for (int row = 1; row <= FileTypeCount; ++row) {
        const std::string extension(FileTypeExtension(row));
        EXPECT_EQ(FindFileType(extension), row) << extension;
        // Each extension is also found when the range is its row alone, ends at its row, or starts
        // at it.
        EXPECT_EQ(FindFileType(extension, row, row), row) << extension;
        EXPECT_EQ(FindFileType(extension, 1, row), row) << extension;
        EXPECT_EQ(FindFileType(extension, row, FileTypeCount), row) << extension;
    }
}

TEST(FileTypes, NearMissesAreFoundOnlyWhenListed) {
    const std::vector<std::string> all = ExpectedExtensions();
    const std::set<std::string> listed(all.begin(), all.end());
    // 18 printable bytes plus DEL and three bytes above 0x7F, 22 in all; where char is signed the
    // high bytes are negative, so the search is also exercised on bytes on both sides of the sign.
    const std::string bytes = std::string("$@0129abmpxyz._-~ ") + "\x7F\x80\xE9\xFF";
    int checked = 0;
    for (const std::string& extension : all) {
        std::vector<std::string> variants;
        // For a one-letter extension such as "c", dropping the last or the first byte gives "",
        // which is not listed and must miss.
        variants.push_back(extension.substr(0, extension.size() - 1));
        variants.push_back(extension.substr(1));
        for (const char c : bytes) {
            variants.push_back(extension + c);
            variants.push_back(c + extension);
            std::string changed = extension;
            // On a one-letter extension this replaces its only byte.
            changed.back() = c;
            variants.push_back(changed);
        }
        std::string upper = extension;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                // Subtracting 0x20 turns an ASCII lower-case letter into its capital; digits and
                // symbols stay as they are.
                c = static_cast<char>(c - 0x20);
            }
        }
        variants.push_back(upper);
        for (const std::string& variant : variants) {
            const int row = FindFileType(variant);
            // Some variants are listed in their own right, such as "mpe" from "mpeg" without its
            // last letter, or "bk$" from "bk" plus '$'; these must be found at a row whose text is
            // the variant itself.
            if (listed.count(variant) != 0) {
                EXPECT_EQ(FileTypeExtension(row), variant);
            } else {
                EXPECT_EQ(row, -1) << variant;
            }
            ++checked;
        }
    }
    // Each extension yields 2 + 22 × 3 + 1 = 69 variants, so the 550 extensions give 37950 checks.
    EXPECT_GT(checked, 10000);
}

TEST(FileTypes, EveryRowHasAOneLineDescription) {
    for (int row = 1; row <= FileTypeCount; ++row) {
        const std::string_view description = FileTypeDescription(row);
        EXPECT_FALSE(description.empty()) << row;
        EXPECT_EQ(description.find('\n'), std::string_view::npos) << row;
    }
    // Looks the description up through FindFileType, so these checks also depend on the search
    // finding each extension.
    const auto described = [](std::string_view extension) {
        return FileTypeDescription(FindFileType(extension));
    };
    EXPECT_EQ(described("$$$"), "Used by OS/2 to keep track of archived files");
    EXPECT_EQ(described("gif"), "CompuServe bitmap");
    // Different extensions may share one description, as these pairs do.
    EXPECT_EQ(described("jpeg"), "JPEG bitmap");
    EXPECT_EQ(described("jpg"), "JPEG bitmap");
    EXPECT_EQ(described("mpeg"), "MPEG animation");
    EXPECT_EQ(described("mpg"), "MPEG animation");
    EXPECT_EQ(described("mail"), "e-mail address");
    EXPECT_EQ(described("pl"), "Perl program");
    EXPECT_EQ(described("txt"), "Text");
    EXPECT_EQ(described("url"), "Internet shortcut");
    EXPECT_EQ(described("exe"), "Executable file (program)");
    EXPECT_EQ(described("z"), "Unix Gzip");
    EXPECT_EQ(described("zip"), "Zip file");
    EXPECT_EQ(described("bmp"), "Windows bitmap");
}

TEST(FileTypes, RowsOutsideTheTableHaveNoText) {
    // Rows 0 and 551 lie just outside 1 to 550; they give empty text rather than the text of
    // another row.
    EXPECT_TRUE(FileTypeExtension(0).empty());
    EXPECT_TRUE(FileTypeExtension(551).empty());
    EXPECT_TRUE(FileTypeDescription(0).empty());
    EXPECT_TRUE(FileTypeDescription(551).empty());
}

}  // namespace
