// Keeping the user's settings across a firmware update: a saved scheme of another layout than
// the factory set (other keys, another order or count), or one a version change made stale, is
// rebuilt onto the factory set by key, its values brought into the new ranges.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "controller/Migration.h"
#include "diag/SensorDiag.h"
#include "files/FileRead.h"
#include "style/StyleFactory.h"

namespace migration {

namespace {

// Orders by key alone. std::sort may leave records of equal key in either order, and the
// lower_bound in rebuild works only because it uses this same order.
bool keyBefore(const KeyVal& p_stA, const KeyVal& p_stB) {
    return p_stA.key < p_stB.key;
}

}  // namespace

// Sorts a copy, so that equal keys become neighbours and the caller's order stays as read.
// keepScheme asks this before rebuild, where a repeated key would leave it open which of its
// values is found. An empty or one-record scheme gives false.
bool holdsAKeyTwice(const std::vector<KeyVal>& p_vecSaved) {
    std::vector<KeyVal> vecSorted(p_vecSaved);
    std::sort(vecSorted.begin(), vecSorted.end(), keyBefore);
    for (size_t i = 1; i < vecSorted.size(); ++i) {
        if (vecSorted[i].key == vecSorted[i - 1].key)
            return true;
    }
    return false;
}

// Compares position by position: the same keys in another order are another layout. Values play no
// part. The count is checked first, so the loop stays inside both arrays.
bool sameLayout(const std::vector<KeyVal>& p_vecSaved, const KeyVal* p_pFactory, u32 p_nCount) {
    if (p_vecSaved.size() != p_nCount)
        return false;
    for (u32 i = 0; i < p_nCount; ++i) {
        if (p_vecSaved[i].key != p_pFactory[i].key)
            return false;
    }
    return true;
}

// p_pRanges is null or runs parallel to the records, one range per index. Values are compared as
// signed, so a stored negative number is not taken for a huge one. Without ranges every record
// counts as kept.
Tally clampToRanges(KeyVal* p_pRecords, u32 p_nCount, const stylefactory::ItemRange* p_pRanges) {
    Tally stTally;
    for (u32 i = 0; i < p_nCount; ++i) {
        const int32_t nValue = static_cast<int32_t>(p_pRecords[i].value);
        const int32_t nClamped = p_pRanges ? p_pRanges[i].clamp(nValue) : nValue;
        if (nClamped != nValue) {
            p_pRecords[i].value = static_cast<u32>(nClamped);
            ++stTally.corrected;
        } else {
            ++stTally.kept;
        }
    }
    return stTally;
}

// The records must hold the factory set on entry: a key the saved scheme lacks simply keeps the
// value already there.
Tally rebuild(const std::vector<KeyVal>& p_vecSaved, KeyVal* p_pRecords, u32 p_nCount,
              const stylefactory::ItemRange* p_pRanges, int p_nIspChannel) {
    std::vector<KeyVal> vecSorted(p_vecSaved);
    std::sort(vecSorted.begin(), vecSorted.end(), keyBefore);
    // Each record's saved value, when the saved scheme has its key.
    std::vector<bool> vecFound(p_nCount, false);
    // Kept as read, before any clamping, because the tally compares it with the final value. A
    // saved 120 that ends as 100 counts as corrected.
    std::vector<u32> vecSavedValue(p_nCount, 0);
    u32 nMatched = 0;
    for (u32 i = 0; i < p_nCount; ++i) {
        const KeyVal stProbe = {p_pRecords[i].key, 0};
        const auto it = std::lower_bound(vecSorted.begin(), vecSorted.end(), stProbe, keyBefore);
        // lower_bound stops at the first key not below the probe, which may be a greater key or
        // the end; in both cases the saved scheme lacks this key.
        if (it == vecSorted.end() || it->key != p_pRecords[i].key)
            continue;
        vecFound[i] = true;
        vecSavedValue[i] = it->value;
        const int32_t nSaved = static_cast<int32_t>(it->value);
        p_pRecords[i].value = static_cast<u32>(p_pRanges ? p_pRanges[i].clamp(nSaved) : nSaved);
        ++nMatched;
    }
    // The ISP's own correction of the keys it has dynamic ranges for.
    (void)keyval_correct(p_nIspChannel, p_pRecords, p_nCount);
    // Counted only after the ISP's pass, so its changes show as corrected too. Each record falls
    // in one class: kept, corrected and added sum to p_nCount.
    Tally stTally;
    for (u32 i = 0; i < p_nCount; ++i) {
        if (!vecFound[i]) {
            ++stTally.added;
        } else if (p_pRecords[i].value != vecSavedValue[i]) {
            ++stTally.corrected;
        } else {
            ++stTally.kept;
        }
    }
    // Saved records that no factory key asked for: 50 saved with 47 matched gives 3 dropped. This
    // relies on unique keys on both sides.
    stTally.dropped = static_cast<u32>(p_vecSaved.size()) - nMatched;
    return stTally;
}

}  // namespace migration

