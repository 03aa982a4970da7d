// The machine information file: "name=value" lines.
#include "MachineInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "QXFile.h"

namespace {

const size_t kMaxLines = 256;
const size_t kMaxLineLen = 512;

std::string trim(const std::string& p_str) {
    const char* szBlank = " \t\r\n\f\v";
    std::string::size_type nFirst = p_str.find_first_not_of(szBlank);
    // A blank-only text has no first character to keep; substr from npos would throw.
    if (nFirst == std::string::npos)
        return std::string();
    std::string::size_type nLast = p_str.find_last_not_of(szBlank);
    // Both positions are inclusive, hence the + 1: " a b " has 1 and 3, giving the 3 characters "a
    // b".
    return p_str.substr(nFirst, nLast - nFirst + 1);
}

// A whole decimal number within int range.
bool parseInt(const std::string& p_str, int& p_nValue) {
    if (p_str.empty())
        return false;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* pEnd = nullptr;
    long nValue = std::strtol(p_str.c_str(), &pEnd, 10);
    // The whole text must be consumed: "12x" stops at the x and is refused, while "+4" gives 4.
    if (errno != 0 || pEnd == p_str.c_str() || *pEnd != '\0')
        return false;
    // Where long has 64 bits, 3000000000 gets through strtol but does not fit an int.
    if (nValue < INT_MIN || nValue > INT_MAX)
        return false;
    p_nValue = static_cast<int>(nValue);
    return true;
}

}  // namespace

bool SystemInfoParser::parseMachineInfo(const char* p_szPath, MachineInfo& p_objInfo) {
    try {
        QXFile objFile;
        if (!objFile.open(p_szPath, QXFile::modeRead))
            return false;
        std::vector<std::string> vecLines;
        objFile.ReadLines(vecLines, kMaxLines, kMaxLineLen);
        objFile.close();

        bool bHaveType = false;
        for (const std::string& strRaw : vecLines) {
            std::string strLine = trim(strRaw);
            if (strLine.empty() || strLine[0] == '#')
                continue;
            // The first '=' splits the line, so "hardwareCode=A=B" yields the value "A=B".
            std::string::size_type nEq = strLine.find('=');
            if (nEq == std::string::npos)
                continue;
            std::string strName = trim(strLine.substr(0, nEq));
            std::string strValue = trim(strLine.substr(nEq + 1));
            if (strName == "deviceType") {
                int nType = 0;
                // A bad number ends the parse even after an earlier valid deviceType; the lines
                // below it are not looked at.
                if (!parseInt(strValue, nType))
                    return false;
                p_objInfo.setDeviceType(nType);
                bHaveType = true;
            } else if (strName == "hardwareModel") {
                p_objInfo.setHardwareModel(strValue);
            } else if (strName == "hardwareCode") {
                p_objInfo.setHardwareCode(strValue);
            }
        }
        return bHaveType;
    } catch (...) {
        return false;
    }
}
