// Sensor model text parser (format in docs/formats.md, "Sensor model file").
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "IspSim.h"

namespace ispsim {
namespace {

bool parseInt64(const std::string& p_strText, long long p_nMin, long long p_nMax,
                long long& p_nOut) {
    if (p_strText.empty())
        return false;
    size_t nPos = (p_strText[0] == '-') ? 1 : 0;
    if (nPos == p_strText.size())
        return false;
    for (size_t i = nPos; i < p_strText.size(); ++i) {
        if (p_strText[i] < '0' || p_strText[i] > '9')
            return false;
    }
    errno = 0;
    char* pEnd = nullptr;
    long long nValue = std::strtoll(p_strText.c_str(), &pEnd, 10);
    if (errno != 0 || pEnd == nullptr || *pEnd != '\0')
        return false;
    if (nValue < p_nMin || nValue > p_nMax)
        return false;
    p_nOut = nValue;
    return true;
}

bool parseInt32(const std::string& p_strText, int32_t& p_nOut) {
    long long nValue = 0;
    if (!parseInt64(p_strText, INT32_MIN, INT32_MAX, nValue))
        return false;
    p_nOut = static_cast<int32_t>(nValue);
    return true;
}

bool parseCmd(const std::string& p_strText, uint32_t& p_nOut) {
    long long nValue = 0;
    if (!parseInt64(p_strText, 0, UINT32_MAX, nValue))
        return false;
    p_nOut = static_cast<uint32_t>(nValue);
    return true;
}

// Parses "a,b,c" (no blanks); an empty text is the empty list.
bool parseItems(const std::string& p_strText, std::vector<int32_t>& p_vecOut) {
    p_vecOut.clear();
    if (p_strText.empty())
        return true;
    size_t nStart = 0;
    while (true) {
        size_t nComma = p_strText.find(',', nStart);
        std::string strItem = p_strText.substr(
            nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart);
        int32_t nValue = 0;
        if (!parseInt32(strItem, nValue))
            return false;
        p_vecOut.push_back(nValue);
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

std::string trimRight(const std::string& p_strText) {
    size_t nEnd = p_strText.find_last_not_of(" \t\r\n");
    return nEnd == std::string::npos ? std::string() : p_strText.substr(0, nEnd + 1);
}

// Parses one non-blank, non-comment line into the model; false with the reason on error.
bool parseLine(const std::string& p_strLine, SensorModel& p_stModel, bool& p_bHaveVersion,
               bool& p_bHaveCount, std::string& p_strWhy) {
    std::istringstream objIn(p_strLine);
    std::string strWord;
    objIn >> strWord;
    std::vector<std::string> vecArgs;
    std::string strArg;
    while (objIn >> strArg)
        vecArgs.push_back(strArg);

    if (strWord == "dynamic") {
        if (vecArgs.empty()) {
            p_strWhy = "dynamic: no command";
            return false;
        }
        for (const std::string& strCmd : vecArgs) {
            uint32_t nCmd = 0;
            if (!parseCmd(strCmd, nCmd)) {
                p_strWhy = "dynamic: bad command '" + strCmd + "'";
                return false;
            }
            p_stModel.dynamicCmds.push_back(nCmd);
        }
        return true;
    }
    if (strWord == "range") {
        uint32_t nCmd = 0;
        if (vecArgs.empty() || !parseCmd(vecArgs[0], nCmd)) {
            p_strWhy = "range: bad or missing command";
            return false;
        }
        if (p_stModel.ranges.count(nCmd) != 0) {
            p_strWhy = "range: command " + vecArgs[0] + " given twice";
            return false;
        }
        Range stRange;
        bool bMin = false;
        bool bMax = false;
        for (size_t i = 1; i < vecArgs.size(); ++i) {
            size_t nEq = vecArgs[i].find('=');
            if (nEq == std::string::npos) {
                p_strWhy = "range: expected name=value, got '" + vecArgs[i] + "'";
                return false;
            }
            std::string strName = vecArgs[i].substr(0, nEq);
            std::string strValue = vecArgs[i].substr(nEq + 1);
            bool bOk = true;
            if (strName == "kind") {
                bOk = parseInt32(strValue, stRange.type);
            } else if (strName == "default") {
                bOk = parseInt32(strValue, stRange.defaultValue);
            } else if (strName == "min") {
                bOk = parseInt32(strValue, stRange.minValue);
                bMin = true;
            } else if (strName == "max") {
                bOk = parseInt32(strValue, stRange.maxValue);
                bMax = true;
            } else if (strName == "items") {
                bOk = parseItems(strValue, stRange.items);
            } else {
                p_strWhy = "range: unknown field '" + strName + "'";
                return false;
            }
            if (!bOk) {
                p_strWhy = "range: bad value for " + strName + ": '" + strValue + "'";
                return false;
            }
        }
        // Without explicit bounds a list's bounds are its smallest and largest items.
        if (!stRange.items.empty()) {
            int32_t nLow = stRange.items[0];
            int32_t nHigh = stRange.items[0];
            for (int32_t nItem : stRange.items) {
                if (nItem < nLow)
                    nLow = nItem;
                if (nItem > nHigh)
                    nHigh = nItem;
            }
            if (!bMin)
                stRange.minValue = nLow;
            if (!bMax)
                stRange.maxValue = nHigh;
        }
        if (stRange.minValue > stRange.maxValue) {
            p_strWhy = "range: min greater than max";
            return false;
        }
        p_stModel.ranges[nCmd] = stRange;
        return true;
    }
    if (strWord == "initial") {
        uint32_t nCmd = 0;
        int32_t nValue = 0;
        if (vecArgs.size() != 2 || !parseCmd(vecArgs[0], nCmd) || !parseInt32(vecArgs[1], nValue)) {
            p_strWhy = "initial: expected a command and a value";
            return false;
        }
        if (p_stModel.initial.count(nCmd) != 0) {
            p_strWhy = "initial: command " + vecArgs[0] + " given twice";
            return false;
        }
        p_stModel.initial[nCmd] = nValue;
        return true;
    }
    if (strWord == "version") {
        if (p_bHaveVersion) {
            p_strWhy = "version given twice";
            return false;
        }
        // The text is the rest of the line after the keyword and its blanks.
        size_t nStart = p_strLine.find("version") + 7;
        nStart = p_strLine.find_first_not_of(" \t", nStart);
        p_stModel.versionText =
            nStart == std::string::npos ? std::string() : trimRight(p_strLine.substr(nStart));
        p_bHaveVersion = true;
        return true;
    }
    if (strWord == "cmdcount") {
        if (p_bHaveCount) {
            p_strWhy = "cmdcount given twice";
            return false;
        }
        if (vecArgs.size() != 1 || !parseInt32(vecArgs[0], p_stModel.reportedCmdCount)) {
            p_strWhy = "cmdcount: expected one number";
            return false;
        }
        p_bHaveCount = true;
        return true;
    }
    p_strWhy = "unknown keyword '" + strWord + "'";
    return false;
}

}  // namespace

bool parseModel(const std::string& p_strText, SensorModel& p_stModel, std::string* p_strError) {
    try {
        SensorModel stModel;
        bool bHaveVersion = false;
        bool bHaveCount = false;
        std::istringstream objIn(p_strText);
        std::string strLine;
        int nLine = 0;
        while (std::getline(objIn, strLine)) {
            ++nLine;
            size_t nFirst = strLine.find_first_not_of(" \t\r");
            if (nFirst == std::string::npos || strLine[nFirst] == '#')
                continue;
            std::string strWhy;
            if (!parseLine(strLine.substr(nFirst), stModel, bHaveVersion, bHaveCount, strWhy)) {
                if (p_strError != nullptr)
                    *p_strError = "line " + std::to_string(nLine) + ": " + strWhy;
                return false;
            }
        }
        p_stModel = std::move(stModel);
        return true;
    } catch (...) {
        if (p_strError != nullptr)
            *p_strError = "out of memory";
        return false;
    }
}

}  // namespace ispsim
