// The text interface: id lists accepted and refused, pair texts applied, keys answered one by one,
// and the whole current scheme answered from flash or from memory.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "ControllerTestSupport.h"
#include "Reports.h"
#include "TextTestSupport.h"
#include "ia_ioctrl.h"

namespace {

// The report checks below search captured output for these texts. kSource goes with the refused id
// list into the refusal check, and kStyleCond is the literal text of a condition in the
// controller, so rewording that condition means changing the constant too.
const char kSource[] = "src/controller/SensorText.cpp";
const char kStyleFile[] = "/tmp/merge_style_ch1.xml";
const char kScheme0File[] = "/mnt/mtd/code/config_file/sensor1_0.cfg";
const char kStyleCond[] = "objStyleXmlDoc.LoadFile(filename, TIXML_ENCODING_UTF8)";

// The order matters: tests reach into the set by position, index 5 being the brightness (50) and
// index 8 the maximum shutter (3). It also fixes the order of the pairs in the expected answers,
// so a new record belongs at the end.
std::vector<KeyVal> textFactorySet() {
    return {{KEY_SCHEME_MODE, 0},      {KEY_SCHEME_START_HOUR, 8}, {KEY_SCHEME_START_MIN, 0},
            {KEY_SCHEME_END_HOUR, 18}, {KEY_SCHEME_END_MIN, 0},    {KEY_BRIGHTNESS, 50},
            {KEY_SATURATION, 60},      {KEY_CONTRAST, 70},         {KEY_MAX_SHUTTER, 3},
            {KEY_FIX_SHUTTER, 2}};
}

// The pair text of records.
std::string pairsOf(const std::vector<KeyVal>& p_vecRecords) {
    std::string strText;
    for (const KeyVal& stRecord : p_vecRecords) {
        // Pairs follow each other without a separator, so the records 34=50 and 2337=60 give
        // "(34,50)(2337,60)". No records give an empty text.
        strText += "(" + std::to_string(static_cast<int>(stRecord.key)) + "," +
                   std::to_string(static_cast<int>(stRecord.value)) + ")";
    }
    return strText;
}

// A merged style whose maximum-shutter item has this "value" (none: no such item).
std::string styleWithShutter(const char* p_szValue) {
    // Id 49 is the maximum shutter. With null the item carries id 50 instead, so the style stays
    // well formed and differs only in lacking the item looked for.
    std::string strItem = p_szValue ? std::string("<item id=\"49\" value=\"") + p_szValue + "\"/>"
                                    : std::string("<item id=\"50\" value=\"3\"/>");
    return "<page><tab key=\"exposure\"><item id=\"34\" value=\"50\"/>" + strItem + "</tab></page>";
}

// A parameter file: the records' memory image.
bool writeSchemeFile(const char* p_szFile, const std::vector<KeyVal>& p_vecRecords) {
    // The bytes are written as they lie in memory, without header or checksum, so the file length
    // is the record count times sizeof(KeyVal). A test makes a truncated file simply by passing
    // one record fewer.
    return sandbox::writeFile(p_szFile,
                              std::string(reinterpret_cast<const char*>(p_vecRecords.data()),
                                          p_vecRecords.size() * sizeof(KeyVal)));
}

// The scheme file's records: the factory set with other values.
std::vector<KeyVal> flashRecords() {
    std::vector<KeyVal> vec = textFactorySet();
    // The shift makes each value differ from the one in memory, for example brightness 150 against
    // 50, so an answer shows which source it came from.
    for (KeyVal& stRecord : vec)
        stRecord.value += 100;
    return vec;
}

// A sensor whose maximum shutter allows 1, 2, 4 and 8.
ispsim::SensorModel shutterModel() {
    ispsim::SensorModel model;
    // Two things are needed for a correction: the key listed here as dynamic and a range stored
    // for it below.
    model.dynamicCmds = {KEY_MAX_SHUTTER};
    ispsim::Range range;
    range.defaultValue = 8;
    // The cached 3 lies exactly between 2 and 4, which exercises the tie. The default of 8 is
    // neither neighbour, so falling back to the default could not pass for a correction.
    range.items = {1, 2, 4, 8};
    range.minValue = 1;
    range.maxValue = 8;
    model.ranges[KEY_MAX_SHUTTER] = range;
    return model;
}

// Whether another thread finds the lock taken.
bool heldElsewhere(QXMutex& p_objMutex) {
    // A plain bool is enough, because it is read only after join(), which orders the other
    // thread's write before the read.
    bool bHeld = false;
    std::thread objOther([&] {
        // The try has to come from a second thread, since the calling thread may itself own the
        // lock. It must not block either: the caller waits in join(), possibly holding the lock,
        // and a blocking attempt would deadlock.
        if (p_objMutex.TryLock(__FILE__, __LINE__)) {
            // A successful try is undone at once, so the probe leaves the lock as it found it.
            p_objMutex.Unlock(__FILE__, __LINE__);
        } else {
            bHeld = true;
        }
    });
    objOther.join();
    return bHeld;
}

class TextTest : public ControllerTest {
protected:
    // The expected answers are built from the same set as the cached schemes, so both change
    // together.
    std::vector<KeyVal> factorySet() const override { return textFactorySet(); }

