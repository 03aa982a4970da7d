// The report family and the debug control file.
#include "SensorDiag.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DevicePath.h"
#include "QXFile.h"
#include "QXLogger.h"
#include "tables/DevicePaths.h"

// The C library's assertion failure call, declared here because <assert.h> hides it in builds
// with NDEBUG: uClibc(-ng) names it __assert, glibc and musl __assert_fail (glibc's own __assert
// takes no function name).
#if defined(__UCLIBC__)
extern "C" void __assert(const char* p_szAssertion, const char* p_szFile, unsigned int p_nLine,
                         const char* p_szFunction) noexcept __attribute__((noreturn));
#define IMGCTL_ASSERT_FAIL __assert
#else
extern "C" void __assert_fail(const char* p_szAssertion, const char* p_szFile, unsigned int p_nLine,
                              const char* p_szFunction) noexcept __attribute__((noreturn));
#define IMGCTL_ASSERT_FAIL __assert_fail
#endif

std::atomic<int32_t> g_nDebugLevel{1};
std::atomic<bool> g_bEnAssert{false};

namespace {

// The control file below the device root, resolved when the library is loaded, at each init and
// whenever the root is set through the platform (see DevicePath.h).
KeptDevicePath g_objControlPath(devicepath::kDebugControl);
const int kLogMaxSize = 10240;
const int kLogMaxFiles = 3;

// The control file holds two short numbers; never read more than this from it.
const size_t kControlReadMax = 256;
const size_t kControlLineMax = 64;

const char kTagAssert[] = "[sensor assert]";
const char kTagWarn[] = "[sensor warn]";
const char kTagErr[] = "[sensor err]";
const char kTagDbg[] = "[sensor dbg]";
const char kTagInfo[] = "[sensor info]";

// The control file is honoured only as a regular file of root or of this process's user:
// /tmp is world-writable, so anything else may be planted by another user.
bool trustedControlFile(const struct stat& p_st) {
    return S_ISREG(p_st.st_mode) && (p_st.st_uid == 0 || p_st.st_uid == geteuid());
}

// atoi's reading of a decimal line, clamped to the int32 range instead of overflowing.
int32_t lineValue(const std::string& p_strLine) {
    long long nValue = std::strtoll(p_strLine.c_str(), nullptr, 10);
    if (nValue > INT32_MAX)
        return INT32_MAX;
    if (nValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(nValue);
}

// Line p_nIndex (0-based) of p_szText, without its line break, cut to kControlLineMax.
std::string lineOf(const char* p_szText, size_t p_nLen, int p_nIndex) {
    size_t nPos = 0;
    for (int i = 0; i < p_nIndex; ++i) {
        const void* pNl = std::memchr(p_szText + nPos, '\n', p_nLen - nPos);
        if (pNl == nullptr)
            return std::string();
        nPos = static_cast<size_t>(static_cast<const char*>(pNl) - p_szText) + 1;
    }
    const void* pNl = std::memchr(p_szText + nPos, '\n', p_nLen - nPos);
    size_t nEnd = pNl ? static_cast<size_t>(static_cast<const char*>(pNl) - p_szText) : p_nLen;
    std::string strLine(p_szText + nPos, nEnd - nPos);
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    if (strLine.size() > kControlLineMax)
        strLine.resize(kControlLineMax);
    return strLine;
}

const char* baseName(const char* p_szFile) {
    if (p_szFile == nullptr)
        return "";
    const char* szSlash = std::strrchr(p_szFile, '/');
    return szSlash ? szSlash + 1 : p_szFile;
}

const char* orEmpty(const char* p_sz) {
    return p_sz ? p_sz : "";
}

void colour(int p_nColour) {
    printf("\033[%dm\033[%dm", 0, p_nColour);
}
void colourReset() {
    printf("\033[0m");
}

void header(const char* p_szTag, const diag::Site& p_stSite) {
    printf("%s file:%s fun:%s line:%d\n", p_szTag, baseName(p_stSite.file), orEmpty(p_stSite.func),
           p_stSite.line);
}

// The "file:... fun:... line:..." text of a log entry.
void siteText(char* p_szBuf, size_t p_nSize, const diag::Site& p_stSite) {
    snprintf(p_szBuf, p_nSize, "file:%s fun:%s line:%d\n", baseName(p_stSite.file),
             orEmpty(p_stSite.func), p_stSite.line);
}

// A fresh logger per block; a logger failure is ignored.
void logEntries(const char* p_szTag, const char* p_szFirst, const char* p_szSecond) {
    try {
        QXLogger objLogger;
        if (!objLogger.init(devicepath::kErrorLog, kLogMaxSize, kLogMaxFiles))
            return;
        objLogger.writeLog(p_szTag, p_szFirst);
        if (p_szSecond != nullptr)
            objLogger.writeLog(p_szTag, p_szSecond);
    } catch (...) {
    }
}

void vformat(char* p_szBuf, const char* p_szFmt, va_list p_ap) {
    p_szBuf[0] = '\0';
    if (p_szFmt != nullptr)
        vsnprintf(p_szBuf, diag::kMessageBufferSize, p_szFmt, p_ap);
}

// Standard output of the traced kinds: colour, header (when tagged), message, reset.
void showMessage(int p_nColour, const char* p_szTag, const diag::Site* p_pSite,
                 const char* p_szMessage) {
    flockfile(stdout);
    colour(p_nColour);
    if (p_szTag != nullptr && p_pSite != nullptr)
        header(p_szTag, *p_pSite);
    fputs(p_szMessage, stdout);
    colourReset();
    funlockfile(stdout);
    fflush(stdout);
}

// The traces are shown but never logged, so they are printed straight from their format: no
// buffer bounds them, and a long text (the merged style document, say) is shown whole.
void showFormatted(int p_nColour, const char* p_szTag, const diag::Site* p_pSite,
                   const char* p_szFmt, va_list p_ap) {
    flockfile(stdout);
    colour(p_nColour);
    if (p_szTag != nullptr && p_pSite != nullptr)
        header(p_szTag, *p_pSite);
    if (p_szFmt != nullptr)
        vprintf(p_szFmt, p_ap);
    colourReset();
    funlockfile(stdout);
    fflush(stdout);
}

// Error record and warning: shown and logged with the kind's tag.
void loggedReport(const char* p_szTag, const diag::Site& p_stSite, const char* p_szFmt,
                  va_list p_ap) {
    char szMessage[diag::kMessageBufferSize];
    vformat(szMessage, p_szFmt, p_ap);
    showMessage(0, p_szTag, &p_stSite, szMessage);
    char szSite[diag::kMessageBufferSize];
    siteText(szSite, sizeof(szSite), p_stSite);
    logEntries(p_szTag, szSite, szMessage);
}

inline void rereadControlFile();

// The assertion report. The detail is either a ready text (p_szDetail) or a format with its
// arguments (p_szFmt, p_pAp), formatted only when block 2 is shown.
// The assertion reports the process has made (a failed check, shown or not).
std::atomic<uint32_t> g_nReports{0};

void assertionCore(const diag::Site& p_stSite, const char* p_szCond, const char* p_szDetail,
                   const char* p_szFmt, va_list* p_pAp) {
    g_nReports.fetch_add(1, std::memory_order_relaxed);
    const char* szCond = orEmpty(p_szCond);
    rereadControlFile();
    if (g_nDebugLevel.load() >= 0) {
        flockfile(stdout);
        colour(31);
        header(kTagAssert, p_stSite);
        printf("%s   ~~~Assertion failed.\n", szCond);
        colourReset();
        funlockfile(stdout);
        fflush(stdout);

        char szSite[diag::kMessageBufferSize];
        siteText(szSite, sizeof(szSite), p_stSite);
        char szCondLine[diag::kMessageBufferSize];
        snprintf(szCondLine, sizeof(szCondLine), "%s   ~~~Assertion failed.\n", szCond);
        logEntries(kTagAssert, szSite, szCondLine);
    }

    rereadControlFile();
    if (g_nDebugLevel.load() >= 0) {
        char szDetail[diag::kMessageBufferSize];
        szDetail[0] = '\0';
        if (p_szDetail != nullptr) {
            snprintf(szDetail, sizeof(szDetail), "%s", p_szDetail);
        } else if (p_szFmt != nullptr && p_pAp != nullptr) {
            vformat(szDetail, p_szFmt, *p_pAp);
        }
        showMessage(31, nullptr, nullptr, szDetail);
        logEntries(kTagAssert, szDetail, nullptr);
    }

    if (g_bEnAssert.load()) {
        fflush(stdout);
        IMGCTL_ASSERT_FAIL("bRet", baseName(p_stSite.file),
                           static_cast<unsigned int>(p_stSite.line), orEmpty(p_stSite.prettyFunc));
    }
}

// The rest of the re-read once the control file exists at p_szPath, the kept path (p_st: its
// lstat). The file read is the one tested, whatever IMGCTL_ROOT says meanwhile.
__attribute__((noinline)) void readControlFile(const char* p_szPath, const struct stat& p_st) {
    try {
        if (!trustedControlFile(p_st))
            return;

        // No final link, no blocking on a FIFO swapped in after the lstat.
        QXFile objFile;
        if (!objFile.open(p_szPath, QXFile::modeRead | QXFile::modeNoFollow | QXFile::modeResolved))
            return;
        struct stat stOpen;
        if (::fstat(objFile.getFileHandle(), &stOpen) != 0 || !trustedControlFile(stOpen))
            return;

        char szText[kControlReadMax];
        int nRead = objFile.read(szText, static_cast<int>(sizeof(szText)));
        objFile.close();
        if (nRead < 0)
            return;
        size_t nLen = static_cast<size_t>(nRead);

        std::string strLevel = lineOf(szText, nLen, 0);
        std::string strAbort = lineOf(szText, nLen, 1);
        g_nDebugLevel.store(strLevel.empty() ? 1 : lineValue(strLevel), std::memory_order_relaxed);
        g_bEnAssert.store(strAbort.empty() ? false : lineValue(strAbort) != 0,
                          std::memory_order_relaxed);
    } catch (...) {
        // Keep the current values.
    }
}

// The re-read of the control file that every gated report makes first. While the file is
// absent its whole cost is the existence test of the kept path: no look-up of the root, no
// building, no allocation.
inline void rereadControlFile() {
    const char* szPath = g_objControlPath.resolved();
    if (szPath == nullptr)
        return;  // not resolved yet: keep the current values
    struct stat st;
    if (::lstat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // Plain stores: the globals are read without ordering against anything else.
            g_nDebugLevel.store(1, std::memory_order_relaxed);
            g_bEnAssert.store(false, std::memory_order_relaxed);
        }
        return;  // any other failure: as if it could not be opened
    }
    readControlFile(szPath, st);
}

}  // namespace

