// The parameters: set and get as pair text or by key, the whole scheme, one key restored, the
// ranges the sensor reports, the sensor check.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Session.h"
#include "common/Keys.h"
#include "common/Params.h"
#include "common/Text.h"

namespace tool::shell {

namespace {

// Pairs per printed line of a whole scheme.
constexpr size_t kPairsPerLine = 8;

}  // namespace

// The first character decides the form: "(" means pair text, taken from the unsplit rest of the
// line; otherwise exactly two arguments are needed. Both forms end in applyPairs() with a list of
// pairs.
bool Session::cmdSet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    std::vector<KeyVal> vecPairs;
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        std::string strWhy;
        // The whole text is parsed before anything is sent, so one bad pair stops the good ones
        // before it as well.
        if (!parsePairText(p_strRest, vecPairs, strWhy))
            return fail("refused, nothing sent: " + strWhy);
    } else {
        uint32_t nKey = 0;
        int32_t nValue = 0;
        if (p_vecArgs.size() != 2)
            return fail("usage: set (k,v)(k,v)...  or  set KEY VALUE");
        if (!parseKey(p_vecArgs[0], nKey))
            return fail(noKeyText(p_vecArgs[0]));
        if (!parseInt(p_vecArgs[1], nValue))
            return fail(noNumberText(p_vecArgs[1]));
        // Values travel unsigned: -1 becomes 4294967295 here and is -1 again when the printing
        // code casts it back to int.
        vecPairs.push_back(KeyVal{nKey, static_cast<u32>(nValue)});
    }
    // True for the KEY VALUE form. It goes by how the line was written and not by the number of
    // pairs, so "(k,v)" with a single pair still counts as a list.
    return applyPairs(vecPairs, p_strRest.empty() || p_strRest[0] != '(');
}

// Hands the work to the shared function of the same name, with the controller, m_nRecords and
// m_pRanges that the boot set up, so it needs a finished boot. strText carries the reason on
// failure and the result line on success.
bool Session::applyPairs(const std::vector<KeyVal>& p_vecPairs, bool p_bOne) {
    std::string strText;
    if (!tool::applyPairs(
            *m_pCtrl, p_vecPairs, p_bOne, m_nRecords, *m_pRanges,
            [](const std::string& p_strWarning) {
                // Warnings are printed through this callback, apart from the result, and do not by
                // themselves make the command fail.
                std::fprintf(out(), "  %s %s\n",
                             coloured(out(), Colour::Yellow, "warning:").c_str(),
                             p_strWarning.c_str());
            },
            strText))
        return fail(strText);
    std::fprintf(out(), "  %s%s\n", strText.c_str(), p_bOne ? "" : " (\"flush\" saves them)");
    return true;
}

// The list form asks the controller for all keys in one call and parses its pair text; the single
// form goes through readParameter(), which gives a reason when it fails.
bool Session::cmdGet(const std::vector<std::string>& p_vecArgs, const std::string& p_strRest) {
    if (!p_strRest.empty() && p_strRest[0] == '(') {
        std::string strAnswer;
        if (!m_pCtrl->getParameters(p_strRest, strAnswer))
            return fail("the id list " + p_strRest + " was refused: write it as (k,k,...)");
        const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
        // An accepted list that yields no pair gets this line and still counts as success; the
        // call itself did not fail.
        if (vecPairs.empty())
            std::fprintf(out(), "  none of the keys could be read\n");
        for (const KeyVal& stPair : vecPairs) {
            std::fprintf(out(), "  %s = %d\n", keyText(stPair.key).c_str(),
                         static_cast<int>(stPair.value));
        }
        return true;
    }
    uint32_t nKey = 0;
    // keyArg() is handed the usage text for its message, so a false result is passed on without
    // another line. cmdRestore and cmdRange do the same.
    if (!keyArg(p_vecArgs, "get (k,k,...)  or  get KEY", nKey))
        return false;
    int nValue = 0;
    std::string strWhy;
    if (!readParameter(*m_pCtrl, nKey, nValue, strWhy))
        return fail(strWhy);
    std::fprintf(out(), "  %s = %d\n", keyText(nKey).c_str(), nValue);
    return true;
}