    void setKeyToCache(u32 p_nKey, u32 p_nVal) {
        // A negative result is the failure. ASSERT leaves only this helper, so the calling test
        // carries on after it.
        ASSERT_LE(0, ctrl->setKeyValToCache(0, p_nKey, p_nVal, false));
    }
    // Records, for every ISP call, whether the controller lock was held meanwhile.
    void watchLock() {
        // The hook keeps raw pointers to the controller's mutex and to the vector of this fixture.
        // A test that calls this must clear the hook before either goes away.
        QXMutex* pMutex = &Access::mutex(*ctrl);
        std::vector<bool>* pHeld = &lockHeld;
        ispsim::setCallHook(
            [pMutex, pHeld](const ispsim::Call&) { pHeld->push_back(heldElsewhere(*pMutex)); });
    }
    // One entry for each ISP call made while the hook is set, in call order, so its length also
    // tells how many calls there were.
    std::vector<bool> lockHeld;

    // getParameters with the captured output.
    bool ask(const std::string& p_strIds, std::string& p_strOut, std::string& p_strPrinted) {
        // GoogleTest allows one stdout capture at a time, so this helper and askAll must not be
        // called while a test is capturing.
        testing::internal::CaptureStdout();
        const bool bOk = ctrl->getParameters(p_strIds, p_strOut);
        p_strPrinted = testing::internal::GetCapturedStdout();
        return bOk;
    }
    // getAllParameters with the captured output.
    std::string askAll(std::string& p_strPrinted, const std::string& p_strBefore = "") {
        // The text passed in lets a test tell appending from replacing, and an answer of nothing
        // from a cleared text.
        std::string strOut = p_strBefore;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ctrl->getAllParameters(strOut));
        p_strPrinted = testing::internal::GetCapturedStdout();
        return strOut;
    }
    std::vector<KeyVal> scheme(u32 p_nScheme) {
        // The records are copied out, so the result is a snapshot that later corrections in memory
        // do not alter.
        const KeyVal* p = Access::slot(*ctrl, p_nScheme);
        return std::vector<KeyVal>(p, p + Access::keyValSum(*ctrl));
    }
};

// ---- Id lists ---------------------------------------------------------------------------------

struct IdListCase {
    const char* text;
    bool accepted;
    // The items expected to be added, with their spaces kept; empty for a refused text.
    std::vector<std::string> items;
};

