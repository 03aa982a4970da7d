// The parameters: set and get as pair text or by key, the whole scheme, one key restored, the
// ranges the sensor reports, the sensor check.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "SafeXml.h"
#include "Session.h"
#include "Text.h"
#include "common/Keys.h"
#include "common/Text.h"

namespace tool::shell {

namespace {

// Pairs per printed line of a whole scheme.
constexpr size_t kPairsPerLine = 8;
// The most of a merged style read for a value's range.
constexpr size_t kMaxStyleBytes = 4u << 20;

}  // namespace

bool Session::cmdSet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    std::vector<KeyVal> vecPairs;
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        std::string strWhy;
        if (!parsePairText(p_strRest, vecPairs, strWhy))
            return fail("refused, nothing sent: " + strWhy);
    } else {
        uint32_t nKey = 0;
        int32_t nValue = 0;
        if (p_vecArgs.size() != 2)
            return fail("usage: set (k,v)(k,v)...  or  set KEY VALUE");
        if (!parseKey(p_vecArgs[0], nKey))
            return fail("\"" + shortText(p_vecArgs[0], kShownWord) +
                        "\" is no key: give a name (KEY_BRIGHTNESS) or a number");
        if (!parseInt(p_vecArgs[1], nValue))
            return fail("\"" + shortText(p_vecArgs[1], kShownWord) + "\" is no 32-bit number");
        vecPairs.push_back(KeyVal{nKey, static_cast<u32>(nValue)});
    }
    return applyPairs(vecPairs, p_strRest.empty() || p_strRest[0] != '(');
}

bool Session::applyPairs(const std::vector<KeyVal>& p_vecPairs, bool p_bOne) {
    // What the controller would do with pairs it cannot keep: a key outside the key table is
    // reported and sent to the ISP as its own command, pairs beyond a scheme's records dropped.
    for (const KeyVal& stPair : p_vecPairs) {
        if (keyName(stPair.key) == nullptr)
            return fail("refused, nothing sent: " + std::to_string(static_cast<int>(stPair.key)) +
                        " is no key of the key table (\"imgctl keys\" lists them)");
    }
    if (m_nRecords > 0 && p_vecPairs.size() > m_nRecords) {
        return fail("refused, nothing sent: " + std::to_string(p_vecPairs.size()) +
                    " pairs, a scheme holds " + std::to_string(m_nRecords) + " records");
    }
    // The pairs the controller skips: equal to the current scheme's value (or to an earlier
    // pair of the same key in this text).
    const int nScheme = currentScheme();
    std::map<uint32_t, u32> mapSeen;
    size_t nApplied = 0;
    std::vector<std::string> vecWarnings;
    for (const KeyVal& stPair : p_vecPairs) {
        u32 nHeld = 0;
        const auto it = mapSeen.find(stPair.key);
        const bool bHeld = it != mapSeen.end()
                               ? (nHeld = it->second, true)
                               : cachedValue(static_cast<u32>(nScheme), stPair.key, nHeld) >= 0;
        if (bHeld && nHeld == stPair.value)
            continue;
        mapSeen[stPair.key] = stPair.value;
        ++nApplied;
        const std::string strWarning = rangeWarning(stPair.key, static_cast<int32_t>(stPair.value));
        if (!strWarning.empty())
            vecWarnings.push_back(strWarning);
    }
    for (const std::string& strWarning : vecWarnings)
        std::fprintf(out(), "  %s %s\n", coloured(out(), Colour::Yellow, "warning:").c_str(),
                     strWarning.c_str());

    if (p_bOne) {
        const KeyVal& stPair = p_vecPairs.front();
        const int nResult = m_pCtrl->setParameter(static_cast<int>(stPair.key),
                                                  static_cast<int>(stPair.value), true);
        if (nResult != QXS_SUCCESS) {
            return fail("setParameter " + keyText(stPair.key) + " = " +
                        std::to_string(static_cast<int>(stPair.value)) + " failed (" +
                        std::to_string(nResult) + ")");
        }
        std::fprintf(out(), "  ok: %s = %d in scheme %d%s\n", keyText(stPair.key).c_str(),
                     static_cast<int>(stPair.value), currentScheme(),
                     nApplied == 0 ? " (unchanged, skipped)" : "");
        return true;
    }
    // The text the controller reads is made from the pairs read here, so that it reads the same.
    std::string strText;
    keyval_st2str(strText, const_cast<KeyVal*>(p_vecPairs.data()),
                  static_cast<u32>(p_vecPairs.size()));
    const int nResult = m_pCtrl->setParameters(strText, true);
    if (nResult != QXS_SUCCESS) {
        if (nResult == INT_MIN)
            return fail("setParameters failed (" + std::to_string(nResult) + ")");
        return fail("setParameters stopped at " + keyText(static_cast<uint32_t>(-nResult)) +
                    ": the ISP or the video module refused it (the pairs before it stay applied)");
    }
    const size_t nSkipped = p_vecPairs.size() - nApplied;
    std::fprintf(out(), "  ok: %zu pair%s applied to scheme %d", nApplied, nApplied == 1 ? "" : "s",
                 currentScheme());
    if (nSkipped > 0)
        std::fprintf(out(), ", %zu unchanged (skipped)", nSkipped);
    std::fprintf(out(), " (\"flush\" saves them)\n");
    return true;
}

