/*
 * Turns the calls recorded in an ISP journal into text and JSON and sums them up per channel and
 * command. For a call's value, valueKind picks the record layout from the command and option, and
 * valueText or valueJson reads the raw bytes as 32-bit words after checking their size. callText,
 * callLine and callJson build on these. State::add takes the entries one by one, oldest first, and
 * keeps totals, the last value set and the last failure, while parseSince and atOrAfter pick the
 * entries from a given moment on.
 */
#include "Journal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Keys.h"
#include "ia_ioctrl.h"

namespace tool::journal {

namespace {

// The most bytes of a value of an unexpected size that a text shows.
constexpr size_t kShownBytes = 32;

// Copies with memcpy since the bytes promise no alignment for an int32_t, and reads them in the
// machine's own byte order. There is no bounds check: callers compare the buffer's size with
// ia_value_size first, as valueText, valueJson and setValue do.
int32_t wordAt(const std::vector<unsigned char>& p_vec, size_t p_nWord) {
    int32_t nWord = 0;
    std::memcpy(&nWord, p_vec.data() + p_nWord * sizeof(nWord), sizeof(nWord));
    return nWord;
}

uint32_t uwordAt(const std::vector<unsigned char>& p_vec, size_t p_nWord) {
    return static_cast<uint32_t>(wordAt(p_vec, p_nWord));
}

// The fields of the records, in their order.
const char* const kThresholdFields[] = {"d2n_thr", "n2d_thr", "dn_sensitivity"};
const char* const kTimeFields[] = {"d2n_hour", "d2n_min", "n2d_hour", "n2d_min"};
// These are read as signed words, the two records above as unsigned. The number of names is passed
// by hand to recordText and recordJson, so a field added to a list needs both calls changed.
const char* const kCheckFields[] = {"arg0", "arg1", "arg2", "answer"};

// The field of its day/night record that a command sets; -1 for any other command.
int ownField(uint32_t p_nCmd) {
    // A day/night command carries the whole record, so the index says which word is its own:
    // IA_CMD_NTD_THR owns word 1, n2d_thr, and IA_CMD_NTD_H owns word 2, n2d_hour.
    switch (p_nCmd) {
        case IA_CMD_DTN_THR:
        case IA_CMD_DTN_H:
            return 0;
        case IA_CMD_NTD_THR:
        case IA_CMD_DTN_M:
            return 1;
        case IA_CMD_DN_SENSITIVITY:
        case IA_CMD_NTD_H:
            return 2;
        case IA_CMD_NTD_M:
            return 3;
        default:
            return -1;
    }
}

std::string hexBytes(const std::vector<unsigned char>& p_vec, size_t p_nMax, const char* p_szGap) {
    std::string str;
    char sz[4];
    for (size_t i = 0; i < p_vec.size() && i < p_nMax; ++i) {
        std::snprintf(sz, sizeof(sz), "%02x", p_vec[i]);
        if (i > 0)
            str += p_szGap;
        str += sz;
    }
    return str;
}

// The version text up to its NUL (at most the buffer), with " and \ escaped and other bytes
// outside printable ASCII as \xHH, as the simulator's journal writes it; p_bEnded: a NUL ends it.
std::string versionText(const std::vector<unsigned char>& p_vec, bool& p_bEnded) {
    // The bytes are returned as they stand: valueText passes them through escaped, and valueJson
    // gives them to Json directly.
    std::string str;
    p_bEnded = false;
    for (unsigned char c : p_vec) {
        if (c == '\0') {
            p_bEnded = true;
            break;
        }
        str += static_cast<char>(c);
    }
    return str;
}

std::string escaped(const std::string& p_str) {
    std::string str;
    char sz[8];
    // Unsigned, so that a byte such as 0xe9 is compared and printed as 233, \xe9, and not as a
    // negative number.
    for (unsigned char c : p_str) {
        if (c == '"' || c == '\\') {
            str += '\\';
            str += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            std::snprintf(sz, sizeof(sz), "\\x%02x", c);
            str += sz;
        } else {
            str += static_cast<char>(c);
        }
    }
    return str;
}

// The entries a list or range record counts: its count within 0..p_nMax.
size_t counted(int32_t p_nCount, size_t p_nMax) {
    // The count comes from the recorded data, and the loops that read the entries rely on this
    // clamp to stay within the record: with p_nMax 10, -1 gives 0 and 12 gives 10.
    if (p_nCount < 0)
        return 0;
    return static_cast<size_t>(p_nCount) < p_nMax ? static_cast<size_t>(p_nCount) : p_nMax;
}

std::string recordText(const std::vector<unsigned char>& p_vec, const char* const* p_pFields,
                       size_t p_nFields, bool p_bSigned) {
    std::string str = "{";
    for (size_t i = 0; i < p_nFields; ++i) {
        str += (i > 0 ? ", " : "") + std::string(p_pFields[i]) + " " +
               (p_bSigned ? std::to_string(wordAt(p_vec, i)) : std::to_string(uwordAt(p_vec, i)));
    }
    return str + "}";
}

Json recordJson(const std::vector<unsigned char>& p_vec, const char* const* p_pFields,
                size_t p_nFields, bool p_bSigned) {
    Json obj = Json::object();
    for (size_t i = 0; i < p_nFields; ++i) {
        obj[p_pFields[i]] = p_bSigned ? Json(wordAt(p_vec, i)) : Json(uwordAt(p_vec, i));
    }
    return obj;
}

// The key whose row sends the command, when one does.
bool keyOfCommand(uint32_t p_nCmd, uint32_t& p_nKey) {
    for (const KeyRow& stRow : keyRows()) {
        if (stRow.handler != nullptr && stRow.cmd == p_nCmd) {
            p_nKey = stRow.key;
            return true;
        }
    }
    return false;
}

}  // namespace

bool readJournal(const std::string& p_strPath, ispjournal::Journal& p_stJournal,
                 std::string& p_strWhy) {
    return ispjournal::readFile(p_strPath, p_stJournal, &p_strWhy);
}

ValueKind valueKind(uint32_t p_nCmd, uint32_t p_nOpt) {
    // The option is judged before the command: a range query has the range layout even for
    // IA_CMD_DTN_THR, and an execution status is a plain word whatever the command. Only SET and
    // GET carry the command's own record.
    if (p_nOpt == IA_CMD_OPT_GET_PARAM_RNAGE)
        return ValueKind::Range;
    if (p_nOpt != IA_CMD_OPT_SET && p_nOpt != IA_CMD_OPT_GET)
        return ValueKind::Word;
    switch (p_nCmd) {
        case IA_CMD_DTN_THR:
        case IA_CMD_NTD_THR:
        case IA_CMD_DN_SENSITIVITY:
            return ValueKind::Thresholds;
        case IA_CMD_DTN_H:
        case IA_CMD_DTN_M:
        case IA_CMD_NTD_H:
        case IA_CMD_NTD_M:
            return ValueKind::Times;
        case IA_CMD_SENSOR_CHECK:
            return ValueKind::SensorCheck;
        case IA_CMD_VERSION_TEXT:
            return ValueKind::VersionText;
        case IA_CMD_DYNAMIC_PARAMS_CMDS_GET:
            return ValueKind::CommandList;
        default:
            return ValueKind::Word;
    }
}

std::string commandLabel(uint32_t p_nCmd) {
    const char* szName = commandName(p_nCmd);
    if (szName == nullptr)
        return "command " + std::to_string(p_nCmd);
    return std::string(szName) + " (" + std::to_string(p_nCmd) + ")";
}

std::string optionWord(uint32_t p_nOpt) {
    const ia_cmd_opt_name_st* pName = ia_cmd_opt_name(p_nOpt);
    return pName != nullptr ? std::string(pName->word) : "option " + std::to_string(p_nOpt);
}

std::string valueText(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<unsigned char>& p_vec) {
    // A value of another size cannot be read by its layout, so its bytes are shown raw. If 40
    // bytes came where 4 were due, the text is "40 bytes: ", the first 32 in hex and " ...".
    if (p_vec.size() != ia_value_size(p_nCmd, p_nOpt)) {
        return std::to_string(p_vec.size()) + " bytes: " + hexBytes(p_vec, kShownBytes, " ") +
               (p_vec.size() > kShownBytes ? " ..." : "");
    }
    switch (valueKind(p_nCmd, p_nOpt)) {
        case ValueKind::Word:
            return std::to_string(wordAt(p_vec, 0));
        case ValueKind::Thresholds:
            return recordText(p_vec, kThresholdFields, 3, false);
        case ValueKind::Times:
            return recordText(p_vec, kTimeFields, 4, false);
        case ValueKind::SensorCheck:
            return recordText(p_vec, kCheckFields, 4, true);
        case ValueKind::VersionText: {
            bool bEnded = false;
            const std::string str = versionText(p_vec, bEnded);
            return "\"" + escaped(str) + "\"" + (bEnded ? "" : " (no NUL within its 50 bytes)");
        }
        case ValueKind::CommandList: {
            // Word 0 is the count and the commands start at word 1. The count is printed as
            // recorded, even out of range, while the loop runs over the clamped one.
            const int32_t nCount = wordAt(p_vec, 0);
            std::string str = "cmd_cnt " + std::to_string(nCount);
            if (nCount < 0 || nCount > IA_DNA_CMD_MAX)
                str += " (outside 0.." + std::to_string(IA_DNA_CMD_MAX) + ")";
            const size_t nShown = counted(nCount, IA_DNA_CMD_MAX);
            for (size_t i = 0; i < nShown; ++i)
                str += (i == 0 ? ": " : ", ") + commandLabel(uwordAt(p_vec, 1 + i));
            return str;
        }
        case ValueKind::Range: {
            // Words 0 to 3 are fixed, word 4 counts the items and the items start at word 5, the
            // layout valueJson reads too.
            std::string str = "kind " + std::to_string(wordAt(p_vec, 0)) + ", default " +
                              std::to_string(wordAt(p_vec, 1)) + ", min " +
                              std::to_string(wordAt(p_vec, 2)) + ", max " +
                              std::to_string(wordAt(p_vec, 3));
            const int32_t nCount = wordAt(p_vec, 4);
            if (nCount < 0 || nCount > IA_DNA_ITEM_MAX)
                str += ", items_cnt " + std::to_string(nCount) + " (outside 0.." +
                       std::to_string(IA_DNA_ITEM_MAX) + ")";
            const size_t nShown = counted(nCount, IA_DNA_ITEM_MAX);
            for (size_t i = 0; i < nShown; ++i)
                str += (i == 0 ? ", items " : " ") + std::to_string(wordAt(p_vec, 5 + i));
            return str;
        }
    }
    return std::string();
}

Json valueJson(uint32_t p_nCmd, uint32_t p_nOpt, const std::vector<unsigned char>& p_vec) {
    if (p_vec.size() != ia_value_size(p_nCmd, p_nOpt))
        return Json{{"bytes", hexBytes(p_vec, p_vec.size(), "")}};
    switch (valueKind(p_nCmd, p_nOpt)) {
        case ValueKind::Word:
            return Json(wordAt(p_vec, 0));
        case ValueKind::Thresholds:
            return recordJson(p_vec, kThresholdFields, 3, false);
        case ValueKind::Times:
            return recordJson(p_vec, kTimeFields, 4, false);
        case ValueKind::SensorCheck:
            return recordJson(p_vec, kCheckFields, 4, true);
        case ValueKind::VersionText: {
            bool bEnded = false;
            const std::string str = versionText(p_vec, bEnded);
            // A reader must accept both forms: a plain string when a NUL ended the text, an object
            // when the buffer ran out first.
            return bEnded ? Json(str) : Json{{"text", str}, {"terminated", false}};
        }
        case ValueKind::CommandList: {
            const int32_t nCount = wordAt(p_vec, 0);
            Json objCmds = Json::array();
            const size_t nShown = counted(nCount, IA_DNA_CMD_MAX);
            for (size_t i = 0; i < nShown; ++i) {
                const uint32_t nCmd = uwordAt(p_vec, 1 + i);
                objCmds.push_back(Json{{"cmd", nCmd}, {"name", jsonNameOrNull(commandName(nCmd))}});
            }
            return Json{{"cmd_cnt", nCount}, {"cmds", std::move(objCmds)}};
        }
        case ValueKind::Range: {
            const int32_t nCount = wordAt(p_vec, 4);
            Json objItems = Json::array();
            const size_t nShown = counted(nCount, IA_DNA_ITEM_MAX);
            for (size_t i = 0; i < nShown; ++i)
                objItems.push_back(wordAt(p_vec, 5 + i));
            return Json{{"kind", wordAt(p_vec, 0)}, {"default", wordAt(p_vec, 1)},
                        {"min", wordAt(p_vec, 2)},  {"max", wordAt(p_vec, 3)},
                        {"items_cnt", nCount},      {"items", std::move(objItems)}};
        }
    }
    return Json(nullptr);
}

// Gives the number a SET sent, whether or not the call succeeded; State::add rules out failed
// calls itself before using it. p_nValue is left alone on false.
bool setValue(const ispjournal::Entry& p_stEntry, int32_t& p_nValue) {
    if (p_stEntry.opt != IA_CMD_OPT_SET ||
        p_stEntry.in.size() != ia_value_size(p_stEntry.cmd, p_stEntry.opt) ||
        p_stEntry.in.size() < sizeof(int32_t))
        return false;
    const int nField = ownField(p_stEntry.cmd);
    // Both -1 (no day/night record) and 0 lead to word 0; IA_CMD_DTN_M, for one, reads word 1, the
    // minute, and not the hour before it.
    p_nValue = wordAt(p_stEntry.in, nField > 0 ? static_cast<size_t>(nField) : 0);
    return true;
}

// A call that was not forwarded failed even if it is unfinished. A forwarded call with no recorded
// end is not a failure, and its result is not looked at.
bool failed(const ispjournal::Entry& p_stEntry) {
    if ((p_stEntry.flags & ispjournal::kFlagNotForwarded) != 0)
        return true;
    return p_stEntry.finished && p_stEntry.result != 0;
}

double monoSeconds(const ispjournal::Entry& p_stEntry) {
    return static_cast<double>(p_stEntry.monoNs) / 1e9;
}

std::string wallText(int64_t p_nWallNs) {
    // Rounds down, also before 1970, so the milliseconds left over are 0 to 999. For -1 ns the
    // seconds are -1 and the milliseconds 999; plain division would give 0 seconds and lose the
    // sign.
    const int64_t nSeconds =
        p_nWallNs >= 0 ? p_nWallNs / 1000000000 : -((-p_nWallNs + 999999999) / 1000000000);
    const int64_t nMillis = (p_nWallNs - nSeconds * 1000000000) / 1000000;
    const time_t nTime = static_cast<time_t>(nSeconds);
    struct tm stTime;
    if (gmtime_r(&nTime, &stTime) == nullptr)
        return "?";
    char sz[64];
    const size_t n = std::strftime(sz, sizeof(sz), "%Y-%m-%dT%H:%M:%S", &stTime);
    std::snprintf(sz + n, sizeof(sz) - n, ".%03" PRId64 "Z", nMillis);
    return sz;
}

// Takes a number of seconds, compared with the monotonic clock, or a UTC date and time, compared
// with the wall clock; wall tells atOrAfter which. The result is cleared first, so a refused text
// leaves no old moment behind.
bool parseSince(const std::string& p_strText, Since& p_stSince) {
    p_stSince = Since();
    if (p_strText.empty())
        return false;
    // The fraction of a second after the seconds: ".5" is 500 ms; digits beyond ns are cut.
    auto fraction = [](const char* p_sz, int64_t& p_nNs) -> const char* {
        p_nNs = 0;
        if (*p_sz != '.')
            return p_sz;
        ++p_sz;
        if (*p_sz < '0' || *p_sz > '9')
            return nullptr;
        // The first digit is worth 100,000,000 ns: ".25" adds 200,000,000 and 50,000,000. After
        // the ninth digit the scale is 0, so later digits are read but add nothing.
        int64_t nScale = 100000000;
        for (; *p_sz >= '0' && *p_sz <= '9'; ++p_sz) {
            p_nNs += (*p_sz - '0') * nScale;
            nScale /= 10;
        }
        return p_sz;
    };
    if (p_strText.find_first_not_of("0123456789.") == std::string::npos) {
        const size_t nDot = p_strText.find('.');
        const std::string strWhole = p_strText.substr(0, nDot);
        // ".5" has no whole part and is refused here; "5." and "1.2.3" are refused by the check of
        // the fraction below.
        if (strWhole.empty() || strWhole.size() > 10)
            return false;
        int64_t nNs = 0;
        const char* szEnd = fraction(p_strText.c_str() + strWhole.size(), nNs);
        if (szEnd == nullptr || *szEnd != '\0')
            return false;
        p_stSince.ns = std::strtoll(strWhole.c_str(), nullptr, 10) * 1000000000 + nNs;
        return true;
    }
    struct tm stTime;
    std::memset(&stTime, 0, sizeof(stTime));
    std::string strText = p_strText;
    if (strText.size() > 10 && strText[10] == ' ')
        strText[10] = 'T';
    const char* szEnd = strptime(strText.c_str(), "%Y-%m-%dT%H:%M:%S", &stTime);
    // strptime also accepts single digits, such as 7 for 07; the length check turns away texts
    // shorter than the full form's 19 characters.
    if (szEnd == nullptr || strText.size() < 19)
        return false;
    int64_t nNs = 0;
    szEnd = fraction(szEnd, nNs);
    if (szEnd == nullptr)
        return false;
    // The Z is optional and changes nothing, since timegm reads the fields as UTC either way,
    // where mktime would take them as local time. Another zone, such as +02:00, is refused by the
    // check for the end of the text.
    if (*szEnd == 'Z')
        ++szEnd;
    if (*szEnd != '\0')
        return false;
    const time_t nSeconds = timegm(&stTime);
    p_stSince.wall = true;
    p_stSince.ns = static_cast<int64_t>(nSeconds) * 1000000000 + nNs;
    return true;
}

bool atOrAfter(const ispjournal::Entry& p_stEntry, const Since& p_stSince) {
    if (p_stSince.wall)
        return p_stEntry.wallNs >= p_stSince.ns;
    // A negative moment becomes 0, so it lets each entry through; cast to unsigned as it is, it
    // would turn into a huge number and match almost nothing.
    return p_stEntry.monoNs >= static_cast<uint64_t>(p_stSince.ns < 0 ? 0 : p_stSince.ns);
}

std::string callText(const ispjournal::Entry& p_stEntry) {
    const uint32_t nCmd = p_stEntry.cmd;
    const uint32_t nOpt = p_stEntry.opt;
    const bool bNull = (p_stEntry.flags & ispjournal::kFlagNullValue) != 0;
    const bool bFailed = failed(p_stEntry);
    // What came back is shown for a call that returned with success.
    const bool bOut = p_stEntry.finished && !bFailed && !bNull;
    std::string str = optionWord(nOpt);
    if (bNull) {
        str += " (null value)";
    } else if (nOpt == IA_CMD_OPT_GET || nOpt == IA_CMD_OPT_GET_EXEC_STATUS ||
               nOpt == IA_CMD_OPT_GET_PARAM_RNAGE) {
        if (bOut)
            str += " -> " + valueText(nCmd, nOpt, p_stEntry.out);
    } else {
        str += " " + valueText(nCmd, nOpt, p_stEntry.in);
        // A second value is shown only when the call changed it: 300 sent and 255 handed back read
        // "300 -> 255".
        if (bOut && p_stEntry.out != p_stEntry.in)
            str += " -> " + valueText(nCmd, nOpt, p_stEntry.out);
    }
    if ((p_stEntry.flags & ispjournal::kFlagNotForwarded) != 0)
        str += " FAILED (no ISP library)";
    else if (bFailed)
        str += " FAILED rc=" + std::to_string(p_stEntry.result);
    if (!p_stEntry.finished)
        str += " (unfinished)";
    return str;
}

std::string callLine(const ispjournal::Entry& p_stEntry) {
    char szHead[128];
    std::snprintf(szHead, sizeof(szHead), "%14.6f  %s  s%" PRIu32 " t%" PRIu32 "  ch%" PRId32 "  ",
                  monoSeconds(p_stEntry), wallText(p_stEntry.wallNs).c_str(), p_stEntry.session,
                  p_stEntry.thread, p_stEntry.channel);
    return szHead + commandLabel(p_stEntry.cmd) + "  " + callText(p_stEntry);
}

Json callJson(const ispjournal::Entry& p_stEntry) {
    const bool bNull = (p_stEntry.flags & ispjournal::kFlagNullValue) != 0;
    uint32_t nKey = 0;
    const bool bKey = keyOfCommand(p_stEntry.cmd, nKey);
    int32_t nValue = 0;
    const bool bValue = setValue(p_stEntry, nValue);
    // null stands for what is not known: result, duration_ns and out of an unfinished call, in and
    // out of a null value, key when no row sends the command. Unlike in the text, out is given for
    // a failed call too, and value is what a SET sent even if it failed.
    return Json{
        {"position", p_stEntry.position},
        {"session", p_stEntry.session},
        {"thread", p_stEntry.thread},
        {"mono", monoSeconds(p_stEntry)},
        {"wall", wallText(p_stEntry.wallNs)},
        {"channel", p_stEntry.channel},
        {"cmd", p_stEntry.cmd},
        {"name", jsonNameOrNull(commandName(p_stEntry.cmd))},
        {"key", bKey ? Json(nKey) : Json(nullptr)},
        {"opt", p_stEntry.opt},
        {"option", optionWord(p_stEntry.opt)},
        {"finished", p_stEntry.finished},
        {"result", p_stEntry.finished ? Json(p_stEntry.result) : Json(nullptr)},
        {"failed", failed(p_stEntry)},
        {"forwarded", (p_stEntry.flags & ispjournal::kFlagNotForwarded) == 0},
        {"duration_ns", p_stEntry.finished ? Json(p_stEntry.durationNs) : Json(nullptr)},
        {"in", bNull ? Json(nullptr) : valueJson(p_stEntry.cmd, p_stEntry.opt, p_stEntry.in)},
        {"out", bNull || !p_stEntry.finished
                    ? Json(nullptr)
                    : valueJson(p_stEntry.cmd, p_stEntry.opt, p_stEntry.out)},
        {"value", bValue ? Json(nValue) : Json(nullptr)},
        {"text", callText(p_stEntry)}};
}

// Feed the entries in journal order, since a later value or failure simply overwrites the one
// before. A failed or unfinished SET is counted but leaves the last value as it was, so lastValue
// is what the last successful SET sent.
void State::add(const ispjournal::Entry& p_stEntry) {
    const auto stId = std::make_pair(p_stEntry.channel, p_stEntry.cmd);
    auto it = m_mapIndex.find(stId);
    if (it == m_mapIndex.end()) {
        KeyState stNew;
        stNew.channel = p_stEntry.channel;
        stNew.cmd = p_stEntry.cmd;
        // The map holds positions, not pointers, because m_vecKeys may move its elements when it
        // grows. The size is taken before the push_back, so it is the new element's position; the
        // reference below is taken after it for the same reason.
        it = m_mapIndex.emplace(stId, m_vecKeys.size()).first;
        m_vecKeys.push_back(stNew);
    }
    KeyState& stKey = m_vecKeys[it->second];
    ++stKey.calls;
    const bool bSet = p_stEntry.opt == IA_CMD_OPT_SET;
    if (bSet)
        ++stKey.sets;
    if (failed(p_stEntry)) {
        ++stKey.failures;
        if (bSet)
            ++stKey.setFailures;
        stKey.hasFailure = true;
        stKey.lastFailureResult = p_stEntry.result;
        stKey.lastFailureAt = monoSeconds(p_stEntry);
        stKey.lastFailure = callText(p_stEntry);
        return;
    }
    int32_t nValue = 0;
    if (bSet && p_stEntry.finished && setValue(p_stEntry, nValue)) {
        stKey.hasValue = true;
        stKey.lastValue = nValue;
        stKey.lastValueAt = monoSeconds(p_stEntry);
    }
}

// The pointer holds only until an add brings in a new channel and command, which may move the
// elements.
const KeyState* State::find(int32_t p_nChannel, uint32_t p_nCmd) const {
    const auto it = m_mapIndex.find(std::make_pair(p_nChannel, p_nCmd));
    return it == m_mapIndex.end() ? nullptr : &m_vecKeys[it->second];
}

Json keyStateJson(const KeyState& p_stKey) {
    return Json{{"channel", p_stKey.channel},
                {"cmd", p_stKey.cmd},
                {"name", jsonNameOrNull(commandName(p_stKey.cmd))},
                {"calls", p_stKey.calls},
                {"sets", p_stKey.sets},
                {"failures", p_stKey.failures},
                {"set_failures", p_stKey.setFailures},
                {"last_value", p_stKey.hasValue ? Json(p_stKey.lastValue) : Json(nullptr)},
                {"last_value_at", p_stKey.hasValue ? Json(p_stKey.lastValueAt) : Json(nullptr)},
                {"last_failure", p_stKey.hasFailure ? Json{{"result", p_stKey.lastFailureResult},
                                                           {"at", p_stKey.lastFailureAt},
                                                           {"call", p_stKey.lastFailure}}
                                                    : Json(nullptr)}};
}

Json State::json() const {
    Json obj = Json::array();
    // Keys come out in the order they were first seen, since add appends and nothing here sorts.
    for (const KeyState& stKey : m_vecKeys)
        obj.push_back(keyStateJson(stKey));
    return obj;
}

// An execution status counts as a reading for any command, a GET only for the four commands below;
// a SET is not one, even for IA_CMD_DN_STATE.
bool isSensorReading(uint32_t p_nCmd, uint32_t p_nOpt) {
    if (p_nOpt == IA_CMD_OPT_GET_EXEC_STATUS)
        return true;
    if (p_nOpt != IA_CMD_OPT_GET)
        return false;
    return p_nCmd == IA_CMD_DN_STATE || p_nCmd == IA_CMD_HEAT_STATUS ||
           p_nCmd == IA_CMD_TEMPERATURE || p_nCmd == IA_CMD_AF_STATISTIC;
}

}  // namespace tool::journal
