// The rebuilding of a saved scheme onto the factory set by key (SensorMigrate.cpp).
#pragma once

#include <vector>

#include "ISensorController.h"
#include "style/StyleFactory.h"

namespace migration {

// What became of the keys: kept as saved, kept but brought into their range, saved keys the
// factory set no longer has, keys of the factory set the saved scheme did not have.
struct Tally {
    u32 kept = 0;
    u32 corrected = 0;
    u32 dropped = 0;
    u32 added = 0;
};

// Whether the saved records hold a key twice (such a scheme is not rebuilt).
bool holdsAKeyTwice(const std::vector<KeyVal>& p_vecSaved);
// Whether the saved records have the factory set's layout: its keys in its order.
bool sameLayout(const std::vector<KeyVal>& p_vecSaved, const KeyVal* p_pFactory, u32 p_nCount);
// Brings each record's value into its item's range (p_pRanges: one per record, or null).
Tally clampToRanges(KeyVal* p_pRecords, u32 p_nCount, const stylefactory::ItemRange* p_pRanges);
// p_pRecords holds the factory set on entry: each record whose key the saved scheme has takes
// the saved value, brought into its item's range and then corrected by the ISP (keyval_correct
// on ISP channel p_nIspChannel); the others keep their factory values.
Tally rebuild(const std::vector<KeyVal>& p_vecSaved, KeyVal* p_pRecords, u32 p_nCount,
              const stylefactory::ItemRange* p_pRanges, int p_nIspChannel);

}  // namespace migration
