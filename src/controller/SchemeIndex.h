// The scheme arrays' index by key. Every slot of m_ppUserKeyVal is meant to hold the factory
// set's keys in the factory set's order, so one index (key -> position of its first record in
// that order) serves all of them. It lives in the allocation of the slot pointer table, in front
// of the pointers, so that the controller's layout does not change.
//
// A look-up gives exactly what a scan of the slot from record 0 gives: the index answers for a
// slot only while the slot's keys are the reference slot's (checked when it is built, again by
// recheck after code writes keys into a slot, and whenever a look-up meets a slot that was not
// such); a position it gives always holds the key in the slot looked in, and every miss is
// settled by the scan. Code that writes keys into a slot (a file load, a copy) calls recheck for
// it: a key written behind the index in front of the record the index knows for it would not be
// found first.
#pragma once

#include <cstddef>

#include "ISensorController.h"

namespace schemeindex {

// A zeroed table of p_nSlots slot pointers with room for the index of slots of p_nCount
// records; null when it cannot be had.
KeyVal** allocTable(size_t p_nSlots, u32 p_nCount);
// Releases a table of allocTable (null: nothing).
void freeTable(KeyVal** p_ppTable);
// Builds the index from the key order of slot p_nReference (the factory set; its keys are not
// written afterwards) and checks every slot against it. The slot pointers must be set.
void build(KeyVal** p_ppTable, u32 p_nReference);
// Checks one slot again after its keys were written.
void recheck(KeyVal** p_ppTable, u32 p_nSlot);

}  // namespace schemeindex