// The host's own call resolves the control file under the root of the moment first, as it
// always did: libimgctl.so keeps its platform to itself, so a host (or imgctl) that set a new
// root has the reports' gate take it here without an init.
void updateDebugLevel() {
    resolveKeptDevicePaths();
    rereadControlFile();
}

namespace diag {

uint32_t reportCount() {
    return g_nReports.load(std::memory_order_relaxed);
}

void assertionReport(const Site& p_stSite, const char* p_szCond, const char* p_szDetail) {
    assertionCore(p_stSite, p_szCond, p_szDetail, nullptr, nullptr);
}

void assertionReportF(const Site& p_stSite, const char* p_szCond, const char* p_szFmt, ...) {
    va_list ap;
    va_start(ap, p_szFmt);
    assertionCore(p_stSite, p_szCond, nullptr, p_szFmt, &ap);
    va_end(ap);
}

void errorRecord(const Site& p_stSite, const char* p_szFmt, ...) {
    rereadControlFile();
    if (g_nDebugLevel.load() < 0)
        return;
    va_list ap;
    va_start(ap, p_szFmt);
    loggedReport(kTagAssert, p_stSite, p_szFmt, ap);
    va_end(ap);
}

void warning(const Site& p_stSite, const char* p_szFmt, ...) {
    rereadControlFile();
    if (g_nDebugLevel.load() <= 3)
        return;
    va_list ap;
    va_start(ap, p_szFmt);
    loggedReport(kTagWarn, p_stSite, p_szFmt, ap);
    va_end(ap);
}

bool shownAbove(int32_t p_nThreshold) {
    rereadControlFile();
    return g_nDebugLevel.load(std::memory_order_relaxed) > p_nThreshold;
}

void showErrorTrace(const Site& p_stSite, const char* p_szFmt, ...) {
    va_list ap;
    va_start(ap, p_szFmt);
    showFormatted(0, kTagErr, &p_stSite, p_szFmt, ap);
    va_end(ap);
}

void showDebugTrace(const Site& p_stSite, int p_nColour, const char* p_szFmt, ...) {
    va_list ap;
    va_start(ap, p_szFmt);
    showFormatted(p_nColour, kTagDbg, &p_stSite, p_szFmt, ap);
    va_end(ap);
}

void showInfoTrace(const Site& p_stSite, const char* p_szFmt, ...) {
    va_list ap;
    va_start(ap, p_szFmt);
    showFormatted(35, kTagInfo, &p_stSite, p_szFmt, ap);
    va_end(ap);
}

void showPlainPrint(int p_nColour, const char* p_szFmt, ...) {
    va_list ap;
    va_start(ap, p_szFmt);
    showFormatted(p_nColour, nullptr, nullptr, p_szFmt, ap);
    va_end(ap);
}

}  // namespace diag
