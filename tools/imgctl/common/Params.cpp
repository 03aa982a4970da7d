/*
 * Checks, sends, reads and saves parameter values through the controller, and words each result
 * for the user. applyPairs is the main path: it refuses a batch with an unknown key or too many
 * pairs before anything is sent, predicts which pairs the controller will skip, collects
 * RangeCheck's warnings, then sends and turns the result code into text. RangeCheck only advises:
 * it asks the sensor first and the merged style second, and stays silent when neither knows the
 * key. The controller's current scheme is the state that applyPairs and saveScheme both work on.
 */
#include "Params.h"

#include <climits>
#include <fstream>
#include <sstream>

#include "DevicePaths.h"
#include "Keys.h"
#include "SafeXml.h"
#include "Text.h"

namespace tool {

namespace {

// The most of a merged style read for a value's range.
constexpr size_t kMaxStyleBytes = 4u << 20;

}  // namespace

std::string noKeyText(const std::string& p_strWord) {
    return "\"" + shortText(p_strWord, kShownWord) +
           "\" is no key: give a name (KEY_BRIGHTNESS) or a number";
}

std::string noNumberText(const std::string& p_strWord) {
    return "\"" + shortText(p_strWord, kShownWord) + "\" is no 32-bit number";
}

std::string RangeCheck::warning(uint32_t p_nKey, int32_t p_nValue) {
    // The sensor's list of allowed values, for the keys it gives one for.
    static const std::vector<uint32_t> kListed = keysWith(keytrait::Range);
    for (uint32_t nListed : kListed) {
        if (nListed != p_nKey)
            continue;
        // Asked once: the sensor's lists do not change while it runs.
        auto it = m_mapAllowed.find(p_nKey);
        if (it == m_mapAllowed.end()) {
            // INT_MIN marks a default the controller never filled in. Such an answer counts as no
            // list, and the empty string is cached too, so a failed question is not repeated
            // either.
            int nDefault = INT_MIN;
            std::string strRange;
            if (!m_objCtrl.getSensorParamRange(static_cast<int>(p_nKey), nDefault, strRange) ||
                nDefault == INT_MIN)
                strRange.clear();
            it = m_mapAllowed.emplace(p_nKey, strRange).first;
        }
        // Without a list the key falls through to the style's range below; with one, the list
        // alone decides.
        if (it->second.empty())
            break;
        std::istringstream objIn(it->second);
        int nAllowed = 0;
        // The list is numbers parted by white space: with "1 2 4 8", a 4 passes and a 3 runs to
        // the end and is warned about.
        while (objIn >> nAllowed) {
            if (nAllowed == p_nValue)
                return std::string();
        }
        return keyText(p_nKey) + " = " + std::to_string(p_nValue) +
               " is not among the values the sensor allows (" + it->second +
               "); sent as the camera sends it";
    }
    // The style's range of the item, from the merged style the controller wrote at init.
    std::ifstream objFile(m_strRoot + devicepath::mergedStyleFile(m_nChannel), std::ios::binary);
    std::string strStyle;
    char aBuffer[4096];
    // The last block is usually short and sets the stream's fail bit, so gcount gives what to
    // append. A file that cannot be opened leaves the text empty.
    while (objFile && strStyle.size() < kMaxStyleBytes) {
        objFile.read(aBuffer, sizeof(aBuffer));
        strStyle.append(aBuffer, static_cast<size_t>(objFile.gcount()));
    }
    TiXmlDocument objDoc;
    // A text that reached the limit may be cut off, so it is not parsed at all; a missing or
    // malformed style likewise gives no warning.
    if (strStyle.empty() || strStyle.size() >= kMaxStyleBytes ||
        !safeXmlParse(objDoc, strStyle.data(), strStyle.size()))
        return std::string();
    const std::string strId = std::to_string(p_nKey);
    // A depth-first walk with its own stack, so deep nesting costs no call stack. RootElement may
    // be null, hence the check after the pop.
    std::vector<const TiXmlElement*> vecOpen = {objDoc.RootElement()};
    while (!vecOpen.empty()) {
        const TiXmlElement* pElement = vecOpen.back();
        vecOpen.pop_back();
        if (pElement == nullptr)
            continue;
        const char* szId = pElement->Attribute("id");
        int32_t nMin = 0;
        int32_t nMax = 0;
        // Ids are compared as text: key 34 matches "34" but not "034". An element with the id but
        // without two readable limits is passed over and its children are still searched.
        if (szId != nullptr && strId == szId && pElement->Attribute("min") != nullptr &&
            pElement->Attribute("max") != nullptr && parseInt(pElement->Attribute("min"), nMin) &&
            parseInt(pElement->Attribute("max"), nMax)) {
            // Both limits are allowed values: for 0..100, 100 passes and 101 is warned about.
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

bool applyPairs(ISensorController& p_objCtrl, const std::vector<KeyVal>& p_vecPairs, bool p_bOne,
                size_t p_nRecords, RangeCheck& p_objRanges,
                const std::function<void(const std::string&)>& p_fnWarn, std::string& p_strText) {
    // What the controller would do with pairs it cannot keep: a key outside the key table is
    // reported and sent to the ISP as its own command, pairs beyond a scheme's records dropped.
    for (const KeyVal& stPair : p_vecPairs) {
        if (keyName(stPair.key) == nullptr) {
            p_strText = "refused, nothing sent: " + std::to_string(static_cast<int>(stPair.key)) +
                        " is no key of the key table (\"imgctl keys\" lists them)";
            return false;
        }
    }
    if (p_nRecords > 0 && p_vecPairs.size() > p_nRecords) {
        p_strText = "refused, nothing sent: " + std::to_string(p_vecPairs.size()) +
                    " pairs, a scheme holds " + std::to_string(p_nRecords) + " records";
        return false;
    }
    // The pairs the controller skips: equal to the current scheme's value (or to an earlier
    // pair of the same key in this text).
    int nScheme = -1;
    p_objCtrl.getParamScheme(nScheme);
    std::map<uint32_t, u32> mapSeen;
    size_t nApplied = 0;
    std::vector<std::string> vecWarnings;
    for (const KeyVal& stPair : p_vecPairs) {
        u32 nHeld = 0;
        const auto it = mapSeen.find(stPair.key);
        // An earlier pair of this text outranks the cache, which still holds the value from before
        // the call. If the scheme holds 50, the pairs 60, 60, 50 for one key count as applied,
        // skipped, applied.
        const bool bHeld =
            it != mapSeen.end()
                ? (nHeld = it->second, true)
                : p_objCtrl.getKeyValFromCache(static_cast<u32>(nScheme), stPair.key, nHeld) >= 0;
        // An unchanged value is not checked against its range, so it gives no warning.
        if (bHeld && nHeld == stPair.value)
            continue;
        mapSeen[stPair.key] = stPair.value;
        ++nApplied;
        const std::string strWarning =
            p_objRanges.warning(stPair.key, static_cast<int32_t>(stPair.value));
        if (!strWarning.empty())
            vecWarnings.push_back(strWarning);
    }
    // Told only now, after the whole batch was examined and before the first send.
    for (const std::string& strWarning : vecWarnings)
        p_fnWarn(strWarning);

    // p_bOne needs at least one pair, since front() of an empty vector is undefined; only that
    // first pair is sent.
    if (p_bOne) {
        const KeyVal& stPair = p_vecPairs.front();
        const int nResult = p_objCtrl.setParameter(static_cast<int>(stPair.key),
                                                   static_cast<int>(stPair.value), true);
        if (nResult != QXS_SUCCESS) {
            p_strText = "setParameter " + keyText(stPair.key) + " = " +
                        std::to_string(static_cast<int>(stPair.value)) + " failed (" +
                        std::to_string(nResult) + ")";
            return false;
        }
        p_objCtrl.getParamScheme(nScheme);
        p_strText = "ok: " + keyText(stPair.key) + " = " +
                    std::to_string(static_cast<int>(stPair.value)) + " in scheme " +
                    std::to_string(nScheme) + (nApplied == 0 ? " (unchanged, skipped)" : "");
        return true;
    }
    // The text the controller reads is made from the pairs read here, so that it reads the same.
    std::string strText;
    keyval_st2str(strText, const_cast<KeyVal*>(p_vecPairs.data()),
                  static_cast<u32>(p_vecPairs.size()));
    const int nResult = p_objCtrl.setParameters(strText, true);
    if (nResult != QXS_SUCCESS) {
        // A refused pair comes back as its negated key: -34 names key 34. INT_MIN is kept apart
        // because it names no key and negating it would overflow an int.
        if (nResult == INT_MIN)
            p_strText = "setParameters failed (" + std::to_string(nResult) + ")";
        else
            p_strText = "setParameters stopped at " + keyText(static_cast<uint32_t>(-nResult)) +
                        ": the ISP or the video module refused it (the pairs before it stay "
                        "applied)";
        return false;
    }
    p_objCtrl.getParamScheme(nScheme);
    // Three pairs of which one equals the held value give "2 pairs applied" and "1 unchanged
    // (skipped)".
    const size_t nSkipped = p_vecPairs.size() - nApplied;
    p_strText = "ok: " + std::to_string(nApplied) + " pair" + (nApplied == 1 ? "" : "s") +
                " applied to scheme " + std::to_string(nScheme);
    if (nSkipped > 0)
        p_strText += ", " + std::to_string(nSkipped) + " unchanged (skipped)";
    return true;
}

bool readParameter(ISensorController& p_objCtrl, uint32_t p_nKey, int& p_nValue,
                   std::string& p_strWhy) {
    if (p_objCtrl.getParameter(static_cast<int>(p_nKey), p_nValue))
        return true;
    p_strWhy = keyText(p_nKey) + " could not be read (not in the scheme, and the ISP refused)";
    return false;
}

Saved saveScheme(ISensorController& p_objCtrl, int p_nSchemes, int p_nChannel,
                 std::string& p_strText) {
    // Stays -1 when the controller gives no scheme, which the range check below treats as no user
    // scheme.
    int nScheme = -1;
    p_objCtrl.getParamScheme(nScheme);
    const int nResult = p_objCtrl.flush();
    switch (nResult) {
        case 0:
            // A 0 from flush is not enough to report a save: the current scheme must also be one
            // of 0 to p_nSchemes - 1, or the text would name a file for a scheme that does not
            // exist.
            if (nScheme < 0 || nScheme >= p_nSchemes) {
                p_strText = "nothing to save: no user scheme is current";
                return Saved::NoScheme;
            }
            p_strText = "ok: scheme " + std::to_string(nScheme) + " saved to " +
                        devicepath::schemeFile(p_nChannel, nScheme);
            return Saved::Saved;
        case 505:
            p_strText = "not saved (505): the scheme's window starts after 24:00";
            break;
        case 506:
            p_strText = "not saved (506): the scheme's window ends after 24:00";
            break;
        case 507:
            p_strText = "not saved (507): the scheme's window ends before it starts";
            break;
        default:
            p_strText = "flush failed (" + std::to_string(nResult) + ")";
            break;
    }
    return Saved::Failed;
}

}  // namespace tool