// The text must start with "(", its first ")" must be its last character, and something must stand
// between them. So "(3)4)" is refused, while "((34)" passes with the item "(34". Items are not
// checked for being numbers, and an empty one counts: "(34,)" gives "34" and "".
TEST(IdList, AcceptsOneParenthesisedCommaList) {
    const IdListCase cases[] = {
        {"(34,35,36)", true, {"34", "35", "36"}},
        {"(34)", true, {"34"}},
        {"(,)", true, {"", ""}},
        {"(34,)", true, {"34", ""}},
        {"( 34, x)", true, {" 34", " x"}},
        {"((34)", true, {"(34"}},
        {"", false, {}},
        {"34,35", false, {}},
        {"()", false, {}},
        {"(34,35", false, {}},
        {"(34))", false, {}},
        {"(34)x", false, {}},
        {"x(34)", false, {}},
        {")(", false, {}},
        {"(", false, {}},
        {"(3)4)", false, {}},
    };
    ISensorController c;
    for (const IdListCase& tc : cases) {
        // The entry already present shows that items are appended, and that a refused text leaves
        // the list as it was.
        std::vector<std::string> vecIds = {"before"};
        EXPECT_EQ(tc.accepted, c.parseSensorParameter(tc.text, vecIds)) << tc.text;
        std::vector<std::string> vecExpected = {"before"};
        vecExpected.insert(vecExpected.end(), tc.items.begin(), tc.items.end());
        EXPECT_EQ(vecExpected, vecIds) << tc.text;
    }
}

// ---- getParameters ----------------------------------------------------------------------------

TEST_F(TextTest, RefusedIdListPrintsTheRefusalLineOnly) {
    for (const char* szIds : {"34,35", "()", "(34,35", "(34))", "", "x(34)"}) {
        std::string strOut = "kept";
        std::string strPrinted;
        EXPECT_FALSE(ask(szIds, strOut, strPrinted)) << szIds;
        EXPECT_EQ("kept", strOut) << szIds;
        // The whole captured output is compared, so an answer line printed as well would fail the
        // check.
        EXPECT_TRUE(isRefusalLine(strPrinted, szIds, kSource));
    }
    EXPECT_TRUE(ispCalls().empty());
}

struct AnswerCase {
    const char* ids;
    const char* answer;
};

// Ids are read leniently as numbers: a leading space, a plus sign and trailing letters do no harm,
// so "( 34,+2353,49x)" asks for 34, 2353 and 49. A repeated id is answered again, and schedule
// keys such as 8001 (the start hour, 8) can be asked for too.
TEST_F(TextTest, AnswersCachedKeysInListOrder) {
    const AnswerCase cases[] = {
        {"(34,2337)", "(34,50)(2337,60)"}, {"(2337,34)", "(2337,60)(34,50)"},
        {"(34,34)", "(34,50)(34,50)"},     {"( 34,+2353,49x)", "(34,50)(2353,70)(49,3)"},
        {"(8001,50)", "(8001,8)(50,2)"},
    };
    for (const AnswerCase& tc : cases) {
        // The old text must vanish: on success getParameters replaces the output, unlike
        // getAllParameters, which appends to it.
        std::string strOut = "old";
        std::string strPrinted;
        EXPECT_TRUE(ask(tc.ids, strOut, strPrinted));
        EXPECT_EQ(tc.answer, strOut) << tc.ids;
        EXPECT_EQ(std::string("@@ out_Parameters = ") + tc.answer + " @@\n", strPrinted);
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(TextTest, UncachedKeysComeFromTheIsp) {
    ispsim::setStoredValue(0, KEY_SHARPNESS, 33);
    // A value under key 0 makes it visible that an id without digits is still asked for and not
    // skipped.
    ispsim::setStoredValue(0, 0, 9);
    std::string strOut;
    std::string strPrinted;
    // "abc" is key 0; the illumination keys answer -1 without a call.
    EXPECT_TRUE(ask("(2321,abc,160,34)", strOut, strPrinted));
    EXPECT_EQ("(2321,33)(0,9)(160,-1)(34,50)", strOut);
    // Of the four ids only 2321 and the one read as 0 reach the ISP, in list order. The cached 34
    // and the illumination key 160 add no call.
    ASSERT_EQ(2u, ispCalls().size());
    EXPECT_EQ(static_cast<uint32_t>(KEY_SHARPNESS), ispCalls()[0].cmd);
    EXPECT_EQ(0u, ispCalls()[1].cmd);
    for (const ispsim::Call& call : ispCalls()) {
        EXPECT_EQ(0, call.channel);
        EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_GET), call.opt);
    }
}

