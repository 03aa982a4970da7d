// Shared support of the style tests that ask the simulated ISP: a fixture that starts each test
// with an empty ISP and the beaway flag off, sensor models built from ranges, and readers of a
// pruned style's items and of factory records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "IspSim.h"
#include "style/StyleXml.h"

namespace styletest {

// The allowed values of a command; its bounds are the first and the last item.
inline ispsim::Range range(int32_t p_nDefault, std::vector<int32_t> p_vecItems) {
    ispsim::Range r;
    r.defaultValue = p_nDefault;
    r.items = std::move(p_vecItems);
    if (!r.items.empty()) {
        r.minValue = r.items.front();
        r.maxValue = r.items.back();
    }
    return r;
}

// What one item of a style says: its "value" (or "-") and its comboitem indexes; "<none>"
// without such an item.
inline std::string itemOf(const std::string& p_strStyle, int p_nId) {
    TiXmlDocument doc;
    if (!LoadMem(doc, p_strStyle.c_str(), TIXML_ENCODING_UTF8))
        return "<unparsable>";
    TiXmlElement* pNode = nullptr;
    getNodebyCmdId(doc.RootElement(), p_nId, &pNode);
    if (!pNode)
        return "<none>";
    const char* szValue = pNode->Attribute("value");
    std::string s = szValue ? szValue : "-";
    for (TiXmlElement* p = pNode->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* szIndex = p->Attribute("index");
        s += std::string(" ") + (szIndex ? szIndex : "?");
    }
    return s;
}

// Records as "{key,value}" one after the other, both printed as signed numbers.
inline std::string records(const KeyVal* p_pKeyVal, u32 p_nSum) {
    std::string s;
    for (u32 i = 0; i < p_nSum; ++i) {
        s += "{" + std::to_string(static_cast<int>(p_pKeyVal[i].key)) + "," +
             std::to_string(static_cast<int>(p_pKeyVal[i].value)) + "}";
    }
    return s;
}
inline std::string records(const std::vector<KeyVal>& p_vecKeyVal) {
    return records(p_vecKeyVal.data(), static_cast<u32>(p_vecKeyVal.size()));
}

// Each test starts with an empty simulated ISP and the beaway flag off; both are restored to
// their start state afterwards.
class StyleIspTest : public ::testing::Test {
protected:
    void SetUp() override {
        ispsim::reset();
        g_bShoWBeawayFalg = false;
    }
    void TearDown() override {
        ispsim::reset();
        g_bShoWBeawayFalg = true;
    }

    // The sensor lists these commands as dynamic and allows these ranges.
    static void model(std::vector<uint32_t> p_vecCmds,
                      std::map<uint32_t, ispsim::Range> p_mapRanges) {
        ispsim::SensorModel stModel;
        stModel.dynamicCmds = std::move(p_vecCmds);
        stModel.ranges = std::move(p_mapRanges);
        ispsim::setModel(stModel);
    }
};

}  // namespace styletest