// Prints keys as plain numbers in the (k,v) form that "set" reads, so a line can be copied back as
// its argument.
bool Session::cmdAll(const std::vector<std::string>&, const std::string&) {
    std::string strAnswer;
    m_pCtrl->getAllParameters(strAnswer);
    const std::vector<KeyVal> vecPairs = pairsOf(strAnswer);
    std::fprintf(out(), "  %zu pairs of scheme %d:\n", vecPairs.size(), currentScheme());
    std::string strLine;
    for (size_t i = 0; i < vecPairs.size(); ++i) {
        strLine += "(" + std::to_string(vecPairs[i].key) + "," +
                   std::to_string(static_cast<int>(vecPairs[i].value)) + ")";
        // A line is printed when it is full or when the pairs run out. 20 pairs give lines of 8, 8
        // and 4; with 16 both conditions hold at the last pair, and it is still printed once. An
        // empty scheme prints the heading alone.
        if ((i + 1) % kPairsPerLine == 0 || i + 1 == vecPairs.size()) {
            std::fprintf(out(), "    %s\n", strLine.c_str());
            strLine.clear();
        }
    }
    return true;
}

// The value comes from the current scheme and is sent again by the controller; the user gives just
// the key.
bool Session::cmdRestore(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "restore KEY", nKey))
        return false;
    const int nResult = m_pCtrl->restore(static_cast<int>(nKey));
    // Told apart from the other failures because it means the key has no record in this scheme;
    // for the rest the code is shown.
    if (nResult == -1)
        return fail(keyText(nKey) + " is not in the current scheme");
    if (nResult != QXS_SUCCESS)
        return fail("restoring " + keyText(nKey) + " failed (" + std::to_string(nResult) + ")");
    u32 nValue = 0;
    // Read for the message alone; the restore has been done by now.
    cachedValue(static_cast<u32>(currentScheme()), nKey, nValue);
    std::fprintf(out(), "  ok: %s = %d applied again from scheme %d\n", keyText(nKey).c_str(),
                 static_cast<int>(nValue), currentScheme());
    return true;
}

bool Session::cmdRange(const std::vector<std::string>& p_vecArgs, const std::string&) {
    uint32_t nKey = 0;
    if (!keyArg(p_vecArgs, "range KEY", nKey))
        return false;
    // A marker: if it is still there after a successful call, the controller gave no default,
    // which is taken below as a continuous range. A real default of 0 or a negative one is thus
    // not mistaken for "none".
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

// Works on the unsplit rest of the line, since the text goes to the sensor check as a whole.
bool Session::cmdCheck(const std::vector<std::string>&, const std::string& p_strRest) {
    std::string strText = p_strRest;
    std::vector<std::string> vecItems;
    // At least three items are required, which also makes the access to vecItems[1] below valid.
    // More than three are let through.
    if (!m_pCtrl->parseSensorParameter(strText, vecItems) || vecItems.size() < 3)
        return fail("usage: check (a,b,c): three numbers, b = 2 for a query");
    // strText is passed as a variable because the answer to a query is read from it afterwards.
    // The items were split off before, so the test of b below still sees the request.
    const int nResult = m_pCtrl->SensorCheck(strText);
    if (nResult != 0)
        return fail("the ISP's sensor check failed (" + std::to_string(nResult) + ")");
    // "(1,2,0)" has 2 as its second item and prints the answer; "(1,1,0)" is a set and prints just
    // that it was sent.
    if (std::atoi(vecItems[1].c_str()) == 2)
        std::fprintf(out(), "  ok: the sensor answers %s\n", strText.c_str());
    else
        std::fprintf(out(), "  ok: sent to the sensor check\n");
    return true;
}

}  // namespace tool::shell
