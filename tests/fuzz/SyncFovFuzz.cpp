// The field-of-view sync file of fuzzed content, read by sync_fov on channel 1: the zoom position
// it sends the ISP is the one the file's lines give ("zoom1=<n>," within the first 64 lines of
// at most 256 characters, in the first 16 KiB; the name whole, the number an int), and none when
// they give none above 0.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"
#include "IspSim.h"
#include "tables/KeyTable.h"

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The first occurrence of the name that stands whole and is followed by "=" (blanks between)
// decides: it needs a "," somewhere after the "=", and the number after the "=" and its blanks
// must fit an int and end at a blank, a "," or the line's end.
bool entry(const std::string& p_strLine, const std::string& p_strName, int& p_nValue) {
    for (size_t nPos = 0; (nPos = p_strLine.find(p_strName, nPos)) != std::string::npos; ++nPos) {
        const char cBefore = nPos > 0 ? p_strLine[nPos - 1] : ' ';
        if (std::isalnum(static_cast<unsigned char>(cBefore)) || cBefore == '_')
            continue;
        const size_t nEq = p_strLine.find_first_not_of(" \t", nPos + p_strName.size());
        if (nEq == std::string::npos || p_strLine[nEq] != '=')
            continue;
        if (p_strLine.find(',', nEq + 1) == std::string::npos)
            return false;
        size_t nNum = nEq + 1;
        while (nNum < p_strLine.size() && blank(p_strLine[nNum]))
            ++nNum;
        const std::string strRest = p_strLine.substr(nNum);
        if (strRest.empty() || !(std::isdigit(static_cast<unsigned char>(strRest[0])) ||
                                 ((strRest[0] == '-' || strRest[0] == '+') && strRest.size() > 1 &&
                                  std::isdigit(static_cast<unsigned char>(strRest[1])))))
            return false;
        errno = 0;
        char* pEnd = nullptr;
        const long long nValue = std::strtoll(strRest.c_str(), &pEnd, 10);
        if (errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX)
            return false;
        // The line may hold NUL bytes: the number ends where strtoll stopped within the line,
        // not at the first NUL.
        const size_t nStop = static_cast<size_t>(pEnd - strRest.c_str());
        if (nStop < strRest.size() && !blank(strRest[nStop]) && strRest[nStop] != ',')
            return false;
        p_nValue = static_cast<int>(nValue);
        return true;
    }
    return false;
}

int expectedZoom(const std::string& p_strContent) {
    const std::string strText = p_strContent.substr(0, 16 * 1024);
    int nZoom = -1;
    int nFocus = -1;
    size_t nPos = 0;
    for (int nLine = 0; nLine < 64 && nPos < strText.size(); ++nLine) {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nPos, std::min<size_t>(nEnd - nPos, 256));
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        nPos = nEnd + 1;
        entry(strLine, "zoom1", nZoom);
        entry(strLine, "focus1", nFocus);
        if (nZoom > 0 && nFocus > 0)
            break;
    }
    return nZoom;
}

}  // namespace

int fuzzSyncFov(const uint8_t* p_pData, size_t p_nSize) {
    static ISensorController* s_pCtrl = [] {
        ISensorController* p = new ISensorController();
        p->setChannelID(1);
        return p;
    }();
    const std::string strContent(reinterpret_cast<const char*>(p_pData), p_nSize);
    if (!fuzzsupport::writeFile("/mnt/mtd/hd1/program/config/sync_fov.ini", strContent))
        fuzzFail("sync_fov", "cannot lay the file");
    ispsim::clearJournal();
    s_pCtrl->sync_fov();
    int nSent = -1;
    for (const ispsim::Call& stCall : ispsim::journal()) {
        if (stCall.cmd == KEY_MZ_POSITION && stCall.opt == IA_CMD_OPT_SET)
            nSent = stCall.valueIn;
    }
    const int nZoom = expectedZoom(strContent);
    if (nSent != (nZoom > 0 ? nZoom : -1))
        fuzzFail("sync_fov", "the zoom position sent is not the file's");
    return 0;
}