TEST_F(TextTest, UnreadableKeyIsLeftOut) {
    ispsim::injectFault(KEY_SHARPNESS, IA_CMD_OPT_GET, -4);
    std::string strOut;
    std::string strPrinted;
    EXPECT_TRUE(ask("(34,2321,2337)", strOut, strPrinted));
    // The failed key leaves no placeholder, so an answer can hold fewer pairs than the list has
    // ids. A caller has to match pairs by key, not by position.
    EXPECT_EQ("(34,50)(2337,60)", strOut);
    EXPECT_TRUE(testreports::reported(strPrinted,
                                      "QXS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)"))
        << strPrinted;
    EXPECT_NE(std::string::npos, strPrinted.find("@@ out_Parameters = (34,50)(2337,60) @@\n"));

    // Nothing readable: an empty answer, still true.
    strOut = "old";
    // True means that the list was accepted, not that any key could be read.
    EXPECT_TRUE(ask("(2321)", strOut, strPrinted));
    EXPECT_EQ("", strOut);
    EXPECT_NE(std::string::npos, strPrinted.find("@@ out_Parameters =  @@\n")) << strPrinted;
}

TEST_F(TextTest, HeldBackLensKeyAnswersThePreviousValue) {
    Access::setLockZoomFocus(*ctrl, true);
    // A marker value that must not turn up in the answers while the lens keys are held back.
    ispsim::setStoredValue(0, KEY_MZ_POSITION, 777);
    ispsim::clearJournal();
    std::string strOut;
    std::string strPrinted;
    EXPECT_TRUE(ask("(34,1568,1584,2337,1616)", strOut, strPrinted));
    // Each held-back key repeats the value answered just before it: 1568 and 1584 take the 50 of
    // key 34, and 1616 takes the 60 of key 2337.
    EXPECT_EQ("(34,50)(1568,50)(1584,50)(2337,60)(1616,60)", strOut);
    EXPECT_TRUE(ask("(1568,34)", strOut, strPrinted));
    // With nothing before it a held-back key answers 0. The 60 that ended the previous call is not
    // carried over.
    EXPECT_EQ("(1568,0)(34,50)", strOut);
    EXPECT_TRUE(ispCalls().empty());
    // Outside the lens range the ISP answers.
    ispsim::setStoredValue(0, 1632, 5);
    EXPECT_TRUE(ask("(34,1632)", strOut, strPrinted));
    EXPECT_EQ("(34,50)(1632,5)", strOut);
}

// ---- setParameters with text -----------------------------------------------------------------

TEST_F(TextTest, AppliesThePairsOfTheText) {
    testing::internal::CaptureStdout();
    // Text outside the parentheses is skipped. The pair for 2353 equals the cached 70, so with the
    // cache flag set it causes no ISP call, and only two of the three pairs are sent.
    EXPECT_EQ(0, ctrl->setParameters("x(34,51)junk(2337,61)(2353,70)", true));
    EXPECT_EQ("\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());
    EXPECT_EQ(51, ispCalls()[0].valueIn);
    EXPECT_EQ(61, ispCalls()[1].valueIn);
    EXPECT_EQ(51, cached(0, KEY_BRIGHTNESS));
    EXPECT_EQ(61, cached(0, KEY_SATURATION));

    // Without the cache flag every pair is sent and nothing stored.
    ispsim::clearJournal();
    // 51 is already cached and is sent all the same, while the 62 for 2337 reaches the ISP but
    // leaves the cached 61 alone.
    EXPECT_EQ(0, ctrl->setParameters("(34,51)(2337,62)", false));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());
    EXPECT_EQ(61, cached(0, KEY_SATURATION));
}

