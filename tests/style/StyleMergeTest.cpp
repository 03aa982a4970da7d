// Style merge: selectors and their five-character comparison, operation order across rules,
// Modify/AddAfter/Delete, unparsable documents, and the merged file in a shared /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ISensorController.h"
#include "Reports.h"
#include "Sandbox.h"
#include "style/StyleXml.h"

namespace {

using testreports::reported;
using testreports::reports;

// This is the path as the merge code names it. The sandbox helpers take it in this form, while
// direct system calls need sandbox::path() to turn it into the real location.
const char* const kMergedFile = "/tmp/merge_style_ch1.xml";
// The keys leave a gap between k1 and k3, so a k2 added after k1 shows its position and not just
// its presence.
const char* const kStyle = "<page><tab key=\"k1\"/><tab key=\"k3\"/></page>";

// The keys of the tabs of a style text, joined by blanks.
std::string tabKeys(const char* p_szStyle) {
    TiXmlDocument doc;
    // A text that does not load gives a marker instead of an assertion, so the failure appears in
    // the caller's comparison of keys.
    if (!LoadMem(doc, p_szStyle, TIXML_ENCODING_UTF8))
        return "<unparsable>";
    std::string keys;
    // LoadMem fails for a text without a root element, so the root can be used unchecked here.
    // Only its direct children are listed, and one without a key appears as "-".
    for (TiXmlElement* p = doc.RootElement()->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* szKey = p->Attribute("key");
        keys += (keys.empty() ? "" : " ") + std::string(szKey ? szKey : "-");
    }
    return keys;
}

class StyleMergeTest : public ::testing::Test {
protected:
    // The merged file is written below this directory, so it has to exist before the first merge.
    void SetUp() override { ASSERT_TRUE(sandbox::makeDirs("/tmp")); }
    // Frees whatever buffer the last merge left in m_szStyle. Without a merge the pointer is still
    // null, which free() accepts.
    void TearDown() override { std::free(m_szStyle); }

    // Merges p_szStyle with p_szDiversity for a detail text; the output holds what was printed.
    void merge(const char* p_szDetail, const char* p_szDiversity, const char* p_szStyle = kStyle) {
        // All fields of the configuration other than the detail text are zero, so a test's outcome
        // depends on szDetail and the two documents alone.
        ModuleConfig stModule;
        std::memset(&stModule, 0, sizeof(stModule));
        std::snprintf(stModule.szDetail, sizeof(stModule.szDetail), "%s", p_szDetail);
        // A test may merge more than once. Each call drops the former result and starts again from
        // p_szStyle, so merges do not build on each other.
        std::free(m_szStyle);
        // mergeStyle gets the address of the pointer and may put another buffer there. The input
        // therefore has to be a heap copy that free() accepts, not the literal itself.
        m_szStyle = strdup(p_szStyle);
        testing::internal::CaptureStdout();
        // EXPECT and not ASSERT: an ASSERT would leave the function with the capture still
        // running, and the next CaptureStdout would then fail.
        EXPECT_EQ(QXS_SUCCESS, mergeStyle(1, &stModule, &m_szStyle, p_szDiversity));
        m_strOut = testing::internal::GetCapturedStdout();
    }

    // Owned by the fixture and allocated with malloc; it holds the style before the merge and the
    // merged text after it.
    char* m_szStyle = nullptr;
    // Holds the output of the last merge only, so a check of the reports says nothing about
    // earlier merges in the same test.
    std::string m_strOut;
};

// The rule is only an opening tag; the test adds the operation and the closing tag.
struct SelectorCase {
    const char* detail;
    const char* rule;
    bool selected;
};

// GoogleTest finds this function by the type's namespace and uses it to name a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << c.detail << " " << c.rule;
}

class SelectorTest : public StyleMergeTest, public ::testing::WithParamInterface<SelectorCase> {};

// Whether a rule was selected is read from its effect: it deletes k1, so "k3" alone means selected
// and "k1 k3" means passed over. A rule that does not match is a normal case and must not cause a
// report.
TEST_P(SelectorTest, SelectsOnTheFirstFiveCharacters) {
    const std::string strDiv = std::string(GetParam().rule) + "<Delete tab_key=\"k1\"/></rule>";
    merge(GetParam().detail, strDiv.c_str());
    EXPECT_EQ(GetParam().selected ? "k3" : "k1 k3", tabKeys(m_szStyle)) << GetParam().detail;
    EXPECT_EQ(0, reports(m_strOut));
}

