// Sensor model text parser (format in docs/formats.md, "Sensor model file").
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "IspSim.h"

namespace ispsim {
namespace {

// Strict decimal: an optional minus and digits, nothing else. strtoll alone would also take
// leading blanks, a plus sign or a trailing rest, so the characters are checked first. p_nOut is
// written only on success; both bounds are inclusive.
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
    // strtoll reports a value beyond 64 bits through errno, which it does not clear on success,
    // hence the reset before the call.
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

// The range check happens in 64 bits, so the cast below cannot change the value: 2147483648 is
// refused, not wrapped.
bool parseInt32(const std::string& p_strText, int32_t& p_nOut) {
    long long nValue = 0;
    if (!parseInt64(p_strText, INT32_MIN, INT32_MAX, nValue))
        return false;
    p_nOut = static_cast<int32_t>(nValue);
    return true;
}

// Commands are unsigned 32-bit numbers, so 4294967295 passes here although parseInt32 would refuse
// it; a negative number fails on the lower bound 0.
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
        // An item between two commas, or after a last one, must not be empty: "10,,30" and "10,"
        // both fail here because parseInt64 refuses an empty text. The items read before the bad
        // one stay in p_vecOut.
        if (!parseInt32(strItem, nValue))
            return false;
        p_vecOut.push_back(nValue);
        if (nComma == std::string::npos)
            return true;
        nStart = nComma + 1;
    }
}

std::string trimRight(const std::string& p_strText) {
    // The set includes '\r', which getline leaves at the end of a CRLF line.
    size_t nEnd = p_strText.find_last_not_of(" \t\r\n");
    return nEnd == std::string::npos ? std::string() : p_strText.substr(0, nEnd + 1);
}

using Args = std::vector<std::string>;

// "dynamic CMD...": commands the ISP lists as dynamic.
bool parseDynamic(const Args& p_vecArgs, SensorModel& p_stModel, std::string& p_strWhy) {
    if (p_vecArgs.empty()) {
        p_strWhy = "dynamic: no command";
        return false;
    }
    for (const std::string& strCmd : p_vecArgs) {
        uint32_t nCmd = 0;
        if (!parseCmd(strCmd, nCmd)) {
            p_strWhy = "dynamic: bad command '" + strCmd + "'";
            return false;
        }
        // Appended without a duplicate check, so several dynamic lines add up in the order they
        // are read. Commands stored before a bad one are discarded together with parseModel's
        // working model.
        p_stModel.dynamicCmds.push_back(nCmd);
    }
    return true;
}

// One "name=value" field of a range line; p_bMin and p_bMax tell which bounds were given.
bool parseRangeField(const std::string& p_strField, Range& p_stRange, bool& p_bMin, bool& p_bMax,
                     std::string& p_strWhy) {
    // Split at the first '=', so a second one ends up in the value and fails as a number.
    size_t nEq = p_strField.find('=');
    if (nEq == std::string::npos) {
        p_strWhy = "range: expected name=value, got '" + p_strField + "'";
        return false;
    }
    std::string strName = p_strField.substr(0, nEq);
    std::string strValue = p_strField.substr(nEq + 1);
    // A repeated field is accepted and the later value wins; this holds for items too, as
    // parseItems clears its output first.
    bool bOk = true;
    if (strName == "kind") {
        bOk = parseInt32(strValue, p_stRange.type);
    } else if (strName == "default") {
        bOk = parseInt32(strValue, p_stRange.defaultValue);
    } else if (strName == "min") {
        bOk = parseInt32(strValue, p_stRange.minValue);
        p_bMin = true;
    } else if (strName == "max") {
        bOk = parseInt32(strValue, p_stRange.maxValue);
        p_bMax = true;
    } else if (strName == "items") {
        bOk = parseItems(strValue, p_stRange.items);
    } else {
        p_strWhy = "range: unknown field '" + strName + "'";
        return false;
    }
    if (!bOk) {
        p_strWhy = "range: bad value for " + strName + ": '" + strValue + "'";
        return false;
    }
    return true;
}

