// The factory set's records with the range each item of the pruned style gives them: what the
// migration of saved schemes brings their values into.
#pragma once

#include <cstdint>

#include "ISensorController.h"

namespace stylefactory {

// An item's "min" and "max" attributes, as atoi reads them; a bound the item does not have does
// not bind.
struct ItemRange {
    int32_t min = 0;
    int32_t max = 0;
    bool hasMin = false;
    bool hasMax = false;
    // The value brought into the range (a value read as signed).
    int32_t clamp(int32_t p_nValue) const {
        if (hasMin && p_nValue < min)
            return min;
        if (hasMax && p_nValue > max)
            return max;
        return p_nValue;
    }
};

// style2KeyValCap, and with p_pRanges (room for p_nKeyValCap) each record's item range beside it.
int recordsOf(TiXmlElement* p_pElem, KeyVal* p_pKeyVal, u32* p_nKeyValSum, u32 p_nKeyValCap,
              ItemRange* p_pRanges);
// getFctDataCap, and with p_pRanges each factory record's item range: one walk of the pruned
// style gives both.
int factorySet(int p_channelID, const char* szStyle, KeyVal* p_pKeyVal, u32* p_nKeyValSum,
               bool p_bShowWDRFalg, u32 p_nKeyValCap, ItemRange* p_pRanges);

}  // namespace stylefactory