// A selector may list several values with commas, and one match is enough. For "a1b2c9,zz", the
// detail value a1b2c7 matches because both begin with a1b2c, and zz matches the second entry. The
// value a1b2 ends before the fifth character and z is shorter than zz, so neither matches: a
// shared beginning is not enough when one value ends early. A rule without attributes selects
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectorTest,
    ::testing::Values(
        SelectorCase{"(sel=a1b2c)", "<rule sel=\"a1b2c9,zz\">", true},
        SelectorCase{"(sel=a1b2c7)", "<rule sel=\"a1b2c9,zz\">", true},
        SelectorCase{"(sel=zz)", "<rule sel=\"a1b2c9,zz\">", true},
        SelectorCase{"(sel=a1b2)", "<rule sel=\"a1b2c9,zz\">", false},
        SelectorCase{"(sel=z)", "<rule sel=\"a1b2c9,zz\">", false},
        SelectorCase{"(other=zz)", "<rule sel=\"zz\">", false},
        // The name also hits inside an earlier, longer field: that field's value counts.
        SelectorCase{"(xsel=zz)(sel=q)", "<rule sel=\"zz\">", true},
        SelectorCase{"(sel=q)(xsel=zz)", "<rule sel=\"zz\">", false},
        // A value longer than the field buffer is compared on its first five characters.
        SelectorCase{"(sel=abcdefghijklmn)", "<rule sel=\"abcdeXYZ\">", true},
        // Either of two selectors.
        SelectorCase{"(a=1)(b=2)", "<rule a=\"9\" b=\"2\">", true},
        SelectorCase{"(a=1)(b=2)", "<rule a=\"1\" b=\"9\">", true},
        SelectorCase{"(a=1)(b=2)", "<rule a=\"8\" b=\"9\">", false},
        SelectorCase{"(a=1)", "<rule>", false}));

TEST_F(StyleMergeTest, OperationsRunInDocumentOrderAcrossRules) {
    // The second rule sees the tab the first one added.
    merge("(a=1)",
          "<r a=\"1\"><AddAfter tab_key=\"k1\"><tab key=\"k2\"/></AddAfter></r>"
          "<r a=\"1\"><Delete tab_key=\"k2\"/></r>");
    EXPECT_EQ("k1 k3", tabKeys(m_szStyle));
    // The rule for a="2" does not match, so k2 survives and the third rule can use it as the
    // anchor for k2b. Had the second rule run, the third would have found no k2.
    merge("(a=1)",
          "<r a=\"1\"><AddAfter tab_key=\"k1\"><tab key=\"k2\"/></AddAfter></r>"
          "<r a=\"2\"><Delete tab_key=\"k2\"/></r>"
          "<r a=\"1\"><AddAfter tab_key=\"k2\"><tab key=\"k2b\"/></AddAfter></r>");
    EXPECT_EQ("k1 k2 k2b k3", tabKeys(m_szStyle));
    EXPECT_EQ(0, reports(m_strOut));
}

TEST_F(StyleMergeTest, OperationNamesAndKeysMatchExactly) {
    // Each operation fails to apply for its own reason: "modify" is in lower case, "nokey" is
    // absent, "k" is only the beginning of k1, the Delete has no tab_key, and the last two bring
    // no tab to insert. They are passed over silently, without a report.
    merge("(a=1)",
          "<r a=\"1\"><modify tab_key=\"k1\"><tab key=\"x\"/></modify>"
          "<Modify tab_key=\"nokey\"><tab key=\"y\"/></Modify>"
          "<Modify tab_key=\"k\"><tab key=\"z\"/></Modify>"
          "<Delete/><Modify tab_key=\"k3\"/><AddAfter tab_key=\"k3\"/></r>");
    EXPECT_EQ("k1 k3", tabKeys(m_szStyle));
    EXPECT_EQ(0, reports(m_strOut));
}

