// The debug control file of fuzzed content: the level and abort switch updateDebugLevel takes are
// the ones its first two lines give, read the way atoi reads them (within the int32 range) from
// the first 256 bytes, each line cut to 64 characters.
#include <climits>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"

namespace {

// Line p_nIndex of the text, without "\n" and one trailing "\r", cut to 64 characters.
std::string line(const std::string& p_strText, int p_nIndex) {
    std::string::size_type nStart = 0;
    for (int i = 0; i < p_nIndex; ++i) {
        const std::string::size_type nNl = p_strText.find('\n', nStart);
        if (nNl == std::string::npos)
            return std::string();
        nStart = nNl + 1;
    }
    std::string strLine = p_strText.substr(nStart, p_strText.find('\n', nStart) - nStart);
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.pop_back();
    return strLine.substr(0, 64);
}

long long value(const std::string& p_strLine) {
    const long long n = std::strtoll(p_strLine.c_str(), nullptr, 10);
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n;
}

}  // namespace

int fuzzControlFile(const uint8_t* p_pData, size_t p_nSize) {
    const std::string strContent(reinterpret_cast<const char*>(p_pData), p_nSize);
    if (!fuzzsupport::writeFile("/tmp/Debug.sign", strContent))
        fuzzFail("control_file", "cannot lay the control file");
    g_nDebugLevel = 2;
    g_bEnAssert = false;
    updateDebugLevel();
    const int nLevel = g_nDebugLevel.load();
    const bool bAbort = g_bEnAssert.load();
    // Quiet again, and never aborting, for what follows.
    fuzzsupport::removeFile("/tmp/Debug.sign");
    g_nDebugLevel = 1;
    g_bEnAssert = false;

    const std::string strRead = strContent.substr(0, 256);
    const std::string strLevel = line(strRead, 0);
    const std::string strAbort = line(strRead, 1);
    if (nLevel != (strLevel.empty() ? 1 : value(strLevel)))
        fuzzFail("control_file", "the level is not the first line's number");
    if (bAbort != (!strAbort.empty() && value(strAbort) != 0))
        fuzzFail("control_file", "the abort switch is not the second line's");
    return 0;
}