// "range CMD name=value...": the range the ISP reports for a command.
bool parseRange(const Args& p_vecArgs, SensorModel& p_stModel, std::string& p_strWhy) {
    uint32_t nCmd = 0;
    if (p_vecArgs.empty() || !parseCmd(p_vecArgs[0], nCmd)) {
        p_strWhy = "range: bad or missing command";
        return false;
    }
    // A repeated command is refused, since storing it would silently replace the earlier range.
    if (p_stModel.ranges.count(nCmd) != 0) {
        p_strWhy = "range: command " + p_vecArgs[0] + " given twice";
        return false;
    }
    Range stRange;
    bool bMin = false;
    bool bMax = false;
    for (size_t i = 1; i < p_vecArgs.size(); ++i) {
        if (!parseRangeField(p_vecArgs[i], stRange, bMin, bMax, p_strWhy))
            return false;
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
        // The two flags keep a given bound from being replaced by the computed one:
        // "items=10,30,20 min=5" ends with 5 as minimum and 30 as maximum, wherever min stands on
        // the line.
        if (!bMin)
            stRange.minValue = nLow;
        if (!bMax)
            stRange.maxValue = nHigh;
    }
    // Checked after the bounds are derived, so a single given bound that contradicts the items
    // fails too: "items=10,20 min=25" gives 25 to 20. The clamping in correctValue and moveLens
    // relies on this order of the bounds.
    if (stRange.minValue > stRange.maxValue) {
        p_strWhy = "range: min greater than max";
        return false;
    }
    p_stModel.ranges[nCmd] = stRange;
    return true;
}

// "initial CMD VALUE": a command's value before any set.
bool parseInitial(const Args& p_vecArgs, SensorModel& p_stModel, std::string& p_strWhy) {
    uint32_t nCmd = 0;
    int32_t nValue = 0;
    if (p_vecArgs.size() != 2 || !parseCmd(p_vecArgs[0], nCmd) ||
        !parseInt32(p_vecArgs[1], nValue)) {
        p_strWhy = "initial: expected a command and a value";
        return false;
    }
    if (p_stModel.initial.count(nCmd) != 0) {
        p_strWhy = "initial: command " + p_vecArgs[0] + " given twice";
        return false;
    }
    p_stModel.initial[nCmd] = nValue;
    return true;
}

// "version TEXT": the text is the rest of the line after the keyword and its blanks.
bool parseVersion(const std::string& p_strLine, SensorModel& p_stModel, bool& p_bHaveVersion,
                  std::string& p_strWhy) {
    if (p_bHaveVersion) {
        p_strWhy = "version given twice";
        return false;
    }
    // The text is cut from the raw line because the split arguments have lost their inner blanks.
    // The first word is the keyword, so find hits it, and 7 is its length; "version  A  1" gives
    // "A  1".
    size_t nStart = p_strLine.find("version") + 7;
    nStart = p_strLine.find_first_not_of(" \t", nStart);
    p_stModel.versionText =
        nStart == std::string::npos ? std::string() : trimRight(p_strLine.substr(nStart));
    p_bHaveVersion = true;
    return true;
}

// "cmdcount N": the command count the ISP reports.
bool parseCmdCount(const Args& p_vecArgs, SensorModel& p_stModel, bool& p_bHaveCount,
                   std::string& p_strWhy) {
    if (p_bHaveCount) {
        p_strWhy = "cmdcount given twice";
        return false;
    }
    // A number that differs from the count of dynamic commands is accepted; readDynamicCmds in
    // IspSim.cpp reports it as it stands, except -1, which there means the real count.
    if (p_vecArgs.size() != 1 || !parseInt32(p_vecArgs[0], p_stModel.reportedCmdCount)) {
        p_strWhy = "cmdcount: expected one number";
        return false;
    }
    p_bHaveCount = true;
    return true;
}