TEST_F(StyleMergeTest, ModifyReplacesOnlyTheFirstTabWithTheKey) {
    // The operation offers two tabs, but only its first is used: "new" takes the place of the
    // first k1 and "no" is dropped. The second k1 stays, which n="2" confirms.
    merge("(a=1)",
          "<r a=\"1\"><Modify tab_key=\"k1\"><tab key=\"new\"><i id=\"1\"/></tab><tab key=\"no\"/>"
          "</Modify></r>",
          "<page><tab key=\"k1\" n=\"1\"/><tab key=\"k1\" n=\"2\"/></page>");
    EXPECT_EQ("new k1", tabKeys(m_szStyle));
    // The replacement is a deep copy: the item inside the new tab comes along.
    EXPECT_NE(nullptr, std::strstr(m_szStyle, "<i id=\"1\" />"));
    EXPECT_NE(nullptr, std::strstr(m_szStyle, "n=\"2\""));
}

TEST_F(StyleMergeTest, FixtureDocumentsMergeIntoTheMergedFile) {
    const std::string strStyle = sandbox::dataFile("style/merge_style.xml");
    const std::string strDiv = sandbox::dataFile("style/merge_diversity.xml");
    merge("(lensId=4)(isInfrared=0)", strDiv.c_str(), strStyle.c_str());
    EXPECT_EQ("k1 k2 k3", tabKeys(m_szStyle));
    EXPECT_NE(nullptr, std::strstr(m_szStyle, "lens=\"motor\""));
    // The file and the returned text are compared as whole strings, so they must agree in
    // indentation and line ends too.
    EXPECT_EQ(sandbox::readFile(kMergedFile), m_szStyle);
    EXPECT_EQ(0, reports(m_strOut));
}

