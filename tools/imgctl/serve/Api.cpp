/*
 * Answers the server's HTTP requests by finding the path in kRoutes and calling the handler for
 * GET or POST. Handlers check their input strictly, pass it to the sensor controller and wrap the
 * outcome in JSON, so a malformed request is refused before the controller is touched. Changes run
 * one at a time under m_objChanges, and each one answered with 200 is followed by readSchedule(),
 * which renews a held copy of the schedule. Requests that only read use that copy under the
 * separate, briefly held m_objSchedule, and so need not wait for a change to finish.
 */
#include "Api.h"

#include <cstdint>
#include <vector>

#include "KeyTable.h"
#include "common/Health.h"
#include "common/Isp.h"
#include "common/JsonText.h"
#include "common/Keys.h"
#include "common/Text.h"

namespace tool::serve {

using json = tool::Json;

// A path with its handlers. A null pointer means that the route does not take that method, which
// handle() turns into a 405.
struct Api::Route {
    const char* path;
    HttpResponse (Api::*get)(const HttpRequest&);
    HttpResponse (Api::*post)(const HttpRequest&);
};

// handle() compares the whole path, so the order of the entries does not matter as long as no path
// stands here twice.
const Api::Route Api::kRoutes[] = {
    {"/", &Api::getPage, nullptr},
    {"/api/info", &Api::getInfo, nullptr},
    {"/api/status", &Api::getStatus, nullptr},
    {"/api/style", &Api::getStyle, nullptr},
    {"/api/parameters", &Api::getParameters, &Api::setParameters},
    {"/api/parameters/all", &Api::getAllParameters, nullptr},
    {"/api/scheme", &Api::getScheme, &Api::setScheme},
    {"/api/param-mode", nullptr, &Api::setParamMode},
    // The old name of /api/param-mode, taken for one release.
    {"/api/mode", nullptr, &Api::setParamModeOldName},
    {"/api/flush", nullptr, &Api::flush},
    {"/api/restore", nullptr, &Api::restore},
    {"/api/reset/last", nullptr, &Api::resetLast},
    {"/api/reset/factory", nullptr, &Api::resetFactory},
    {"/api/journal", &Api::getJournal, nullptr},
    {"/api/plan", &Api::getPlan, nullptr},
};

// Leaves the status at the response's default. A controller call that fails is therefore told in
// the JSON's "result", not by an HTTP error.
HttpResponse jsonAnswer(const Json& p_objJson) {
    HttpResponse stResponse;
    stResponse.body = jsonLine(p_objJson) + "\n";
    return stResponse;
}

// Plain text is given only when the Accept header begins with "text/plain"; "text/html,
// text/plain" still gets JSON. The plain body has no room for the result, so it travels in a
// header.
HttpResponse pairsAnswer(const HttpRequest& p_stRequest, const std::string& p_strPairs,
                         bool p_bResult) {
    if (header(p_stRequest, "accept").find("text/plain") == 0) {
        HttpResponse stResponse;
        stResponse.contentType = "text/plain; charset=utf-8";
        stResponse.body = p_strPairs;
        stResponse.headers.emplace_back("X-Imgctl-Result", p_bResult ? "true" : "false");
        return stResponse;
    }
    return jsonAnswer({{"result", p_bResult}, {"pairs", p_strPairs}});
}

namespace {

// Ten digits always fit the 64-bit value, so the range can be tested after reading: 2147483647
// passes and 2147483648 is refused. p_nValue is left alone on failure.
bool strictInt32(const std::string& p_strText, int32_t& p_nValue) {
    int64_t nValue = 0;
    if (!strictNumber(p_strText, true, 10, nValue) || nValue < INT32_MIN || nValue > INT32_MAX)
        return false;
    p_nValue = static_cast<int32_t>(nValue);
    return true;
}

// Negative numbers are turned away first, since the cast would make large unsigned keys of them.
bool isTableKey(int32_t p_nKey) {
    return p_nKey >= 0 && keyName(static_cast<uint32_t>(p_nKey)) != nullptr;
}

// The body of a route that takes one number; false with the refusal.
bool numberBody(const HttpRequest& p_stRequest, int32_t& p_nValue, HttpResponse& p_stRefusal) {
    if (!strictInt32(p_stRequest.body, p_nValue)) {
        p_stRefusal = refusal(400, "the body must be one decimal 32-bit number, not \"" +
                                       shownInput(p_stRequest.body) + "\"");
        return false;
    }
    return true;
}

// More than p_nMax (0: no bound).
bool beyond(size_t p_nCount, size_t p_nMax) {
    return p_nMax > 0 && p_nCount > p_nMax;
}

// A pair text the library reads as it is written: the shell's strict reading, and inside each
// pair nothing but digits, "-" and the comma (the library's reading of "(34 ,70)" would invent
// a value). Keys of the key table, at most p_nMax pairs. False with the refusal.
bool strictPairText(const std::string& p_strText, size_t p_nMax, HttpResponse& p_stRefusal) {
    std::vector<KeyVal> vecPairs;
    std::string strWhy;
    // Goes from the form of the text to its content: the loops further down rely on pairs that
    // have already been parsed.
    if (!parsePairText(p_strText, vecPairs, strWhy)) {
        p_stRefusal = refusal(400, "pair text: " + strWhy);
        return false;
    }
    bool bInside = false;
    // Tracks whether the character lies between parentheses. What stands between two pairs was
    // already judged by parsePairText, so only the inside is held to the narrower set.
    for (char c : p_strText) {
        if (c == '(' || c == ')') {
            bInside = c == '(';
        } else if (bInside && !(c == '-' || c == ',' || (c >= '0' && c <= '9'))) {
            p_stRefusal = refusal(400, "pair text: write each pair as (k,v), without blanks or +");
            return false;
        }
    }
    if (beyond(vecPairs.size(), p_nMax)) {
        p_stRefusal = refusal(400, "pair text: " + std::to_string(vecPairs.size()) +
                                       " pairs, at most " + std::to_string(p_nMax));
        return false;
    }
    for (const KeyVal& stPair : vecPairs) {
        // The key goes through a signed type so that a negative one is recognised by isTableKey
        // and shown in the refusal as it was written.
        if (!isTableKey(static_cast<int32_t>(stPair.key))) {
            p_stRefusal =
                refusal(400, "pair text: " + std::to_string(static_cast<int32_t>(stPair.key)) +
                                 " is no key of the key table");
            return false;
        }
    }
    return true;
}

// Refuses a body instead of ignoring it, so a caller who sends a value to a route that takes none
// learns that it has no effect.
bool noBody(const HttpRequest& p_stRequest, HttpResponse& p_stRefusal) {
    if (p_stRequest.body.empty())
        return true;
    p_stRefusal = refusal(400, "this route takes no body");
    return false;
}

}  // namespace

// Reads plain decimal digits, with a leading "-" only where p_bSigned allows it; "+", blanks, an
// empty text and a lone "-" fail. The sign does not count towards p_nDigits, but leading zeros do.
// That limit is the only guard against overflow, so it must not exceed 18; the callers here pass
// 10 and 18. p_nValue is written only on success.
bool strictNumber(const std::string& p_strText, bool p_bSigned, size_t p_nDigits,
                  int64_t& p_nValue) {
    const size_t nFirst = p_bSigned && !p_strText.empty() && p_strText[0] == '-' ? 1 : 0;
    if (p_strText.size() <= nFirst || p_strText.size() - nFirst > p_nDigits)
        return false;
    int64_t nValue = 0;
    for (size_t i = nFirst; i < p_strText.size(); ++i) {
        if (p_strText[i] < '0' || p_strText[i] > '9')
            return false;
        nValue = nValue * 10 + (p_strText[i] - '0');
    }
    p_nValue = nFirst == 1 ? -nValue : nValue;
    return true;
}

// Splits the text at commas and checks each key as it comes, stopping at the first bad one. On a
// refusal p_vecKeys may already hold the keys before it, so the caller must not use them.
bool keyList(const std::string& p_strText, size_t p_nMax, std::vector<int32_t>& p_vecKeys,
             HttpResponse& p_stRefusal) {
    p_vecKeys.clear();
    size_t nCount = 0;
    size_t nAt = 0;
    // The "<=" gives an empty text, or the place after a final comma, one more pass: "34," yields
    // an empty second key, which is refused. Without a trailing comma nAt ends at size + 1 and the
    // loop stops.
    while (nAt <= p_strText.size()) {
        size_t nEnd = p_strText.find(',', nAt);
        if (nEnd == std::string::npos)
            nEnd = p_strText.size();
        const std::string strKey = p_strText.substr(nAt, nEnd - nAt);
        int32_t nKey = 0;
        if (!strictInt32(strKey, nKey)) {
            p_stRefusal = refusal(400, "keys: \"" + shownInput(strKey) +
                                           "\" is no decimal 32-bit number (write keys=34,2337)");
            return false;
        }
        if (!isTableKey(nKey)) {
            p_stRefusal =
                refusal(400, "keys: " + std::to_string(nKey) + " is no key of the key table");
            return false;
        }
        p_vecKeys.push_back(nKey);
        if (beyond(++nCount, p_nMax)) {
            p_stRefusal = refusal(400, "keys: more than " + std::to_string(p_nMax) + " keys");
            return false;
        }
        nAt = nEnd + 1;
    }
    return true;
}

Api::Api(ISensorController& p_objCtrl, const BootedBoard& p_stBooted, PageFn p_fnPage,
         DayDrawer* p_pDays)
    : m_objCtrl(p_objCtrl),
      m_nChannel(p_stBooted.channel),
      m_nSchemes(p_stBooted.schemes),
      m_nMaxPairs(p_stBooted.records),
      m_fnPage(std::move(p_fnPage)),
      m_pDays(p_pDays) {
    // readSchedule() runs under m_objChanges here as it does in handle(). Reading once at the
    // start gives the first requests a schedule before any change was made.
    const std::lock_guard<std::mutex> objLock(m_objChanges);
    readSchedule();
}

// Renews the held schedule and switching mode from the controller. The caller must hold
// m_objChanges, because the scheduler's permission is changed and put back on the way, and a
// change in between could be overwritten.
void Api::readSchedule() {
    int nParamMode = 0;
    m_objCtrl.getParamMode(nParamMode);
    const bool bHold = nParamMode != 0;
    // The scheduler is stopped while the schedule is read, and the mode found before is set again
    // once the reading is done.
    if (bHold)
        m_objCtrl.setParamMode(0);
    u32 nMode = 0;
    // -1 stands for a mode that could not be read from the cache.
    const int nSwitchingMode =
        m_objCtrl.getKeyValFromCache(0, KEY_SCHEME_MODE, nMode) >= 0 ? static_cast<int>(nMode) : -1;
    const HeldSchedule stSchedule = readHeldSchedule(m_objCtrl, m_nSchemes, m_nChannel);
    if (bHold)
        m_objCtrl.setParamMode(nParamMode);
    // Taken only after the slow part, so requests that want the copy wait for two assignments and
    // not for the controller.
    const std::lock_guard<std::mutex> objLock(m_objSchedule);
    m_stSchedule = stSchedule;
    m_nSwitchingMode = nSwitchingMode;
}

// Returns the held copy with two fields brought up to date, the current scheme and day or night,
// since both can move without a request to this server. If the scheme cannot be read, the copy's
// own stays; if the day and night state cannot be read, it counts as day.
HeldSchedule Api::schedule() {
    HeldSchedule stSchedule;
    {
        const std::lock_guard<std::mutex> objLock(m_objSchedule);
        stSchedule = m_stSchedule;
    }
    int nScheme = 0;
    if (m_objCtrl.getParamScheme(nScheme))
        stSchedule.currentScheme = nScheme;
    int32_t nState = 0;
    // The channel is passed less one, so channel 1 asks for index 0.
    stSchedule.night = dayNightState(m_nChannel - 1, nState) && nState != 0;
    return stSchedule;
}

int Api::switchingMode() {
    const std::lock_guard<std::mutex> objLock(m_objSchedule);
    return m_nSwitchingMode;
}

// Finds the route and runs its handler. An unknown path gives 404, a known path with a method it
// lacks gives 405.
HttpResponse Api::handle(const HttpRequest& p_stRequest) {
    for (const Route& stRoute : kRoutes) {
        if (p_stRequest.path != stRoute.path)
            continue;
        if (p_stRequest.method == "GET" && stRoute.get != nullptr)
            return (this->*stRoute.get)(p_stRequest);
        if (p_stRequest.method == "POST" && stRoute.post != nullptr) {
            // One change at a time, so that each answer tells the calls of its own change and
            // a change sees the state the one before it left.
            const std::lock_guard<std::mutex> objLock(m_objChanges);
            HttpResponse stResponse = (this->*stRoute.post)(p_stRequest);
            // A refused request changed nothing, so the schedule is read again only after a 200.
            // That includes answers whose "result" reports a failure, as part of the change may
            // have been made.
            if (stResponse.status == 200)
                readSchedule();
            return stResponse;
        }
        HttpResponse stResponse =
            refusal(405, p_stRequest.method == "GET" || p_stRequest.method == "POST"
                             ? "this route takes only " +
                                   std::string(stRoute.get != nullptr ? "GET" : "POST")
                             : "the methods are GET and POST");
        // Names the methods the route does take. Each route has at least one handler, so a missing
        // GET means POST.
        stResponse.headers.emplace_back("Allow", stRoute.get != nullptr && stRoute.post != nullptr
                                                     ? "GET, POST"
                                                 : stRoute.get != nullptr ? "GET"
                                                                          : "POST");
        return stResponse;
    }
    return refusal(404, "no such route");
}

HttpResponse Api::getPage(const HttpRequest&) {
    const HeldSchedule stSchedule = schedule();
    HttpResponse stResponse;
    stResponse.contentType = "text/html; charset=utf-8";
    // The page is made anew for each request, from the current schedule and the health read at
    // that moment.
    stResponse.body = m_fnPage(stSchedule, healthFallbacks(readHealth(m_objCtrl, m_bFactoryReset)));
    return stResponse;
}

HttpResponse Api::getInfo(const HttpRequest&) {
    int nScheme = -1;
    int nParamMode = -1;
    const bool bScheme = m_objCtrl.getParamScheme(nScheme);
    const bool bParamMode = m_objCtrl.getParamMode(nParamMode);
    // "result" is true only when both the scheme and the permission could be read. "paramMode" is
    // asked of the controller now, while "switchingMode" comes from the copy readSchedule() keeps.
    return jsonAnswer({{"result", bScheme && bParamMode},
                       {"channel", m_nChannel},
                       {"sensorType", m_objCtrl.getSensorType()},
                       {"scheme", nScheme},
                       {"paramMode", nParamMode},
                       {"switchingMode", switchingMode()},
                       {"schemes", m_nSchemes}});
}

HttpResponse Api::getStatus(const HttpRequest&) {
    return jsonAnswer(healthJson(readHealth(m_objCtrl, m_bFactoryReset)));
}

// Failure is told with a null "svg" and the reason in "why", still as a normal JSON answer. A
// server set up without a DayDrawer takes the same way.
HttpResponse Api::getPlan(const HttpRequest&) {
    if (m_pDays == nullptr) {
        return jsonAnswer(
            {{"result", false}, {"svg", nullptr}, {"why", "this server draws no day"}});
    }
    const HeldSchedule stSchedule = schedule();
    std::string strSvg;
    std::string strWhy;
    // Drawn without m_objChanges held: a drawing takes seconds, and changes go on meanwhile.
    if (!m_pDays->draw(stSchedule, strSvg, strWhy))
        return jsonAnswer({{"result", false}, {"svg", nullptr}, {"why", strWhy}});
    return jsonAnswer({{"result", true}, {"svg", strSvg}, {"why", nullptr}});
}

HttpResponse Api::getStyle(const HttpRequest&) {
    HttpResponse stResponse;
    stResponse.contentType = "application/xml";
    stResponse.body = m_objCtrl.getUIStyleFile();
    return stResponse;
}

HttpResponse Api::getParameters(const HttpRequest& p_stRequest) {
    std::string strKeys;
    bool bMalformed = false;
    if (!queryValue(p_stRequest.query, "keys", strKeys, bMalformed) || bMalformed)
        return refusal(400, "give the keys once: /api/parameters?keys=34,2337");
    HttpResponse stRefusal;
    std::vector<int32_t> vecKeys;
    if (!keyList(strKeys, m_nMaxPairs, vecKeys, stRefusal))
        return stRefusal;
    std::string strPairs;
    // The controller is given the list in parentheses: 34,2337 becomes (34,2337). keyList has
    // passed the text, so it holds nothing but digits, minus signs and commas.
    const bool bResult = m_objCtrl.getParameters("(" + strKeys + ")", strPairs);
    return pairsAnswer(p_stRequest, strPairs, bResult);
}

HttpResponse Api::getAllParameters(const HttpRequest&) {
    std::string strPairs;
    const bool bResult = m_objCtrl.getAllParameters(strPairs);
    return jsonAnswer({{"result", bResult}, {"pairs", strPairs}});
}

HttpResponse Api::setParameters(const HttpRequest& p_stRequest) {
    HttpResponse stRefusal;
    if (!strictPairText(p_stRequest.body, m_nMaxPairs, stRefusal))
        return stRefusal;
    // The recorder is created after the checks and before the change, so that its lines can cover
    // the calls the change makes. The other handlers that change something keep this order.
    const CallRecorder objCalls;
    const int nResult = m_objCtrl.setParameters(p_stRequest.body, true);
    return jsonAnswer({{"result", nResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::getScheme(const HttpRequest&) {
    int nScheme = -1;
    int nParamMode = -1;
    const bool bScheme = m_objCtrl.getParamScheme(nScheme);
    const bool bParamMode = m_objCtrl.getParamMode(nParamMode);
    return jsonAnswer({{"result", bScheme && bParamMode},
                       {"scheme", nScheme},
                       {"paramMode", nParamMode},
                       {"switchingMode", switchingMode()}});
}

HttpResponse Api::setScheme(const HttpRequest& p_stRequest) {
    int32_t nScheme = 0;
    HttpResponse stRefusal;
    if (!numberBody(p_stRequest, nScheme, stRefusal))
        return stRefusal;
    const CallRecorder objCalls;
    const bool bResult = m_objCtrl.setParamScheme(nScheme);
    // When the controller does not take the scheme, "result" is false and the status stays that of
    // a normal answer.
    return jsonAnswer({{"result", bResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::setParamMode(const HttpRequest& p_stRequest) {
    int32_t nMode = 0;
    HttpResponse stRefusal;
    if (!numberBody(p_stRequest, nMode, stRefusal))
        return stRefusal;
    // The library takes 0 or 1 and reports any other value as a failed check (keeping it).
    if (nMode != 0 && nMode != 1) {
        return refusal(400, "the scheduler's permission is 0 (stopped) or 1 (allowed), not " +
                                std::to_string(nMode));
    }
    const CallRecorder objCalls;
    const bool bResult = m_objCtrl.setParamMode(nMode);
    return jsonAnswer({{"result", bResult}, {"calls", objCalls.lines()}});
}

// Delegates to setParamMode() and adds the two headers that point callers to the new name.
// Refusals carry them as well.
HttpResponse Api::setParamModeOldName(const HttpRequest& p_stRequest) {
    HttpResponse stResponse = setParamMode(p_stRequest);
    stResponse.headers.emplace_back("Deprecation", "true");
    stResponse.headers.emplace_back("Link", "</api/param-mode>; rel=\"successor-version\"");
    return stResponse;
}

HttpResponse Api::flush(const HttpRequest& p_stRequest) {
    HttpResponse stRefusal;
    if (!noBody(p_stRequest, stRefusal))
        return stRefusal;
    const CallRecorder objCalls;
    const int nResult = m_objCtrl.flush();
    return jsonAnswer({{"result", nResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::restore(const HttpRequest& p_stRequest) {
    int32_t nKey = 0;
    HttpResponse stRefusal;
    if (!numberBody(p_stRequest, nKey, stRefusal))
        return stRefusal;
    // numberBody only proves a 32-bit number, so the key is checked against the table before the
    // controller is asked to restore it.
    if (!isTableKey(nKey))
        return refusal(400, std::to_string(nKey) + " is no key of the key table");
    const CallRecorder objCalls;
    const int nResult = m_objCtrl.restore(nKey);
    return jsonAnswer({{"result", nResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::resetLast(const HttpRequest& p_stRequest) {
    HttpResponse stRefusal;
    if (!noBody(p_stRequest, stRefusal))
        return stRefusal;
    const CallRecorder objCalls;
    const bool bResult = m_objCtrl.resetToLastParameters();
    return jsonAnswer({{"result", bResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::resetFactory(const HttpRequest& p_stRequest) {
    HttpResponse stRefusal;
    if (!noBody(p_stRequest, stRefusal))
        return stRefusal;
    const CallRecorder objCalls;
    const bool bResult = m_objCtrl.resetParameters();
    // Remembered for readHealth(), which getPage() and getStatus() call with it; no method here
    // clears it again.
    m_bFactoryReset = true;
    return jsonAnswer({{"result", bResult}, {"calls", objCalls.lines()}});
}

HttpResponse Api::getJournal(const HttpRequest& p_stRequest) {
    // Without "since" in the query this default stays, and the calls are read from the start.
    std::string strSince = "0";
    bool bMalformed = false;
    queryValue(p_stRequest.query, "since", strSince, bMalformed);
    int64_t nSince = 0;
    // Eighteen digits stay below the 64-bit limit, and the unsigned reading rules out negative
    // counts, so the cast to uint64_t below keeps the value.
    if (bMalformed || !strictNumber(strSince, false, 18, nSince))
        return refusal(400, "since: \"" + shownInput(strSince) + "\" is no decimal count");
    std::vector<std::string> vecLines;
    uint64_t nNext = 0;
    const bool bResult =
        callsSince(static_cast<uint64_t>(nSince), kMaxJournalLines, vecLines, nNext);
    return jsonAnswer({{"result", bResult}, {"next", nNext}, {"calls", vecLines}});
}

}  // namespace tool::serve