TEST_F(TextTest, TextWithoutPairsAppliesNothing) {
    for (const char* szText : {"", "nothing", "(", "34,50", "(34,50"}) {
        testing::internal::CaptureStdout();
        // A result of 0 does not prove that anything was applied. A pair needs both parentheses,
        // so "34,50" and "(34,50" count as no pair.
        EXPECT_EQ(0, ctrl->setParameters(szText, true)) << szText;
        EXPECT_EQ("\n", testing::internal::GetCapturedStdout());
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(TextTest, FailedPairStopsTheText) {
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    // The result is the negated key of the pair that failed, here -2337, which tells the caller
    // where the text stopped.
    EXPECT_EQ(-static_cast<int>(KEY_SATURATION),
              ctrl->setParameters("(34,51)(2337,61)(2353,71)", true));
    EXPECT_EQ((std::vector<uint32_t>{KEY_BRIGHTNESS, KEY_SATURATION}), ispSetCmds());
    // There is no rollback: the pair before the failure stays applied and cached. The failed value
    // is not cached, and the pair after it is never tried.
    EXPECT_EQ(51, cached(0, KEY_BRIGHTNESS));
    EXPECT_EQ(60, cached(0, KEY_SATURATION));
    EXPECT_EQ(70, cached(0, KEY_CONTRAST));
}

TEST_F(TextTest, PairsBeyondTheSchemeSizeAreDroppedAndReported) {
    const u32 nSum = Access::keyValSum(*ctrl);
    std::string strText;
    size_t nFirstDropped = 0;
    // The limit is the number of records in a scheme, counted in pairs and not in distinct keys.
    // The values differ from pair to pair, so none is skipped as already cached and the sent
    // values show exactly which pairs got through.
    for (u32 i = 1; i <= nSum + 2; ++i) {
        // The offset is zero-based and points at the opening parenthesis. With ten records it is
        // 61: nine pairs of six characters such as "(34,1)", then the seven of "(34,10)".
        if (nSum + 1 == i)
            nFirstDropped = strText.size();
        strText += "(34," + std::to_string(i) + ")";
    }
    testing::internal::CaptureStdout();
    // Dropping pairs is not a failure: the result stays 0 and only the printed line tells of it.
    EXPECT_EQ(0, ctrl->setParameters(strText, true));
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<int32_t> vecSent;
    for (const ispsim::Call& call : ispCalls())
        vecSent.push_back(call.valueIn);
    std::vector<int32_t> vecExpected;
    for (u32 i = 1; i <= nSum; ++i)
        vecExpected.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(vecExpected, vecSent);
    EXPECT_EQ(static_cast<int>(nSum), cached(0, KEY_BRIGHTNESS));
    EXPECT_NE(std::string::npos,
              out.find("more than " + std::to_string(nSum) + " pairs in the text, the pair at " +
                       std::to_string(nFirstDropped) + " and later ones are dropped\n"))
        << out;
}

TEST_F(TextTest, TextIsTracedAtDebugLevelSix) {
    setDebugLevel(6);
    testing::internal::CaptureStdout();
    // The pair equals the cached value, so the trace does not depend on anything being sent. The
    // doubled parentheses in the expected line are the text's own inside those of the trace.
    EXPECT_EQ(0, ctrl->setParameters("(34,50)", true));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("p_Parameters1111111111((34,50))\n")) << out;
}

TEST_F(TextTest, TextIsAppliedUnderTheLock) {
    watchLock();
    // Both values differ from the cached ones. Equal values would cause no ISP call, and the lock
    // would go unobserved.
    EXPECT_EQ(0, ctrl->setParameters("(34,51)(2337,61)", true));
    ispsim::setCallHook(nullptr);
    EXPECT_EQ((std::vector<bool>{true, true}), lockHeld);
}

// ---- getAllParameters -------------------------------------------------------------------------

// With the style's own shutter list in force the answer is the current scheme's file; else the
// scheme in memory, corrected.
struct AllCase {
    const char* name;
    const char* value;  // the style's maximum-shutter "value"; null: no such item
    bool fromFlash;
};

// The border lies between 199 and 200: from 200 up, or without the item, the file answers, and
// below that the memory does. The value has to be compared as signed, since -5 taken as unsigned
// would be huge and would pick the file.
TEST_F(TextTest, AnswerComesFromFlashOrFromMemoryByTheStyle) {
    const AllCase cases[] = {
        {"OwnList201", "201", true}, {"OwnList200", "200", true}, {"NoItem", nullptr, true},
        {"Below199", "199", false},  {"Value18", "18", false},    {"Negative", "-5", false},
    };
    ispsim::setModel(shutterModel());
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    for (const AllCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The same controller serves all cases, so this also shows that the style is read anew for
        // each answer.
        ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter(tc.value)));
        // A memory case leaves the corrected 2 behind, so the 3 is put back before each round.
        setKeyToCache(KEY_MAX_SHUTTER, 3);
        ispsim::clearJournal();
        std::string strPrinted;
        const std::string strAnswer = askAll(strPrinted);
        EXPECT_EQ("", strPrinted);
        if (tc.fromFlash) {
            EXPECT_EQ(pairsOf(flashRecords()), strAnswer);
            // The file's records are answered as stored. Its shutter of 103 lies outside the
            // allowed values and is still not corrected, and the scheme in memory stays as it was.
            EXPECT_TRUE(ispCalls().empty());
            EXPECT_EQ(3, cached(0, KEY_MAX_SHUTTER));
        } else {
            // 3 is corrected to the nearest allowed value (2 on a tie), and stays so in memory.
            std::vector<KeyVal> vecExpected = textFactorySet();
            vecExpected[8].value = 2;
            EXPECT_EQ(pairsOf(vecExpected), strAnswer);
            EXPECT_EQ(vecExpected.size(), scheme(0).size());
            EXPECT_EQ(2, cached(0, KEY_MAX_SHUTTER));
            // The controller first asks which commands are dynamic, then has the one listed key
            // corrected. The other records cost no call.
            ASSERT_EQ(2u, ispCalls().size());
            EXPECT_EQ(static_cast<uint32_t>(IA_CMD_DYNAMIC_PARAMS_CMDS_GET), ispCalls()[0].cmd);
            EXPECT_EQ(static_cast<uint32_t>(KEY_MAX_SHUTTER), ispCalls()[1].cmd);
            EXPECT_EQ(static_cast<uint32_t>(IA_CMD_OPT_CORRECT_PARAM), ispCalls()[1].opt);
        }
    }
}

