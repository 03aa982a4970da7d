// getDnaStyle walks its page once and finds every element through an index. Whatever the style,
// the sensor and the flags, it must give what the page gave when every step walked the document
// itself through the exported tree functions: the same text, the same ISP calls and the same
// printed lines. The walking page is rebuilt here from those functions, step by step, and both
// are run on generated styles: ids met twice, items inside items of the same id, comboitems
// holding items or lacking "index", placeholders inside each other, a root with an id.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "Sandbox.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

namespace {

// The page as it was made with one walk per step.
int walkingPage(int p_channelID, const char* szStyle, std::string& p_strDnaStyle,
                bool p_bShowWDRFalg) {
    dnaCmdList dnaCmdList;
    std::memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    const bool bListed =
        QXS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                    (void*)(&dnaCmdList));
    SENSOR_ASSERT(bListed,
                  "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                  "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");
    if (!bListed)
        std::memset(&dnaCmdList, 0, sizeof(dnaCmdList));
    TiXmlDocument objStyleXmlDoc;
    SENSOR_ASSERT(LoadMem(objStyleXmlDoc, szStyle, TIXML_ENCODING_UTF8),
                  "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)");
    SENSOR_DBG("dnaCmdList.cmd_cnt(%d)\n", dnaCmdList.cmd_cnt);
    int nCmdCnt = dnaCmdList.cmd_cnt < 0 ? 0 : dnaCmdList.cmd_cnt;
    if (nCmdCnt > IA_DNA_CMD_MAX)
        nCmdCnt = IA_DNA_CMD_MAX;
    ia_dynamic_params_attr_st dnaParamList;
    std::memset(&dnaParamList, 0, sizeof(dnaParamList));
    for (int i = 0; i < nCmdCnt; ++i) {
        const int nCmd = static_cast<int>(dnaCmdList.cmd_list[i]);
        SENSOR_DBG("dnaCmdList.cmd_list[%d] = cmd(%d)\n", i, nCmd);
        const bool bRange =
            QXS_SUCCESS == ia_ioctrl_v2(p_channelID - 1, (ia_cmd_e)dnaCmdList.cmd_list[i],
                                        IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList));
        SENSOR_ASSERT(bRange,
                      "QXS_SUCCESS == ia_ioctrl_v2(p_channelID-1, "
                      "(ia_cmd_e)dnaCmdList.cmd_list[i], IA_CMD_OPT_GET_PARAM_RNAGE, "
                      "(void*)(&dnaParamList))");
        if (!bRange)
            continue;
        if (nCmd == KEY_MAX_SHUTTER || nCmd == KEY_FIX_SHUTTER ||
            nCmd == KEY_AUTO_FOCUS_NEAR_LIMIT) {
            int nVal = 0;
            getDnaValbyCmdId(objStyleXmlDoc.RootElement(), nCmd, &nVal);
            if (nVal != 100) {
                std::printf("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", i,
                            dnaParamList.items_cnt);
                int nItems = dnaParamList.items_cnt < 0 ? 0 : dnaParamList.items_cnt;
                if (nItems > IA_DNA_ITEM_MAX)
                    nItems = IA_DNA_ITEM_MAX;
                for (int j = 0; j < nItems; ++j) {
                    std::printf(" dnaParamList.item[%d] = %d nVal = %d \n", j, dnaParamList.item[j],
                                nVal);
                    if (dnaParamList.item[j] == nVal) {
                        dnaParamList.default_value = dnaParamList.item[j];
                        break;
                    }
                }
                std::fflush(stdout);
            }
            if (nVal >= 200 && nCmd == KEY_MAX_SHUTTER) {
                doCustomizeStyle(objStyleXmlDoc.RootElement(), KEY_MAX_SHUTTER, &dnaParamList);
                dnaParamList.default_value = nVal - 200;
            }
        }
        SENSOR_ASSERT(QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), nCmd, &dnaParamList),
                      "QXS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), "
                      "dnaCmdList.cmd_list[i], &dnaParamList)");
    }
    for (int nId : {static_cast<int>(KEY_EMPTY1), static_cast<int>(KEY_EMPTY2)}) {
        if (nId == KEY_EMPTY1 ? p_bShowWDRFalg : g_bShoWBeawayFalg.load()) {
            TiXmlElement* pNode = nullptr;
            getNodebyCmdId(objStyleXmlDoc.RootElement(), nId, &pNode);
            DeleteNode(objStyleXmlDoc.RootElement(), pNode);
        }
    }
    getXmlString(objStyleXmlDoc, p_strDnaStyle);
    return QXS_SUCCESS;
}

