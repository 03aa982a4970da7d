// The parameter keys as the tool shows them: the rows of the controller's key-command table
// (name, key, ISP command, handler, use) and the names of keys and ISP commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KeyTable.h"

namespace tool {

// One row of the key-command table, in the controller's fill order.
struct KeyRow {
    const char* name;  // KEY_..., whole (the controller's 32-character field may cut it)
    uint32_t key;
    uint32_t cmd;         // 0 for a row without handler, as the controller's table holds it
    const char* handler;  // the member's name, or null for a row without handler
    KeyUse use;           // what the key is: the table's use column
};

// The 156 rows.
const std::vector<KeyRow>& keyRows();

// The name of a key (rows and the keys without row); null when the key has no name.
const char* keyName(uint32_t p_nKey);
// A key as the commands tell it: "KEY_BRIGHTNESS (34)", "(99999)".
std::string keyText(uint32_t p_nKey);

// The keys of one trait of the key table (keytrait::Range: those the sensor may give a range
// for), in the table's order.
std::vector<uint32_t> keysWith(keytrait::KeyTrait p_eTrait);
// Their names joined: ", " between them, p_szLast before the last ("A, B, C and D").
std::string keyNamesWith(keytrait::KeyTrait p_eTrait, const char* p_szLast);

// A key from its name (KEY_BRIGHTNESS, brightness: case and the KEY_ prefix optional) or its
// number. False when the text is neither.
bool parseKey(const std::string& p_strText, uint32_t& p_nKey);

// What an ISP command is: the key whose table row sends it, or the ISP's own name (IA_CMD_...);
// null when unknown.
const char* commandName(uint32_t p_nCmd);

}  // namespace tool
