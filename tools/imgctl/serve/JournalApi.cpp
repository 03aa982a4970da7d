/*
 * Serves a recorded ISP journal through the paths of the live server, without a controller behind
 * them. recordingOf condenses the journal once into a Recording: the last value of each key, the
 * call lines and the time span. JournalApi::handle then answers from that record alone, first
 * sorting out unknown paths, changes and wrong methods, so that the code after these checks sees
 * only GETs of known routes. Its handlers only read the record, and the shared helpers of the live
 * API check the input and shape the answers.
 */
#include "JournalApi.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "Api.h"

namespace tool::serve {

namespace {

// The routes of the live server that change something: refused here.
const char* const kWriteRoutes[] = {
    "/api/parameters", "/api/scheme",  "/api/param-mode", "/api/mode",
    "/api/flush",      "/api/restore", "/api/reset/last", "/api/reset/factory",
};
// The routes read here, GET only.
const char* const kReadRoutes[] = {
    "/",           "/api/info",    "/api/status", "/api/style",          "/api/parameters",
    "/api/scheme", "/api/journal", "/api/plan",   "/api/parameters/all",
};

// Compares whole strings, so "/api/info/" with a trailing slash is not listed and ends as a 404.
bool listed(const char* const* p_ppBegin, const char* const* p_ppEnd, const std::string& p_str) {
    for (const char* const* pp = p_ppBegin; pp != p_ppEnd; ++pp) {
        if (p_str == *pp)
            return true;
    }
    return false;
}

// Pairs are joined without a separator: keys 34 and 2337 with the values 5 and -1 read
// "(34,5)(2337,-1)".
std::string pairText(uint32_t p_nKey, int32_t p_nValue) {
    return "(" + std::to_string(p_nKey) + "," + std::to_string(p_nValue) + ")";
}

}  // namespace

Recording recordingOf(const std::string& p_strPath, const ispjournal::Journal& p_stJournal,
                      int p_nChannel) {
    Recording stRecording;
    stRecording.path = p_strPath;
    stRecording.channel = p_nChannel;
    // The caller's channel counts from 1, the journal's from 0: channel 1 selects the entries
    // marked 0. Values and calls must both use the converted number, or they would describe
    // different channels.
    const int32_t nIspChannel = p_nChannel - 1;
    stRecording.values = journal::heldValues(p_stJournal, nIspChannel);
    for (const ispjournal::Entry& stEntry : p_stJournal.entries) {
        if (stEntry.channel == nIspChannel)
            stRecording.calls.push_back(journal::callLine(stEntry));
    }
    // The count and the time span below cover the entries of all channels, so the count can exceed
    // the number of call lines kept above. The page and the style are not filled in here, though
    // handle serves both from the record.
    stRecording.entries = p_stJournal.entries.size();
    if (!p_stJournal.entries.empty()) {
        const ispjournal::Entry& stFirst = p_stJournal.entries.front();
        const ispjournal::Entry& stLast = p_stJournal.entries.back();
        stRecording.from = journal::wallText(stFirst.wallNs);
        stRecording.to = journal::wallText(stLast.wallNs);
        // The length comes from the monotonic stamps, since the wall clock may be set during a
        // recording. Stamps that run backwards give 0 instead of a wrong difference; 1500000000 ns
        // apart gives 1.5.
        stRecording.seconds = stLast.monoNs >= stFirst.monoNs
                                  ? static_cast<double>(stLast.monoNs - stFirst.monoNs) / 1e9
                                  : 0;
    }
    return stRecording;
}

std::string recordingNote(const Recording& p_stRecording, const std::string& p_strBoard) {
    std::string str = "A recording, read-only: the journal " + p_stRecording.path + ", " +
                      std::to_string(p_stRecording.entries) +
                      (p_stRecording.entries == 1 ? " entry" : " entries");
    // An empty start time means a journal without entries; the note then gives the count 0 and no
    // span.
    if (!p_stRecording.from.empty()) {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%.3f", p_stRecording.seconds);
        str += " from " + p_stRecording.from + " to " + p_stRecording.to + " (" + sz + " s)";
    }
    str += ". Each item shows the last value its key held in it on channel " +
           std::to_string(p_stRecording.channel) +
           " (as the ISP got it in a set or answered a get); nothing here reaches a camera. "
           "Laid out with the style of the board " +
           p_strBoard + ".";
    return str;
}

Json JournalApi::recordingJson() const {
    return Json{{"journal", m_stRecording.path},
                {"entries", m_stRecording.entries},
                {"from", m_stRecording.from.empty() ? Json(nullptr) : Json(m_stRecording.from)},
                {"to", m_stRecording.to.empty() ? Json(nullptr) : Json(m_stRecording.to)},
                {"seconds", m_stRecording.seconds},
                {"keys", m_stRecording.values.size()}};
}

HttpResponse JournalApi::handle(const HttpRequest& p_stRequest) {
    const std::string& strPath = p_stRequest.path;
    const bool bRead = listed(std::begin(kReadRoutes), std::end(kReadRoutes), strPath);
    const bool bWrite = listed(std::begin(kWriteRoutes), std::end(kWriteRoutes), strPath);
    if (!bRead && !bWrite)
        return refusal(404, "no such route");
    // A path may be in both lists, and then the method decides: POST /api/parameters is refused
    // here with 403, while its GET goes on. A path that only changes something, such as
    // /api/flush, gets 403 for every method, GET included. What falls through, such as PUT
    // /api/scheme or POST /api/info, meets the 405 below.
    if (bWrite && (p_stRequest.method == "POST" || !bRead)) {
        return refusal(403, "read-only: this server shows the recording " + m_stRecording.path +
                                " and changes nothing");
    }
    if (p_stRequest.method != "GET" || !bRead) {
        HttpResponse stResponse = refusal(405, "this server shows a recording: the method is GET");
        stResponse.headers.emplace_back("Allow", "GET");
        return stResponse;
    }
    if (strPath == "/") {
        HttpResponse stResponse;
        stResponse.contentType = "text/html; charset=utf-8";
        stResponse.body = m_stRecording.page;
        return stResponse;
    }
    if (strPath == "/api/style") {
        HttpResponse stResponse;
        stResponse.contentType = "application/xml";
        stResponse.body = m_stRecording.style;
        return stResponse;
    }
    if (strPath == "/api/info") {
        return jsonAnswer({{"result", true},
                           {"channel", m_stRecording.channel},
                           {"readOnly", true},
                           {"recording", recordingJson()}});
    }
    if (strPath == "/api/status") {
        return jsonAnswer({{"result", -1},
                           {"why", "a recording holds no health record of the camera"},
                           {"fallbacks", Json::array()},
                           {"recording", recordingJson()}});
    }
    if (strPath == "/api/scheme") {
        // The journal gives no scheme or mode to report, so the fields stay present but hold -1,
        // which is neither a paramMode (0 or 1) nor a switching mode (0 to 2).
        return jsonAnswer(
            {{"result", false}, {"scheme", -1}, {"paramMode", -1}, {"switchingMode", -1}});
    }
    if (strPath == "/api/plan") {
        return jsonAnswer({{"result", false},
                           {"svg", nullptr},
                           {"why",
                            "a recording draws no day (imgctl replay --svg draws its "
                            "timeline)"}});
    }
    if (strPath == "/api/parameters")
        return getParameters(p_stRequest);
    if (strPath == "/api/parameters/all")
        return getAllParameters();
    return getJournal(p_stRequest);
}

HttpResponse JournalApi::getParameters(const HttpRequest& p_stRequest) const {
    std::string strKeys;
    bool bMalformed = false;
    // The flag must be tested besides the return value: "keys=34&keys=35" is found, yet malformed,
    // and would otherwise be answered for 34 alone.
    if (!queryValue(p_stRequest.query, "keys", strKeys, bMalformed) || bMalformed)
        return refusal(400, "give the keys once: /api/parameters?keys=34,2337");
    HttpResponse stRefusal;
    std::vector<int32_t> vecKeys;
    // The 0 lifts the bound on the number of keys: nothing is sent to a controller whose scheme
    // could limit it.
    if (!keyList(strKeys, 0, vecKeys, stRefusal))
        return stRefusal;
    // A key the recording does not hold is left out, and the result is false.
    std::string strPairs;
    bool bAll = true;
    for (int32_t nKey : vecKeys) {
        const auto it = m_stRecording.values.find(static_cast<uint32_t>(nKey));
        if (it == m_stRecording.values.end()) {
            bAll = false;
            continue;
        }
        strPairs += pairText(it->first, it->second.value);
    }
    return pairsAnswer(p_stRequest, strPairs, bAll);
}

HttpResponse JournalApi::getAllParameters() const {
    std::string strPairs;
    for (const auto& [nKey, stValue] : m_stRecording.values)
        strPairs += pairText(nKey, stValue.value);
    return jsonAnswer({{"result", true}, {"pairs", strPairs}});
}

HttpResponse JournalApi::getJournal(const HttpRequest& p_stRequest) const {
    // queryValue leaves this default alone when the query has no "since", so a missing parameter
    // reads from the first call.
    std::string strSince = "0";
    bool bMalformed = false;
    queryValue(p_stRequest.query, "since", strSince, bMalformed);
    int64_t nSince = 0;
    // At most 18 digits always fit into int64_t, and with the sign refused the count cannot be
    // negative.
    if (bMalformed || !strictNumber(strSince, false, 18, nSince))
        return refusal(400, "since: \"" + shownInput(strSince) + "\" is no decimal count");
    const std::vector<std::string>& vecCalls = m_stRecording.calls;
    // Both ends are held within the list, so the iterators below stay valid. With 1200 calls,
    // since=1000 gives calls 1000 to 1199 and next 1200; since=0 gives the first 500 and next 500.
    // A count beyond the end, such as 5000, gives no calls and next 1200. A client reads
    // everything by sending "next" back as "since" until no calls come.
    const size_t nFrom = std::min(static_cast<size_t>(nSince), vecCalls.size());
    const size_t nTo = std::min(vecCalls.size(), nFrom + kMaxJournalLines);
    return jsonAnswer(
        {{"result", true},
         {"next", nTo},
         {"calls", std::vector<std::string>(vecCalls.begin() + static_cast<std::ptrdiff_t>(nFrom),
                                            vecCalls.begin() + static_cast<std::ptrdiff_t>(nTo))}});
}

}  // namespace tool::serve
