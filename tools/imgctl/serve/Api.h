// The routes of imgctl serve: each maps one to one onto a call of the library's text interface,
// its scheme calls or its health. Every JSON answer carries "result", the library's own result
// exactly as it returned it (an error of the library is a 200 with that result; the HTTP status
// belongs to the HTTP layer; GET /api/plan's is whether the day was drawn); an answer that
// changed something carries "calls", the ISP calls it made.
//
//   GET  /                     the page (the page function)
//   GET  /api/info             getSensorType, getParamScheme, getParamMode, the switching mode
//   GET  /api/status           imgctl_health, imgctl_health_summary
//   GET  /api/style            getUIStyleFile (application/xml)
//   GET  /api/parameters?keys=34,2337   getParameters; Accept: text/plain gives the pair text
//   GET  /api/parameters/all   getAllParameters
//   POST /api/parameters       setParameters(pair text, true)
//   GET  /api/scheme           getParamScheme, getParamMode, the switching mode
//   POST /api/scheme           setParamScheme(N)
//   POST /api/param-mode       setParamMode(N), N 0 or 1; /api/mode is its old name, taken for
//                              one release
//   POST /api/flush            flush()
//   POST /api/restore          restore(key)
//   POST /api/reset/last       resetToLastParameters()
//   POST /api/reset/factory    resetParameters()
//   GET  /api/journal?since=S  the ISP calls counted from S on
//   GET  /api/plan             the day as the scheduler runs it (the day drawer), as SVG
//
// Two names that are easily confused: "paramMode" is getParamMode's permission for the scheduler
// to switch (1 allowed, 0 stopped); "switchingMode" is the switching mode, KEY_SCHEME_MODE of
// scheme 0 (0 off, 1 by schedule, 2 by day/night state).
//
// Input reaches the library only through its own parsers, after a strict check here: numbers
// are decimal 32-bit integers without blanks or "+"; a pair text is what the shell's `set`
// takes, written without blanks or signs other than "-" inside a pair, of keys of the key
// table, at most as many pairs as a scheme of the booted controller holds records (the
// controller would drop the pairs beyond them); anything else is refused with 400 and nothing
// reaches the library. An unknown path is 404, a method a route does not take 405 with Allow.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Http.h"
#include "ISensorController.h"
#include "common/Boot.h"
#include "common/Health.h"
#include "common/Schedule.h"

namespace tool::serve {

// The most journal lines one answer of /api/journal carries.
constexpr size_t kMaxJournalLines = 500;

// A decimal number of at most p_nDigits digits, "-" first when p_bSigned; nothing else.
bool strictNumber(const std::string& p_strText, bool p_bSigned, size_t p_nDigits,
                  int64_t& p_nValue);
// A key list "34,2337" of the key table, at most p_nMax keys (0: no bound), in p_vecKeys; false
// with the refusal.
bool keyList(const std::string& p_strText, size_t p_nMax, std::vector<int32_t>& p_vecKeys,
             HttpResponse& p_stRefusal);

// A JSON answer: the document as one line of ASCII (other characters escaped, bytes that are no
// UTF-8 replaced).
HttpResponse jsonAnswer(const Json& p_objJson);
// The answer of GET /api/parameters: the pair text and the result as JSON, or the pair text
// alone (the result in X-Imgctl-Result) where the request accepts text/plain first.
HttpResponse pairsAnswer(const HttpRequest& p_stRequest, const std::string& p_strPairs,
                         bool p_bResult);

class Api : public Routes {
public:
    // The page GET / answers (text/html), made from the controller when asked, with the schedule
    // the controller holds and the fallbacks of its boot.
    using PageFn = std::function<std::string(const HeldSchedule& p_stSchedule,
                                             const std::vector<HealthFallback>& p_vecFallbacks)>;

    // p_stBooted: what the controller's boot found: its 1-based channel, its user schemes and
    // the records of a scheme, the most pairs of a text or keys of a list (no bound by count when
    // unknown, 0). p_pDays: what draws the controller's day (started); null: none.
    // Reads the schedule the controller holds (readSchedule): construct it right after the boot,
    // before any request.
    Api(ISensorController& p_objCtrl, const BootedBoard& p_stBooted, PageFn p_fnPage,
        DayDrawer* p_pDays = nullptr);

    // Any thread. The changes (POST) are carried out one at a time, reads meanwhile.
    HttpResponse handle(const HttpRequest& p_stRequest) override;

private:
    struct Route;
    static const Route kRoutes[];

    // Reads the schedule the controller holds from its value cache: the switching mode (scheme
    // 0's KEY_SCHEME_MODE) and each scheme's window. At construction and after every change,
    // with m_objChanges held: no change runs meanwhile, and the scheduler's switching is held
    // for the moment of the read (setParamMode(0)) and given back as it was. Only a change
    // moves these records: a scheduler's switch writes a scheme's own values again.
    void readSchedule();
    // The schedule read last, with the current scheme and the day/night state read now.
    HeldSchedule schedule();
    // The switching mode read last; -1 when scheme 0 holds no KEY_SCHEME_MODE.
    int switchingMode();

    HttpResponse getPage(const HttpRequest& p_stRequest);
    HttpResponse getInfo(const HttpRequest& p_stRequest);
    HttpResponse getStatus(const HttpRequest& p_stRequest);
    HttpResponse getPlan(const HttpRequest& p_stRequest);
    HttpResponse getStyle(const HttpRequest& p_stRequest);
    HttpResponse getParameters(const HttpRequest& p_stRequest);
    HttpResponse getAllParameters(const HttpRequest& p_stRequest);
    HttpResponse setParameters(const HttpRequest& p_stRequest);
    HttpResponse getScheme(const HttpRequest& p_stRequest);
    HttpResponse setScheme(const HttpRequest& p_stRequest);
    HttpResponse setParamMode(const HttpRequest& p_stRequest);
    // The same under its old name, with a Deprecation header naming the new one.
    HttpResponse setParamModeOldName(const HttpRequest& p_stRequest);
    HttpResponse flush(const HttpRequest& p_stRequest);
    HttpResponse restore(const HttpRequest& p_stRequest);
    HttpResponse resetLast(const HttpRequest& p_stRequest);
    HttpResponse resetFactory(const HttpRequest& p_stRequest);
    HttpResponse getJournal(const HttpRequest& p_stRequest);

    ISensorController& m_objCtrl;
    const int m_nChannel;
    const int m_nSchemes;
    const size_t m_nMaxPairs;  // 0: no bound by count
    PageFn m_fnPage;
    DayDrawer* m_pDays;
    std::mutex m_objChanges;  // one change at a time
    // The last init was the factory reset POST /api/reset/factory asked for.
    std::atomic<bool> m_bFactoryReset{false};
    std::mutex m_objSchedule;  // guards the two below
    HeldSchedule m_stSchedule;
    int m_nSwitchingMode = -1;
};

}  // namespace tool::serve
