// The key rows come from the one key table (src/tables/KeyTable.h), expanded the way the
// controller fills its keycmd array (SensorKeyCmd.cpp): the tool links libimgctl.so, whose
// table is private to the controller, so it reads the same X-macro as a data header.
#include "Keys.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "KeyTable.h"
#include "ia_ioctrl.h"

namespace tool {

namespace {

#define IMGCTL_TOOL_ROW(key, cmd, handler, use, twin, traits, name) \
    {#name, key, cmd, #handler, KeyUse::use},
#define IMGCTL_TOOL_ROW_NONE(key, use, name) {#name, key, 0, nullptr, KeyUse::use},
// Constant: other files' static texts are built from the names before any dynamic
// initialisation runs.
constexpr KeyRow kRows[] = {IMGCTL_KEY_TABLE(IMGCTL_TOOL_ROW, IMGCTL_TOOL_ROW_NONE)};
#undef IMGCTL_TOOL_ROW
#undef IMGCTL_TOOL_ROW_NONE

struct Named {
    uint32_t number;
    const char* name;
};

#define IMGCTL_TOOL_KEY(key, use, name) {key, #name},
const Named kKeysWithoutRow[] = {IMGCTL_KEYS_WITHOUT_ROW(IMGCTL_TOOL_KEY)};
#undef IMGCTL_TOOL_KEY

}  // namespace

const std::vector<KeyRow>& keyRows() {
    static const std::vector<KeyRow> vecRows(std::begin(kRows), std::end(kRows));
    return vecRows;
}

const char* keyName(uint32_t p_nKey) {
    for (const KeyRow& stRow : kRows) {
        if (stRow.key == p_nKey)
            return stRow.name;
    }
    for (const Named& stKey : kKeysWithoutRow) {
        if (stKey.number == p_nKey)
            return stKey.name;
    }
    return nullptr;
}

std::string keyText(uint32_t p_nKey) {
    const char* szName = keyName(p_nKey);
    return (szName ? std::string(szName) + " " : std::string()) + "(" + std::to_string(p_nKey) +
           ")";
}

std::vector<uint32_t> keysWith(keytrait::KeyTrait p_eTrait) {
    std::vector<uint32_t> vecKeys;
    for (const SensorKeyTraits& stRow : keytrait::kRows) {
        if ((stRow.traits & p_eTrait) != 0)
            vecKeys.push_back(stRow.key);
    }
    return vecKeys;
}

std::string keyNamesWith(keytrait::KeyTrait p_eTrait, const char* p_szLast) {
    const std::vector<uint32_t> vecKeys = keysWith(p_eTrait);
    std::string strNames;
    for (size_t i = 0; i < vecKeys.size(); ++i) {
        if (i > 0)
            strNames += (i + 1 == vecKeys.size()) ? p_szLast : ", ";
        strNames += keyName(vecKeys[i]);
    }
    return strNames;
}

bool parseKey(const std::string& p_strText, uint32_t& p_nKey) {
    if (p_strText.empty())
        return false;
    if (p_strText[0] >= '0' && p_strText[0] <= '9') {
        char* pEnd = nullptr;
        errno = 0;
        const unsigned long nValue = std::strtoul(p_strText.c_str(), &pEnd, 10);
        if (errno != 0 || *pEnd != '\0' || nValue > 0xffffffffUL)
            return false;
        p_nKey = static_cast<uint32_t>(nValue);
        return true;
    }
    const std::string strName =
        strncasecmp(p_strText.c_str(), "KEY_", 4) == 0 ? p_strText : "KEY_" + p_strText;
    for (const KeyRow& stRow : kRows) {
        if (strcasecmp(stRow.name, strName.c_str()) == 0) {
            p_nKey = stRow.key;
            return true;
        }
    }
    for (const Named& stKey : kKeysWithoutRow) {
        if (strcasecmp(stKey.name, strName.c_str()) == 0) {
            p_nKey = stKey.number;
            return true;
        }
    }
    return false;
}

const char* commandName(uint32_t p_nCmd) {
    for (const KeyRow& stRow : kRows) {
        if (stRow.handler != nullptr && stRow.cmd == p_nCmd)
            return stRow.name;
    }
    // The ISP's own commands (IA_CMD_...), which no key row sends.
    return ia_cmd_name(p_nCmd);
}

}  // namespace tool
