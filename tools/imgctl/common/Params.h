// The parameters as a host reads, sets and saves them through the controller, with what the tool
// checks before it sends a value and the texts it tells the result in: shared by the shell's
// get, set and flush and by the one-shot `imgctl get` and `imgctl set`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ISensorController.h"

namespace tool {

// The most characters of a word of the input repeated in a message.
constexpr size_t kShownWord = 40;

// The refusal of a word that names no key: "\"X\" is no key: give a name (KEY_BRIGHTNESS) or a
// number".
std::string noKeyText(const std::string& p_strWord);
// The refusal of a value that is no signed 32-bit decimal number.
std::string noNumberText(const std::string& p_strWord);

// The range a value is checked against before it is sent: the sensor's list of allowed values
// for the keys it gives one for (getSensorParamRange, asked once per key), else the item's min
// and max in the merged style the controller wrote at init. A value outside is sent all the
// same, as the camera's page sends it, with one warning.
class RangeCheck {
public:
    // p_strRoot: the device root's folder (empty for the camera's own "/").
    RangeCheck(ISensorController& p_objCtrl, const std::string& p_strRoot, int p_nChannel)
        : m_objCtrl(p_objCtrl), m_strRoot(p_strRoot), m_nChannel(p_nChannel) {}
    // One line naming the range or the allowed values when the value is outside them; empty
    // otherwise, and when neither is known.
    std::string warning(uint32_t p_nKey, int32_t p_nValue);

private:
    ISensorController& m_objCtrl;
    std::string m_strRoot;
    int m_nChannel;
    std::map<uint32_t, std::string> m_mapAllowed;  // the sensor's allowed values, by key
};

// Applies pairs to the current scheme. Pairs the controller could not keep are refused with
// nothing sent: a key outside the key table (the controller would send it to the ISP as a
// command of its own), more pairs than a scheme's p_nRecords (0: unknown; it would drop the
// rest). Each value outside its range is told to p_fnWarn before anything is sent. p_bOne sends
// the one pair with setParameter, else the pairs as one pair text with setParameters. True with
// the line that says what was applied ("ok: ..."; pairs equal to the scheme's value are skipped
// by the controller and counted so), false with the reason. The scheme's values are read from
// the value cache: the caller holds the scheduler's switching (setParamMode 0).
bool applyPairs(ISensorController& p_objCtrl, const std::vector<KeyVal>& p_vecPairs, bool p_bOne,
                size_t p_nRecords, RangeCheck& p_objRanges,
                const std::function<void(const std::string&)>& p_fnWarn, std::string& p_strText);

// One key's value as getParameter reads it (the current scheme's, else the ISP's); false with
// the reason.
bool readParameter(ISensorController& p_objCtrl, uint32_t p_nKey, int& p_nValue,
                   std::string& p_strWhy);

// What saving the current scheme to its file came to.
enum class Saved {
    Saved,     // written: the next boot finds it
    NoScheme,  // no user scheme is current (the factory set): nothing written
    Failed,    // refused or failed: nothing written
};
// Saves the current scheme to its file (flush) of the channel, whose controller holds p_nSchemes
// user schemes; p_strText tells what came of it ("ok: scheme 0 saved to ...").
Saved saveScheme(ISensorController& p_objCtrl, int p_nSchemes, int p_nChannel,
                 std::string& p_strText);

}  // namespace tool