TEST_F(TextTest, AnswerIsAppendedToTheText) {
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("18")));
    std::string strPrinted;
    // No shutter model is set here, so the 3 is answered uncorrected. No scheme file exists yet
    // either, which the memory path does not mind.
    EXPECT_EQ("X" + pairsOf(textFactorySet()), askAll(strPrinted, "X"));
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("201")));
    EXPECT_EQ("X" + pairsOf(flashRecords()), askAll(strPrinted, "X"));
}

// A style file that cannot be read or parsed is reported once; the answer then comes from flash.
TEST_F(TextTest, UnreadableStyleIsReportedAndTheFileAnswers) {
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    // This style would select the memory. If a link to it were followed, the brightness would come
    // back as 50 instead of the file's 150.
    ASSERT_TRUE(sandbox::writeFile("/tmp/real_style.xml", styleWithShutter("18")));
    const std::string strFifo = "/tmp/fifo_style.xml";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a wrong open would hang the test.
    ASSERT_EQ(0, mkfifo(sandbox::path(strFifo).c_str(), 0600));

    struct Unreadable {
        const char* name;
        // Puts the bad style in place and returns whether that worked, so a failed setup is not
        // mistaken for a result.
        std::function<bool()> make;
    };
    const std::string strStyle = sandbox::path(kStyleFile);
    const Unreadable cases[] = {
        {"Missing", [] { return true; }},
        {"NotXml", [] { return sandbox::writeFile(kStyleFile, "<page><tab>"); }},
        {"Empty", [] { return sandbox::writeFile(kStyleFile, ""); }},
        // /tmp is shared: a link is not followed, a FIFO not waited for.
        {"Link",
         [&] {
             return 0 == symlink(sandbox::path("/tmp/real_style.xml").c_str(), strStyle.c_str());
         }},
        {"Fifo", [&] { return 0 == symlink(sandbox::path(strFifo).c_str(), strStyle.c_str()); }},
        {"Folder", [&] { return 0 == mkdir(strStyle.c_str(), 0700); }},
    };
    for (const Unreadable& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The previous case may have left a file, a link or a folder. unlink does not remove a
        // folder and rmdir removes nothing else, so both are called and their results ignored. The
        // "Missing" case relies on this alone.
        unlink(strStyle.c_str());
        rmdir(strStyle.c_str());
        ASSERT_TRUE(tc.make());
        std::string strPrinted;
        EXPECT_EQ(pairsOf(flashRecords()), askAll(strPrinted));
        EXPECT_EQ(1, testreports::reports(strPrinted)) << strPrinted;
        EXPECT_TRUE(testreports::reported(strPrinted, kStyleCond)) << strPrinted;
    }
    // The FIFO itself in the style file's place is not waited for either.
    unlink(strStyle.c_str());
    rmdir(strStyle.c_str());
    // The "Fifo" case above goes through a link, so refusing links would be enough to pass it.
    // Here the path itself is the FIFO, which needs a check of its own.
    ASSERT_EQ(0, mkfifo(strStyle.c_str(), 0600));
    std::string strPrinted;
    EXPECT_EQ(pairsOf(flashRecords()), askAll(strPrinted));
    EXPECT_TRUE(testreports::reported(strPrinted, kStyleCond)) << strPrinted;
}