std::string Session::rangeWarning(uint32_t p_nKey, int32_t p_nValue) {
    // The sensor's list of allowed values, for the keys it gives one for.
    static const std::vector<uint32_t> kListed = keysWith(keytrait::Range);
    for (uint32_t nListed : kListed) {
        if (nListed != p_nKey)
            continue;
        // Asked once a session: the sensor's lists do not change while it runs.
        auto it = m_mapAllowed.find(p_nKey);
        if (it == m_mapAllowed.end()) {
            int nDefault = INT_MIN;
            std::string strRange;
            if (!m_pCtrl->getSensorParamRange(static_cast<int>(p_nKey), nDefault, strRange) ||
                nDefault == INT_MIN)
                strRange.clear();
            it = m_mapAllowed.emplace(p_nKey, strRange).first;
        }
        if (it->second.empty())
            break;
        std::istringstream objIn(it->second);
        int nAllowed = 0;
        while (objIn >> nAllowed) {
            if (nAllowed == p_nValue)
                return std::string();
        }
        return keyText(p_nKey) + " = " + std::to_string(p_nValue) +
               " is not among the values the sensor allows (" + it->second +
               "); sent as the camera sends it";
    }
    // The style's range of the item, from the merged style the controller wrote at init.
    std::ifstream objFile(m_strRoot + devicepath::mergedStyleFile(m_stOptions.channel),
                          std::ios::binary);
    std::string strStyle;
    char aBuffer[4096];
    while (objFile && strStyle.size() < kMaxStyleBytes) {
        objFile.read(aBuffer, sizeof(aBuffer));
        strStyle.append(aBuffer, static_cast<size_t>(objFile.gcount()));
    }
    TiXmlDocument objDoc;
    if (strStyle.empty() || strStyle.size() >= kMaxStyleBytes ||
        !safeXmlParse(objDoc, strStyle.data(), strStyle.size()))
        return std::string();
    const std::string strId = std::to_string(p_nKey);
    std::vector<const TiXmlElement*> vecOpen = {objDoc.RootElement()};
    while (!vecOpen.empty()) {
        const TiXmlElement* pElement = vecOpen.back();
        vecOpen.pop_back();
        if (pElement == nullptr)
            continue;
        const char* szId = pElement->Attribute("id");
        int32_t nMin = 0;
        int32_t nMax = 0;
        if (szId != nullptr && strId == szId && pElement->Attribute("min") != nullptr &&
            pElement->Attribute("max") != nullptr && parseInt(pElement->Attribute("min"), nMin) &&
            parseInt(pElement->Attribute("max"), nMax)) {
            if (p_nValue >= nMin && p_nValue <= nMax)
                return std::string();
            return keyText(p_nKey) + " = " + std::to_string(p_nValue) +
                   " is outside the style's range " + std::to_string(nMin) + ".." +
                   std::to_string(nMax) + "; sent as the camera sends it";
        }
        for (const TiXmlElement* p = pElement->FirstChildElement(); p != nullptr;
             p = p->NextSiblingElement())
            vecOpen.push_back(p);
    }
    return std::string();
}

