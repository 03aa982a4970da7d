// The report family every function of the library uses. Each kind first re-reads the debug
// control file as updateDebugLevel does (at the path kept resolved, see DevicePath.h), then tests
// the debug level against its threshold:
//
// clang-format off
//   Macro                                   Kind               Shown when   Colour  Logged
//   SENSOR_ASSERT(ok, "text")               assertion report   level >= 0   31      yes; may abort
//   SENSOR_ASSERT_MSG(ok, "text", fmt...)   the same with a detail text
//   SENSOR_ERROR(fmt...)                    error record       level >= 0   0       yes
//   SENSOR_WARN(fmt...)                     warning            level > 3    0       yes
//   SENSOR_ERR(fmt...)                      error trace        level > 5    0       no
//   SENSOR_DBG(fmt...)                      debug trace        level > 5    0       no
//   SENSOR_DBG_COLOR(colour, fmt...)        debug trace        level > 5    colour  no
//   SENSOR_INFO(fmt...)                     info trace         level > 6    35      no
//   SENSOR_PRINT(colour, fmt...)            plain debug print  level > 5    colour  no (no header)
// clang-format on
//
// The assertion forms evaluate `ok` exactly once, report when it is false and then let the
// caller carry on as if the check had passed, unless the abort switch is on. "text" is the
// condition text printed and logged, passed as the literal the system uses. A report names the
// function it is written in (its header's "fun:" and the abort's signature): write reports in the
// library function itself, not in a helper or lambda it calls; a step the function is split
// into reports through the _AT forms with SENSOR_DIAG_SITE_FROM the function's site.
#pragma once

#include "ISensorController.h"

namespace diag {

// Where a report comes from: source file name (no folders), short and full function name, line.
struct Site {
    const char* file;
    const char* func;
    const char* prettyFunc;
    int line;
};

// The assertion reports the process has made so far (every failed check, shown or not).
uint32_t reportCount();

// p_szDetail may be null (no detail).
void assertionReport(const Site& p_stSite, const char* p_szCond, const char* p_szDetail);
// The formatted forms format into a bounded buffer first.
void assertionReportF(const Site& p_stSite, const char* p_szCond, const char* p_szFmt, ...)
    __attribute__((format(printf, 3, 4)));
void errorRecord(const Site& p_stSite, const char* p_szFmt, ...)
    __attribute__((format(printf, 2, 3)));
void warning(const Site& p_stSite, const char* p_szFmt, ...) __attribute__((format(printf, 2, 3)));

// The gate of the traces and the plain print: re-reads the control file and
// tells whether the debug level is above p_nThreshold. Their macros test it before anything of
// the report is evaluated, so that a closed gate costs the control file's test alone.
bool shownAbove(int32_t p_nThreshold);
// The traces and the plain print, shown once their gate has passed.
void showErrorTrace(const Site& p_stSite, const char* p_szFmt, ...)
    __attribute__((format(printf, 2, 3)));
void showDebugTrace(const Site& p_stSite, int p_nColour, const char* p_szFmt, ...)
    __attribute__((format(printf, 3, 4)));
void showInfoTrace(const Site& p_stSite, const char* p_szFmt, ...)
    __attribute__((format(printf, 2, 3)));
void showPlainPrint(int p_nColour, const char* p_szFmt, ...) __attribute__((format(printf, 2, 3)));

// Size of the formatting buffer of detail and message texts.
enum { kMessageBufferSize = 1024 };

}  // namespace diag

// __FILE_NAME__ (GCC 12, Clang 9) spares the folders at compile time; older camera toolchains
// lack it, and the report strips them from __FILE__ instead.
#ifdef __FILE_NAME__
#define SENSOR_DIAG_FILE __FILE_NAME__
#else
#define SENSOR_DIAG_FILE __FILE__
#endif
#define SENSOR_DIAG_SITE (diag::Site{SENSOR_DIAG_FILE, __func__, __PRETTY_FUNCTION__, __LINE__})
// The site of a report made in a variant of a library function (such as a form with an extra
// argument) on behalf of that function: its name and full signature are given.
#define SENSOR_DIAG_SITE_OF(func, prettyFunc) \
    (diag::Site{SENSOR_DIAG_FILE, func, prettyFunc, __LINE__})
// The site of a report made in a step of a library function on behalf of that function: the
// name and signature of `from` (the function's own SENSOR_DIAG_SITE), the step's line.
#define SENSOR_DIAG_SITE_FROM(from) SENSOR_DIAG_SITE_OF((from).func, (from).prettyFunc)

#define SENSOR_ASSERT(ok, condText)                                     \
    do {                                                                \
        if (!(ok))                                                      \
            diag::assertionReport(SENSOR_DIAG_SITE, condText, nullptr); \
    } while (0)
#define SENSOR_ASSERT_MSG(ok, condText, ...)                                 \
    do {                                                                     \
        if (!(ok))                                                           \
            diag::assertionReportF(SENSOR_DIAG_SITE, condText, __VA_ARGS__); \
    } while (0)
#define SENSOR_ERROR(...) diag::errorRecord(SENSOR_DIAG_SITE, __VA_ARGS__)
#define SENSOR_ASSERT_AT(site, ok, condText)                \
    do {                                                    \
        if (!(ok))                                          \
            diag::assertionReport(site, condText, nullptr); \
    } while (0)
#define SENSOR_ASSERT_MSG_AT(site, ok, condText, ...)            \
    do {                                                         \
        if (!(ok))                                               \
            diag::assertionReportF(site, condText, __VA_ARGS__); \
    } while (0)
#define SENSOR_ERROR_AT(site, ...) diag::errorRecord(site, __VA_ARGS__)
#define SENSOR_WARN_AT(site, ...) diag::warning(site, __VA_ARGS__)
#define SENSOR_ERR_AT(site, ...)                     \
    do {                                             \
        if (diag::shownAbove(5))                     \
            diag::showErrorTrace(site, __VA_ARGS__); \
    } while (0)
#define SENSOR_WARN(...) diag::warning(SENSOR_DIAG_SITE, __VA_ARGS__)
#define SENSOR_ERR(...)                                          \
    do {                                                         \
        if (diag::shownAbove(5))                                 \
            diag::showErrorTrace(SENSOR_DIAG_SITE, __VA_ARGS__); \
    } while (0)
#define SENSOR_DBG(...)                                             \
    do {                                                            \
        if (diag::shownAbove(5))                                    \
            diag::showDebugTrace(SENSOR_DIAG_SITE, 0, __VA_ARGS__); \
    } while (0)
#define SENSOR_DBG_COLOR(colour, ...)                                    \
    do {                                                                 \
        if (diag::shownAbove(5))                                         \
            diag::showDebugTrace(SENSOR_DIAG_SITE, colour, __VA_ARGS__); \
    } while (0)
#define SENSOR_INFO(...)                                        \
    do {                                                        \
        if (diag::shownAbove(6))                                \
            diag::showInfoTrace(SENSOR_DIAG_SITE, __VA_ARGS__); \
    } while (0)
#define SENSOR_PRINT(colour, ...)                      \
    do {                                               \
        if (diag::shownAbove(5))                       \
            diag::showPlainPrint(colour, __VA_ARGS__); \
    } while (0)