TEST_F(TextTest, FactorySetCurrentAnswersNothingFromFlash) {
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("201")));
    // User schemes have the indices below schemeSum, and the factory set sits right at schemeSum.
    // It has no scheme file to answer from, so the text stays as it was and nothing is reported.
    Access::makeCurrent(*ctrl, static_cast<int>(Access::schemeSum(*ctrl)));
    std::string strPrinted;
    EXPECT_EQ("kept", askAll(strPrinted, "kept"));
    EXPECT_EQ("", strPrinted);
}

// A scheme file that cannot be read whole gives an empty answer, never the records an earlier
// read left in the scratch array.
TEST_F(TextTest, UnreadableSchemeFileAnswersNothing) {
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("201")));
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    std::string strPrinted;
    // This successful read comes first on purpose: it fills the scratch array with records that
    // the failing reads below must not return.
    ASSERT_EQ(pairsOf(flashRecords()), askAll(strPrinted));

    std::vector<KeyVal> vecShort = flashRecords();
    // One record short, the file still holds nine intact ones. They are not answered in part,
    // because the size must match the whole scheme.
    vecShort.pop_back();
    ASSERT_TRUE(writeSchemeFile(kScheme0File, vecShort));
    EXPECT_EQ("", askAll(strPrinted));
    EXPECT_TRUE(testreports::reported(strPrinted, "nSize == sizeof(KeyVal)*p_nKeyValNum"))
        << strPrinted;

    ASSERT_EQ(0, unlink(sandbox::path(kScheme0File).c_str()));
    // A missing file fails at the open, with a report different from that of a short file, and the
    // caller's text is again left alone.
    EXPECT_EQ("kept", askAll(strPrinted, "kept"));
    EXPECT_TRUE(testreports::reported(strPrinted, "file.open(file_name)")) << strPrinted;
}