// "lens ACTION POSITION STEP": what one step of a lens action does to its position.
bool parseLens(const Args& p_vecArgs, SensorModel& p_stModel, std::string& p_strWhy) {
    uint32_t nAction = 0;
    LensMove stMove;
    // The step is signed: an action with step -5 lowers its position by 5 for each step asked.
    if (p_vecArgs.size() != 3 || !parseCmd(p_vecArgs[0], nAction) ||
        !parseCmd(p_vecArgs[1], stMove.position) || !parseInt32(p_vecArgs[2], stMove.step)) {
        p_strWhy = "lens: expected an action command, a position command and a step";
        return false;
    }
    // Otherwise a set of the action would store the step count in the very slot that moveLens then
    // moves.
    if (nAction == stMove.position) {
        p_strWhy = "lens: an action cannot move itself";
        return false;
    }
    if (p_stModel.lens.count(nAction) != 0) {
        p_strWhy = "lens: action " + p_vecArgs[0] + " given twice";
        return false;
    }
    p_stModel.lens[nAction] = stMove;
    return true;
}

// Parses one non-blank, non-comment line into the model; false with the reason on error.
bool parseLine(const std::string& p_strLine, SensorModel& p_stModel, bool& p_bHaveVersion,
               bool& p_bHaveCount, std::string& p_strWhy) {
    // Splitting with >> drops blanks, tabs and a trailing '\r' alike, so the argument lists hold
    // no blanks or empty words.
    std::istringstream objIn(p_strLine);
    std::string strWord;
    objIn >> strWord;
    Args vecArgs;
    std::string strArg;
    while (objIn >> strArg)
        vecArgs.push_back(strArg);

    if (strWord == "dynamic")
        return parseDynamic(vecArgs, p_stModel, p_strWhy);
    if (strWord == "range")
        return parseRange(vecArgs, p_stModel, p_strWhy);
    if (strWord == "initial")
        return parseInitial(vecArgs, p_stModel, p_strWhy);
    if (strWord == "version")
        return parseVersion(p_strLine, p_stModel, p_bHaveVersion, p_strWhy);
    if (strWord == "cmdcount")
        return parseCmdCount(vecArgs, p_stModel, p_bHaveCount, p_strWhy);
    if (strWord == "lens")
        return parseLens(vecArgs, p_stModel, p_strWhy);
    // The word as far as it helps: a binary file's first "word" may be the whole file.
    constexpr size_t kShown = 40;
    p_strWhy = "unknown keyword '" +
               (strWord.size() > kShown ? strWord.substr(0, kShown) + "..." : strWord) + "'";
    return false;
}

}  // namespace

// Builds into a local model and moves it out only after the last check, so p_stModel keeps its old
// content on failure. The first bad line stops the parse. An empty text is valid and gives a
// default model. p_strError may be null.
bool parseModel(const std::string& p_strText, SensorModel& p_stModel, std::string* p_strError) {
    try {
        SensorModel stModel;
        bool bHaveVersion = false;
        bool bHaveCount = false;
        std::istringstream objIn(p_strText);
        std::string strLine;
        int nLine = 0;
        std::map<uint32_t, int> mapLensLines;  // the line of each lens action, checked at the end
        while (std::getline(objIn, strLine)) {
            ++nLine;
            // With '\r' in the set, an empty line of a CRLF file counts as blank.
            size_t nFirst = strLine.find_first_not_of(" \t\r");
            if (nFirst == std::string::npos || strLine[nFirst] == '#')
                continue;
            std::string strWhy;
            if (!parseLine(strLine.substr(nFirst), stModel, bHaveVersion, bHaveCount, strWhy)) {
                if (p_strError != nullptr)
                    *p_strError = "line " + std::to_string(nLine) + ": " + strWhy;
                return false;
            }
            for (const auto& entry : stModel.lens)
                mapLensLines.emplace(entry.first, nLine);
        }
        // A lens stops at the ends of its position's range: a lens line needs that range (which
        // may come on any line).
        for (const auto& entry : mapLensLines) {
            const uint32_t nPosition = stModel.lens[entry.first].position;
            if (stModel.ranges.count(nPosition) == 0) {
                if (p_strError != nullptr)
                    *p_strError = "line " + std::to_string(entry.second) +
                                  ": lens: the position command " + std::to_string(nPosition) +
                                  " has no range";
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