// Ids the generated styles and sensors draw from: the three with rules of their own, the two
// placeholders, a few plain ones, and 0 (the number of an id that is no number).
const int kIds[] = {49, 50, 1537, 10, 11, 34, 96, 0};

// A style of nested elements; p_nDepth levels below the root at most.
class StyleMaker {
public:
    explicit StyleMaker(unsigned p_nSeed) : m_objRandom(p_nSeed) {}

    std::string style() {
        std::string strRoot = "<style";
        if (chance(10))
            strRoot += " id=\"" + id() + "\"";
        strRoot += ">";
        const int nTabs = 1 + below(3);
        for (int t = 0; t < nTabs; ++t) {
            strRoot += "<tab key=\"t" + std::to_string(t) + "\">";
            const int nItems = 1 + below(6);
            for (int i = 0; i < nItems; ++i)
                strRoot += item(3);
            strRoot += "</tab>";
        }
        return strRoot + "</style>";
    }

private:
    int below(int p_n) { return static_cast<int>(m_objRandom() % static_cast<unsigned>(p_n)); }
    bool chance(int p_nPercent) { return below(100) < p_nPercent; }
    std::string id() {
        if (chance(5))
            return "x" + std::to_string(below(3));  // no number: 0
        return std::to_string(kIds[below(sizeof(kIds) / sizeof(kIds[0]))]);
    }

    std::string item(int p_nDepth) {
        std::string strItem = "<item id=\"" + id() + "\"";
        if (!chance(15))
            strItem += " value=\"" + std::to_string(chance(20) ? 200 + below(4) : below(5)) + "\"";
        strItem += ">";
        const int nChildren = below(5);
        for (int c = 0; c < nChildren; ++c) {
            if (p_nDepth > 0 && chance(15)) {
                strItem += item(p_nDepth - 1);  // an item inside an item
                continue;
            }
            strItem += "<comboitem";
            if (!chance(5))
                strItem += " index=\"" + std::to_string(below(5)) + "\"";
            if (p_nDepth > 0 && chance(10)) {
                strItem += ">" + item(p_nDepth - 1) + "</comboitem>";  // an item to be removed
            } else {
                strItem += "/>";
            }
        }
        return strItem + "</item>";
    }

    std::mt19937 m_objRandom;
};

// A sensor listing some of the ids, each with some allowed values; now and then a failing range
// query or a list that is not a list.
void makeSensor(unsigned p_nSeed) {
    std::mt19937 objRandom(p_nSeed);
    auto below = [&objRandom](int n) {
        return static_cast<int>(objRandom() % static_cast<unsigned>(n));
    };
    ispsim::reset();
    ispsim::SensorModel stModel;
    const int nCmds = below(6);
    for (int i = 0; i < nCmds; ++i) {
        const uint32_t nCmd = static_cast<uint32_t>(kIds[below(sizeof(kIds) / sizeof(kIds[0]))]);
        stModel.dynamicCmds.push_back(nCmd);
        ispsim::Range stRange;
        stRange.defaultValue = below(5);
        for (int v = 0; v < 5; ++v) {
            if (below(2))
                stRange.items.push_back(v);
        }
        stModel.ranges[nCmd] = stRange;
    }
    if (below(10) == 0)
        stModel.reportedCmdCount = 40;
    ispsim::setModel(stModel);
    if (nCmds > 0 && below(8) == 0)
        ispsim::injectFault(stModel.dynamicCmds[0], IA_CMD_OPT_GET_PARAM_RNAGE, -1);
}

// A page's text, its ISP calls and its printed lines without the report headers (they name the
// function and line a report is written at).
struct Page {
    std::string strText;
    std::vector<std::string> vecCalls;
    std::string strPrinted;
};

template <typename F>
Page makePage(F p_fn) {
    Page stPage;
    ispsim::clearJournal();
    testing::internal::CaptureStdout();
    p_fn(stPage.strText);
    const std::string strOut = testing::internal::GetCapturedStdout();
    static const std::regex kHeader("\\[sensor [a-z]+\\] file:[^\\n]* fun:[^\\n]* line:[0-9]+\\n");
    stPage.strPrinted = std::regex_replace(strOut, kHeader, "[header]\n");
    for (const ispsim::Call& stCall : ispsim::journal()) {
        stPage.vecCalls.push_back(std::to_string(stCall.channel) + " " +
                                  std::to_string(stCall.cmd) + " " + std::to_string(stCall.opt));
    }
    return stPage;
}

class StyleDnaPageTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        ispsim::reset();
        g_bShoWBeawayFalg = true;
    }
};

