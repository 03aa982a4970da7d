// imgctl serve's routes take their bound on pairs from the boot: a pair text or a key list longer
// than a scheme of the booted controller holds records is refused before it reaches the library,
// one of that length is carried out; and the boot's count of records is the controller's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchVideoModule.h"
#include "ISensorController.h"
#include "KeyTable.h"
#include "Sandbox.h"
#include "common/Board.h"
#include "common/Boot.h"
#include "common/Isp.h"
#include "common/Text.h"
#include "serve/Api.h"

namespace {

using tool::serve::HttpRequest;
using tool::serve::HttpResponse;

// The example board booted below the test's sandbox root, as imgctl serve boots it.
class ServeApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strWhy;
        tool::resetSimulatedIsp();
        ASSERT_TRUE(tool::layBoard(IMGCTL_TEST_EXAMPLE_BOARD, sandbox::root(), strWhy)) << strWhy;
        ASSERT_TRUE(tool::loadSensorModel(IMGCTL_TEST_EXAMPLE_BOARD "/sensor.model", strWhy))
            << strWhy;
        MachineInfo objInfo;
        ASSERT_TRUE(tool::readHostConfig(objInfo, m_objModule, strWhy)) << strWhy;
        tool::startCounting();
        bool bInit = false;
        m_pCtrl = tool::bootController(1, m_objVideo, m_objModule, bInit);
        ASSERT_TRUE(bInit);
        m_stBooted.board = IMGCTL_TEST_EXAMPLE_BOARD;
        m_stBooted.schemes = tool::probeSchemeCount(*m_pCtrl);
        m_stBooted.records = tool::schemeRecords(tool::snapshot(sandbox::root()), 1);
    }
    void TearDown() override {
        if (m_pCtrl)
            m_pCtrl->uinit();
    }

    // The answer of an Api that takes p_nRecords as the boot's records.
    HttpResponse answer(size_t p_nRecords, const std::string& p_strMethod,
                        const std::string& p_strQuery, const std::string& p_strBody) {
        tool::BootedBoard stBooted = m_stBooted;
        stBooted.records = p_nRecords;
        tool::serve::Api objApi(
            *m_pCtrl, stBooted,
            [](const tool::HeldSchedule&, const std::vector<tool::HealthFallback>&) {
                return std::string();
            });
        HttpRequest stRequest;
        stRequest.method = p_strMethod;
        stRequest.path = "/api/parameters";
        stRequest.query = p_strQuery;
        stRequest.body = p_strBody;
        return objApi.handle(stRequest);
    }

    ModuleConfigure m_objModule;
    BenchVideoModule m_objVideo;
    std::unique_ptr<ISensorController> m_pCtrl;
    tool::BootedBoard m_stBooted;
};

std::string pairText(size_t p_nPairs) {
    std::string str;
    for (size_t i = 0; i < p_nPairs; ++i)
        str += "(" + std::to_string(KEY_BRIGHTNESS) + "," + std::to_string(40 + i % 20) + ")";
    return str;
}

std::string keyQuery(size_t p_nKeys) {
    std::string str = "keys=";
    for (size_t i = 0; i < p_nKeys; ++i)
        str += (i ? "," : "") + std::to_string(KEY_BRIGHTNESS);
    return str;
}

TEST_F(ServeApiTest, BootCountsTheRecordsTheControllerHolds) {
    std::string strPairs;
    ASSERT_TRUE(m_pCtrl->getAllParameters(strPairs));
    EXPECT_GT(m_stBooted.records, 0u);
    EXPECT_EQ(tool::pairsOf(strPairs).size(), m_stBooted.records) << strPairs;
}

TEST_F(ServeApiTest, PairsUpToTheBootsRecordsAndNoMore) {
    // The boot's own count, and a smaller one: the bound is the boot's, whatever it is.
    const size_t aBounds[] = {m_stBooted.records, 3};
    for (const size_t nBound : aBounds) {
        SCOPED_TRACE("records " + std::to_string(nBound));
        EXPECT_EQ(200, answer(nBound, "POST", "", pairText(nBound)).status);
        EXPECT_EQ(200, answer(nBound, "GET", keyQuery(nBound), "").status);
        const HttpResponse stPairs = answer(nBound, "POST", "", pairText(nBound + 1));
        EXPECT_EQ(400, stPairs.status);
        EXPECT_EQ("{\"error\":\"pair text: " + std::to_string(nBound + 1) + " pairs, at most " +
                      std::to_string(nBound) + "\"}\n",
                  stPairs.body);
        const HttpResponse stKeys = answer(nBound, "GET", keyQuery(nBound + 1), "");
        EXPECT_EQ(400, stKeys.status);
        EXPECT_EQ("{\"error\":\"keys: more than " + std::to_string(nBound) + " keys\"}\n",
                  stKeys.body);
    }
}

TEST_F(ServeApiTest, UnknownRecordsBoundNoCount) {
    // A boot that found no scheme file knows no count: the body's bound alone holds.
    const size_t nPairs = m_stBooted.records + 1;
    EXPECT_EQ(200, answer(0, "POST", "", pairText(nPairs)).status);
    EXPECT_EQ(200, answer(0, "GET", keyQuery(nPairs), "").status);
}

}  // namespace