TEST_F(StyleMergeTest, UnparsableDiversityLeavesTheStyleAsPrinted) {
    merge("(a=1)", "<!-- <r a=\"1\"><Delete tab_key=\"k1\"/></r>");
    // The comment is never closed and swallows the whole rule. One report is for the failed load
    // and one for the root element that is then missing.
    EXPECT_EQ(2, reports(m_strOut));
    EXPECT_TRUE(
        reported(m_strOut, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
    EXPECT_TRUE(reported(m_strOut, "NULL != (node_first = doc_style_div.RootElement())"));
    // The style is parsed and printed again even though no rule applies, so the single input line
    // comes back indented and with a final line end.
    EXPECT_EQ("<page>\n    <tab key=\"k1\" />\n    <tab key=\"k3\" />\n</page>\n",
              std::string(m_szStyle));
    EXPECT_EQ(sandbox::readFile(kMergedFile), m_szStyle);

    // What the XML library kept of a broken document takes no part: the base style stands alone.
    merge("(a=1)", "<r a=\"1\"><Delete tab_key=\"k1\"/>");
    EXPECT_TRUE(
        reported(m_strOut, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
    EXPECT_EQ("k1 k3", tabKeys(m_szStyle));
}

// Of a truncated diversity document TinyXML keeps what it read up to the cut: rules whose
// operations are whole, and a new tab cut short. Applied, they would replace a tab by a part of
// the new one, or delete every tab before the rule that would have restored them. The guarded
// loader refuses the document, so none of it applies: the base style stands alone, and the
// report says so.
TEST_F(StyleMergeTest, RefusedDiversityIsNotApplied) {
    // The cuts fall in the name of the new tab, in the value of an item inside it, and at the
    // start of a third rule after two complete Delete rules.
    const char* const kCases[] = {
        "<r a=\"1\"><Modify tab_key=\"k1\"><tab",
        "<r a=\"1\"><Modify tab_key=\"k1\"><tab key=\"x\"><i id=\"34\" value=\"5",
        "<r a=\"1\"><Delete tab_key=\"k3\"/></r><r a=\"1\"><Delete tab_key=\"k1\"/></r><r",
    };
    for (const char* szDiversity : kCases) {
        // Adds the diversity text to any failure below, which would otherwise not tell which of
        // the three it belongs to.
        SCOPED_TRACE(szDiversity);
        merge("(a=1)", szDiversity);
        EXPECT_EQ("k1 k3", tabKeys(m_szStyle));
        EXPECT_EQ("<page>\n    <tab key=\"k1\" />\n    <tab key=\"k3\" />\n</page>\n",
                  std::string(m_szStyle));
        EXPECT_EQ(sandbox::readFile(kMergedFile), m_szStyle);
        // The count covers the failed load and the missing root. The coloured notice checked below
        // is printed in addition and is not one of the two.
        EXPECT_EQ(2, reports(m_strOut)) << m_strOut;
        EXPECT_TRUE(
            reported(m_strOut, "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"));
        EXPECT_NE(std::string::npos,
                  m_strOut.find("\033[31mthe StyleDiversity document is refused, the base style "
                                "stands alone\n\033[0m"))
            << m_strOut;
        EXPECT_TRUE(reported(m_strOut, "NULL != (node_first = doc_style_div.RootElement())"));
    }
}

TEST_F(StyleMergeTest, SelectedRuleWithoutOperationsIsReported) {
    // The first rule matches but has no child element. That costs one report and does not end the
    // merge: the next rule still deletes k3.
    merge("(a=1)", "<r a=\"1\"/><r a=\"1\"><Delete tab_key=\"k3\"/></r>");
    EXPECT_EQ(1, reports(m_strOut));
    EXPECT_TRUE(reported(m_strOut, "NULL != (node_second = node_first->FirstChildElement())"));
    EXPECT_EQ("k1", tabKeys(m_szStyle));
}

TEST_F(StyleMergeTest, EmptyStyleReportsEveryOperationAndGivesAnEmptyText) {
    merge("(a=1)", "<r a=\"1\"><Delete tab_key=\"k1\"/><Delete tab_key=\"k3\"/></r>", "");
    EXPECT_TRUE(reported(m_strOut, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"));
    // The four reports are one for the load of the empty style, one for each of the two Delete
    // operations that find no tab, and one for the empty merged text.
    EXPECT_EQ(4, reports(m_strOut));
    EXPECT_TRUE(
        reported(m_strOut, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"));
    EXPECT_TRUE(reported(m_strOut, "loadFromFile(filename, *ui_style, file_len) > 0"));
    // The result is an empty string and not a null pointer, so a caller can go on using it as
    // text.
    ASSERT_NE(nullptr, m_szStyle);
    EXPECT_STREQ("", m_szStyle);
}

TEST_F(StyleMergeTest, PlantedLinkInTmpIsReplacedNotFollowed) {
    ASSERT_TRUE(sandbox::writeFile("/victim", "keep"));
    // symlink() works on real paths, so both names go through sandbox::path() here.
    ASSERT_EQ(0, symlink(sandbox::path("/victim").c_str(), sandbox::path(kMergedFile).c_str()));
    merge("(a=1)", "<r a=\"1\"><Delete tab_key=\"k1\"/></r>");
    EXPECT_EQ("keep", sandbox::readFile("/victim"));
    struct stat st;
    // lstat looks at the name itself. stat would follow a link to the regular file /victim, and
    // the check would pass with the link still in place.
    ASSERT_EQ(0, lstat(sandbox::path(kMergedFile).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("k3", tabKeys(m_szStyle));
}

TEST_F(StyleMergeTest, UnwritableMergedFileKeepsTheMergedText) {
    // Something that is not ours sits at the name: the text is what we would have written.
    ASSERT_TRUE(sandbox::makeDirs(kMergedFile));
    ASSERT_TRUE(sandbox::writeFile(std::string(kMergedFile) + "/x", "foreign"));
    merge("(a=1)", "<r a=\"1\"><Delete tab_key=\"k1\"/></r>");
    EXPECT_EQ("k3", tabKeys(m_szStyle));
}

TEST_F(StyleMergeTest, UpdateStyleTabWithoutDocumentOrTabsReports) {
    testing::internal::CaptureStdout();
    // Without a document, and below with a root that has no children, the call does nothing and
    // returns 0. Each case leaves one report, which gives the two counted at the end.
    EXPECT_EQ(0, updateStyleTab(nullptr, "Delete", "k1", nullptr));
    TiXmlDocument doc;
    ASSERT_TRUE(LoadMem(doc, "<page/>", TIXML_ENCODING_UTF8));
    EXPECT_EQ(0, updateStyleTab(&doc, "Delete", "k1", nullptr));
    EXPECT_EQ(2, reports(testing::internal::GetCapturedStdout()));
}

TEST_F(StyleMergeTest, DebugLinesNameTheSelectors) {
    // The sign file has to be in place before the merge, which prints its debug lines according to
    // it.
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "6\n0\n"));
    // The detail text has no field b, so the value printed for it in nVal() is empty. The rule is
    // still selected through its second attribute.
    merge("(a=1)", "<r b=\"2\" a=\"1\"><Delete tab_key=\"k1\"/></r>");
    EXPECT_NE(std::string::npos, m_strOut.find("modi_attr->Name()(b), modi_attr->Value()(2)\n"));
    EXPECT_NE(std::string::npos,
              m_strOut.find("modi_attr->Name()(b), modi_attr->Value()(2) nVal()\n"));
    // Examined, selected, and before and after the one operation.
    int n = 0;
    // The search goes on one character behind the last hit, so each occurrence is counted once and
    // the loop ends when none is left.
    for (size_t pos = m_strOut.find("modi_attr->Name()(a), modi_attr->Value()(1)\n");
         pos != std::string::npos;
         pos = m_strOut.find("modi_attr->Name()(a), modi_attr->Value()(1)\n", pos + 1)) {
        ++n;
    }
    EXPECT_EQ(4, n);
    EXPECT_NE(std::string::npos, m_strOut.find("[sensor dbg] file:StyleMerge.cpp fun:mergeStyle "));
    // Debug lines about the selectors carry mergeStyle as their function name, and none may name
    // selects.
    EXPECT_EQ(std::string::npos, m_strOut.find("fun:selects"));
}

// The merged text is the channel's style; the merged file is only written, never read back
// (a file in the shared /tmp may have been changed or replaced by then).
TEST_F(StyleMergeTest, MergedFileIsWrittenButNotReadBack) {
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "6\n0\n"));
    merge("(a=1)", "<r a=\"1\"><Delete tab_key=\"k1\"/></r>");
    EXPECT_EQ(std::string::npos, m_strOut.find("open file:/tmp/merge_style_ch1.xml")) << m_strOut;
    EXPECT_EQ("k3", tabKeys(m_szStyle));
    EXPECT_EQ(std::string(m_szStyle), sandbox::readFile(kMergedFile));
}

TEST_F(StyleMergeTest, MergedDocumentIsShownAsOneInfoLineAboveLevelSix) {
    const char* szDiv = "<r a=\"1\"><Delete tab_key=\"k1\"/></r>";
    // The printed document already ends with a line end and the info line adds one more, hence the
    // two at the end. The last check compares the merged text plus one line end with this.
    const std::string strLine = "<page>\n    <tab key=\"k3\" />\n</page>\n\n";
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "6\n0\n"));
    merge("(a=1)", szDiv);
    EXPECT_EQ(std::string::npos, m_strOut.find("[sensor info]"));
    // The new level takes effect at the next merge in the same process, so the level is not fixed
    // at the first use.
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "7\n0\n"));
    merge("(a=1)", szDiv);
    const size_t nInfo = m_strOut.find("[sensor info]");
    ASSERT_NE(std::string::npos, nInfo);
    // The search starts at the info tag and includes the colour reset, so the whole document must
    // lie inside one coloured line after that tag.
    EXPECT_NE(std::string::npos, m_strOut.find(strLine + "\033[0m", nInfo));
    EXPECT_EQ(std::string(m_szStyle) + "\n", strLine);
}

TEST(DetailFieldToStrTest, CopiesTheValueBetweenEqualsAndParenthesis) {
    // The name is searched as plain text, so lensId is found inside xlensId and gives 7. The value
    // starts after the next '=', even one in a later field: "(lensId)(a=5)" gives 5. A missing
    // name, '=' or ')' gives -1, while "(lensId=)" succeeds with an empty value.
    struct Case {
        const char* detail;
        const char* name;
        int result;
        const char* value;
    } cases[] = {
        {"(lensId=3)(isInfrared=1)", "isInfrared", 0, "1"},
        {"(xlensId=7)(lensId=3)", "lensId", 0, "7"},
        {"(lensId)(a=5)", "lensId", 0, "5"},
        {"(lensId=3", "lensId", -1, ""},
        {"(lensId", "lensId", -1, ""},
        {"(a=1)", "lensId", -1, ""},
        {"(lensId=)", "lensId", 0, ""},
        {"(lensId=0123456789abc)", "lensId", 0, "012345678"},
    };
    for (const Case& c : cases) {
        // Ten bytes hold nine characters and the terminator, so the 13 characters of the last case
        // are cut to 012345678 and the call still returns 0.
        char nVal[10];
        // Cleared for each case, so the failing ones can expect an empty string and do not see the
        // value of the case before.
        std::memset(nVal, 0, sizeof(nVal));
        EXPECT_EQ(c.result, getDetailFieldToStr(c.detail, c.name, nVal)) << c.detail;
        EXPECT_STREQ(c.value, nVal) << c.detail;
    }
}

}  // namespace