namespace {

using controllerstate::SchemeRefusal;
using controllerstate::SchemeSource;

// Missing and Read never arrive here, as keepScheme deals with both first.
SchemeRefusal refusalOf(files::SchemeRead p_eRead) {
    switch (p_eRead) {
        case files::SchemeRead::NotRegular:
            return SchemeRefusal::NotRegular;
        case files::SchemeRead::CutShort:
        case files::SchemeRead::TooLong:
            return SchemeRefusal::Size;
        default:
            return SchemeRefusal::ReadError;
    }
}

const char* refusalText(SchemeRefusal p_eRefusal) {
    switch (p_eRefusal) {
        case SchemeRefusal::Size:
            return "its size is no whole number of records (or absurd)";
        case SchemeRefusal::NotRegular:
            return "it is not a regular file";
        case SchemeRefusal::DuplicateKey:
            return "it holds a key twice";
        default:
            return "it cannot be read";
    }
}

}  // namespace

// Returns false only when the file is missing, with the slot untouched. Otherwise the slot is
// filled, from the saved values or the factory set, and the result is true.
bool ControllerSteps::keepScheme(ISensorController& p_objCtrl, u32 p_nScheme, const char* p_szName,
                                 bool p_bVersionChanged, const diag::Site& p_stInit) {
    controllerstate::ControllerState& objState = state(p_objCtrl);
    // A scheme number beyond the boot record is still processed; only its notes are left out.
    controllerstate::SchemeBoot* pBoot = p_nScheme < controllerstate::BootRecord::kSchemes
                                             ? &objState.objBoot.schemes[p_nScheme]
                                             : nullptr;
    const u32 nCount = p_objCtrl.m_nKeyValSum;
    KeyVal* pSlot = p_objCtrl.m_ppUserKeyVal[p_nScheme];
    std::vector<KeyVal> vecSaved;
    const files::SchemeRead eRead = files::readSchemeRecords(p_szName, vecSaved);
    if (files::SchemeRead::Missing == eRead) {
        return false;  // gone meanwhile: created as a missing file is
    }
    SchemeRefusal eRefusal = SchemeRefusal::None;
    if (files::SchemeRead::Read != eRead) {
        eRefusal = refusalOf(eRead);
    } else if (migration::holdsAKeyTwice(vecSaved)) {
        eRefusal = SchemeRefusal::DuplicateKey;
    }
    if (SchemeRefusal::None != eRefusal) {
        SENSOR_ERROR_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                        "%s is not migrated: %s; the scheme takes the factory set\n", p_szName,
                        refusalText(eRefusal));
        // The refused file stays on flash as it is: this branch returns before the write below.
        memcpy(pSlot, p_objCtrl.m_pFctKeyVal, static_cast<size_t>(nCount) * sizeof(KeyVal));
        if (pBoot) {
            pBoot->source = static_cast<uint32_t>(SchemeSource::Refused);
            pBoot->refusal = static_cast<uint32_t>(eRefusal);
        }
        return true;
    }

    // Ranges are matched to records by index, so a list of another length is not used at all and
    // null switches the clamping off.
    const stylefactory::ItemRange* pRanges =
        objState.vecRanges.size() == nCount ? objState.vecRanges.data() : nullptr;
    migration::Tally stTally;
    const bool bSameLayout = migration::sameLayout(vecSaved, p_objCtrl.m_pFctKeyVal, nCount);
    // The same layout implies nCount saved records, which bounds the copy below.
    if (bSameLayout && !p_bVersionChanged) {
        // The layout of this firmware: the saved values, each within its item's range.
        memcpy(pSlot, vecSaved.data(), static_cast<size_t>(nCount) * sizeof(KeyVal));
        stTally = migration::clampToRanges(pSlot, nCount, pRanges);
    } else {
        // The factory set goes in first, as rebuild only overlays saved values. A version change
        // brings even an unchanged layout here, so the ISP's correction runs on it.
        memcpy(pSlot, p_objCtrl.m_pFctKeyVal, static_cast<size_t>(nCount) * sizeof(KeyVal));
        stTally = migration::rebuild(vecSaved, pSlot, nCount, pRanges, p_objCtrl.m_nCameraID - 1);
    }
    // A version change alone does not cause a write: with the same layout and nothing corrected,
    // the source is Flash and the file stays. One corrected value is enough to rewrite it.
    const bool bRebuilt = !bSameLayout || stTally.corrected > 0;
    if (pBoot) {
        pBoot->source =
            static_cast<uint32_t>(bRebuilt ? SchemeSource::Migrated : SchemeSource::Flash);
        pBoot->kept = stTally.kept;
        pBoot->corrected = stTally.corrected;
        pBoot->dropped = stTally.dropped;
        pBoot->added = stTally.added;
    }
    if (!bRebuilt) {
        return true;
    }
    SENSOR_ERROR_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                    "%s migrated onto the factory set: %u kept, %u corrected, %u dropped, %u "
                    "added\n",
                    p_szName, stTally.kept, stTally.corrected, stTally.dropped, stTally.added);
    // Replaced atomically, as every save: a cut leaves the saved file, migrated again next boot.
    if (QXS_SUCCESS != keyValToFile(p_szName, pSlot, nCount)) {
        SENSOR_ERROR_AT(SENSOR_DIAG_SITE_FROM(p_stInit),
                        "%s: the migrated scheme could not be written; the saved file stays and "
                        "is migrated again at the next boot\n",
                        p_szName);
    }
    // Also true after a failed write, since the slot in memory already holds the migrated values.
    return true;
}