TEST_F(TextTest, AnswerReadsTheCurrentSchemesFile) {
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("201")));
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    std::vector<KeyVal> vecScheme2 = textFactorySet();
    // Brightness 2 occurs neither in memory (50) nor in the file of scheme 0 (150), so the answer
    // can only come from the file of scheme 2.
    vecScheme2[5].value = 2;
    ASSERT_TRUE(writeSchemeFile("/mnt/mtd/code/config_file/sensor1_2.cfg", vecScheme2));
    Access::makeCurrent(*ctrl, 2);
    std::string strPrinted;
    EXPECT_EQ(pairsOf(vecScheme2), askAll(strPrinted));
}

TEST_F(TextTest, AnswerIsBuiltUnderTheLock) {
    // The style picks the memory path because the file path makes no ISP call, and the lock is
    // observed only during such calls. The two entries expected below are the query for dynamic
    // commands and the correction.
    ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter("18")));
    ispsim::setModel(shutterModel());
    watchLock();
    std::string strPrinted;
    askAll(strPrinted);
    ispsim::setCallHook(nullptr);
    EXPECT_EQ((std::vector<bool>{true, true}), lockHeld);
}

// Before the first scheme is applied no scheme is current: an empty answer on either path, and
// nothing is corrected.
TEST(TextNoScheme, AnswersNothing) {
    ispsim::reset();
    ISensorController c;
    c.setChannelID(1);
    // The schemes are filled but none is made current, which is the state under test.
    Access::setUpSchemes(c, 4, textFactorySet());
    ispsim::setModel(shutterModel());
    // A valid file for scheme 0 is there on purpose: having no current scheme must not be taken
    // for scheme 0.
    ASSERT_TRUE(writeSchemeFile(kScheme0File, flashRecords()));
    // 18 leads to the memory path and 201 to the file path, so both are tried without a current
    // scheme.
    for (const char* szValue : {"18", "201"}) {
        ASSERT_TRUE(sandbox::writeFile(kStyleFile, styleWithShutter(szValue)));
        std::string strOut = "kept";
        testing::internal::CaptureStdout();
        EXPECT_TRUE(c.getAllParameters(strOut));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ("kept", strOut) << szValue;
    }
    EXPECT_TRUE(ispsim::journal().empty());
    // Storage set up through Access is released by hand, as there is no fixture to do it.
    Access::releaseStorage(c);
}

TEST(TextThermal, AnswerReadsTheThermalFiles) {
    ispsim::reset();
    // The machine description makes channel 2 a thermal one here, so the scheme file goes by the
    // sensor-thermal name instead of the sensor1_0 pattern used above.
    ASSERT_TRUE(sandbox::writeFile("/mnt/mtd/code/factory_setting/machineinfo.ini",
                                   "deviceType=14\nhardwareModel=Hi3516AV200\n"));
    ISensorController c;
    c.setChannelID(2);
    Access::setUpSchemes(c, 4, textFactorySet());
    Access::makeCurrent(c, 1);
    // The style file is chosen by channel, ch2 here, and the 201 in it sends the answer to flash.
    ASSERT_TRUE(sandbox::writeFile("/tmp/merge_style_ch2.xml", styleWithShutter("201")));
    ASSERT_TRUE(writeSchemeFile("/mnt/mtd/code/config_file/sensor-thermal1.cfg", flashRecords()));
    std::string strOut;
    EXPECT_TRUE(c.getAllParameters(strOut));
    EXPECT_EQ(pairsOf(flashRecords()), strOut);
    Access::releaseStorage(c);
}

}  // namespace