TEST_P(StyleDnaPageTest, OneWalkGivesWhatAWalkPerStepGave) {
    // Traces shown: their lines and order must match too.
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", GetParam() % 2 ? "6\n0\n" : "1\n0\n"));
    for (unsigned nCase = 0; nCase < 40; ++nCase) {
        const unsigned nSeed = static_cast<unsigned>(GetParam()) * 1000 + nCase;
        const std::string strStyle = StyleMaker(nSeed).style();
        const bool bShowWdr = (nSeed % 3) != 0;
        g_bShoWBeawayFalg = (nSeed % 4) != 0;
        makeSensor(nSeed);
        const Page stIndexed = makePage(
            [&](std::string& strOut) { getDnaStyle(2, strStyle.c_str(), strOut, bShowWdr); });
        makeSensor(nSeed);
        const Page stWalked = makePage(
            [&](std::string& strOut) { walkingPage(2, strStyle.c_str(), strOut, bShowWdr); });
        SCOPED_TRACE("seed " + std::to_string(nSeed) + ": " + strStyle);
        ASSERT_EQ(stWalked.strText, stIndexed.strText);
        ASSERT_EQ(stWalked.vecCalls, stIndexed.vecCalls);
        ASSERT_EQ(stWalked.strPrinted, stIndexed.strPrinted);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, StyleDnaPageTest, ::testing::Range(0, 8));

// A few shapes written out, as the generator makes them only by chance.
TEST_F(StyleDnaPageTest, ShapesThatTheIndexMustNotMiss) {
    const char* const kStyles[] = {
        // Item 49 inside item 49: the inner one is not acted on; the outer keeps only what the
        // sensor allows.
        "<s><item id=\"49\" value=\"1\"><comboitem index=\"1\"/><item id=\"49\" value=\"3\">"
        "<comboitem index=\"9\"/></item><comboitem index=\"2\"/></item></s>",
        // A removed comboitem holding item 50 and a placeholder: later steps no longer see them.
        "<s><item id=\"49\" value=\"2\"><comboitem index=\"7\"><item id=\"50\" value=\"4\">"
        "<comboitem index=\"1\"/></item><item id=\"11\"/></comboitem><comboitem index=\"2\"/>"
        "</item><item id=\"50\" value=\"1\"><comboitem index=\"1\"/></item></s>",
        // Placeholder 11 inside placeholder 10: removing 10 takes 11 along.
        "<s><tab><item id=\"10\" value=\"1\"><item id=\"11\" value=\"1\"/></item></tab>"
        "<item id=\"11\" value=\"2\"/></s>",
        // A root with id 10 stays; the last item 10 goes.
        "<s id=\"10\"><item id=\"10\" value=\"1\"/><item id=\"10\" value=\"2\"/></s>",
        // A comboitem without index stops command 49 at its item; 50 goes on.
        "<s><item id=\"49\" value=\"1\"><comboitem index=\"1\"/><comboitem/>"
        "<comboitem index=\"3\"/></item><item id=\"49\" value=\"2\"><comboitem index=\"3\"/>"
        "</item><item id=\"50\" value=\"1\"><comboitem index=\"3\"/></item></s>",
        // Style value 203 on 49: its own list, default 3.
        "<s><item id=\"49\" value=\"203\"><comboitem index=\"5\"/><comboitem index=\"6\"/></item>"
        "<item id=\"49\" value=\"201\"><comboitem index=\"7\"/></item></s>",
    };
    ispsim::SensorModel stModel;
    stModel.dynamicCmds = {49, 50, 1537};
    for (uint32_t nCmd : stModel.dynamicCmds) {
        ispsim::Range stRange;
        stRange.defaultValue = 1;
        stRange.items = {1, 2};
        stModel.ranges[nCmd] = stRange;
    }
    ASSERT_TRUE(sandbox::writeFile("/tmp/Debug.sign", "6\n0\n"));
    for (const char* szStyle : kStyles) {
        SCOPED_TRACE(szStyle);
        ispsim::reset();
        ispsim::setModel(stModel);
        const Page stIndexed =
            makePage([&](std::string& strOut) { getDnaStyle(1, szStyle, strOut, true); });
        ispsim::reset();
        ispsim::setModel(stModel);
        const Page stWalked =
            makePage([&](std::string& strOut) { walkingPage(1, szStyle, strOut, true); });
        EXPECT_EQ(stWalked.strText, stIndexed.strText);
        EXPECT_EQ(stWalked.vecCalls, stIndexed.vecCalls);
        EXPECT_EQ(stWalked.strPrinted, stIndexed.strPrinted);
    }
}

}  // namespace