bool Session::cmdGet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        std::string strAnswer;
        if (!m_pCtrl->getParameters(p_strRest, strAnswer))
            return fail("the id list " + p_strRest + " was refused: write it as (k,k,...)");
        const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
        if (vecPairs.empty())
            std::fprintf(out(), "  none of the keys could be read\n");
        for (const KeyVal& stPair : vecPairs) {
            std::fprintf(out(), "  %s = %d\n", keyText(stPair.key).c_str(),
                         static_cast<int>(stPair.value));
        }
        return true;
    }
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "get (k,k,...)  or  get KEY", nKey))
        return false;
    int nValue = 0;
    if (!m_pCtrl->getParameter(static_cast<int>(nKey), nValue))
        return fail(keyText(nKey) + " could not be read (not in the scheme, and the ISP refused)");
    std::fprintf(out(), "  %s = %d\n", keyText(nKey).c_str(), nValue);
    return true;
}

bool Session::cmdAll(const std::vector<std::string>&, const std::string&) {
    std::string strAnswer;
    m_pCtrl->getAllParameters(strAnswer);
    const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
    std::fprintf(out(), "  %zu pairs of scheme %d:\n", vecPairs.size(), currentScheme());
    std::string strLine;
    for (size_t i = 0; i < vecPairs.size(); ++i) {
        strLine += "(" + std::to_string(vecPairs[i].key) + "," +
                   std::to_string(static_cast<int>(vecPairs[i].value)) + ")";
        if ((i + 1) % kPairsPerLine == 0 || i + 1 == vecPairs.size()) {
            std::fprintf(out(), "    %s\n", strLine.c_str());
            strLine.clear();
        }
    }
    return true;
}

bool Session::cmdRestore(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "restore KEY", nKey))
        return false;
    const int nResult = m_pCtrl->restore(static_cast<int>(nKey));
    if (nResult == -1)
        return fail(keyText(nKey) + " is not in the current scheme");
    if (nResult != QXS_SUCCESS)
        return fail("restoring " + keyText(nKey) + " failed (" + std::to_string(nResult) + ")");
    u32 nValue = 0;
    cachedValue(static_cast<u32>(currentScheme()), nKey, nValue);
    std::fprintf(out(), "  ok: %s = %d applied again from scheme %d\n", keyText(nKey).c_str(),
                 static_cast<int>(nValue), currentScheme());
    return true;
}

bool Session::cmdRange(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "range KEY", nKey))
        return false;
    int nDefault = INT_MIN;
    std::string strRange;
    if (!m_pCtrl->getSensorParamRange(static_cast<int>(nKey), nDefault, strRange)) {
        return fail("the sensor offers no range for " + keyText(nKey) + " (only " +
                    keyNamesWith(keytrait::Range, " and ") +
                    " have one, when the sensor lists them)");
    }
    if (nDefault == INT_MIN)
        std::fprintf(out(), "  %s has a continuous range, no list of values\n",
                     keyText(nKey).c_str());
    else
        std::fprintf(out(), "  %s: default %d, allowed %s\n", keyText(nKey).c_str(), nDefault,
                     strRange.empty() ? "(none listed)" : strRange.c_str());
    return true;
}

bool Session::cmdCheck(const std::vector<std::string>&, const std::string& p_strRest) {
    std::string strText = p_strRest;
    std::vector<std::string> vecItems;
    if (!m_pCtrl->parseSensorParameter(strText, vecItems) || vecItems.size() < 3)
        return fail("usage: check (a,b,c): three numbers, b = 2 for a query");
    const int nResult = m_pCtrl->SensorCheck(strText);
    if (nResult != 0)
        return fail("the ISP's sensor check failed (" + std::to_string(nResult) + ")");
    if (std::atoi(vecItems[1].c_str()) == 2)
        std::fprintf(out(), "  ok: the sensor answers %s\n", strText.c_str());
    else
        std::fprintf(out(), "  ok: sent to the sensor check\n");
    return true;
}

}  // namespace tool::shell
