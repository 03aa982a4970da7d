// The controller's health for the host: what its last init found and did, and what it has done
// since, read from atomics without the controller lock.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ISensorController.h"
#include "controller/ControllerSteps.h"
#include "diag/SensorDiag.h"

// Turns the boot record, the running counters and the controller's flags into one ImgctlHealth
// snapshot, and gives it to the host as a struct or as a line of text. Both host calls build their
// snapshot through ControllerSteps::health, so they derive the fallback bits by the same rules.
// The fields are loaded one by one, so a snapshot taken while the controller works can mix two
// moments. Recording a failure raises the count before it stores the key, result, source and time,
// so a reader in between sees the new count beside the previous failure's details.
void controllerstate::Counters::failed(u32 p_nKey, int p_nResult, FailureSource p_eSource) {
    add(recordsFailed);
    lastFailureKey = p_nKey;
    lastFailureResult = p_nResult;
    lastFailureSource = static_cast<uint32_t>(p_eSource);
    lastFailureTime = static_cast<int64_t>(::time(nullptr));
}

ImgctlHealth ControllerSteps::health(const ISensorController& p_objCtrl) {
    const controllerstate::ControllerState& objState = ControllerSteps::state(p_objCtrl);
    const controllerstate::BootRecord& objBoot = objState.objBoot;
    const controllerstate::Counters& objCounters = objState.objCounters;
    ImgctlHealth stHealth;
    // The fallback bits below are only ever or-ed in, and scheme slots the loop does not reach
    // stay zero. Padding is cleared too, since imgctl_health copies the struct out as raw bytes.
    std::memset(&stHealth, 0, sizeof(stHealth));
    stHealth.size = sizeof(stHealth);
    stHealth.inited = p_objCtrl.m_stFlags.bInited ? 1 : 0;
    stHealth.styleBytes = objBoot.styleBytes;
    stHealth.factoryRecords = objBoot.factoryRecords;
    stHealth.versionCheck = objBoot.versionCheck;
    stHealth.storedVersion = objBoot.storedVersion;
    stHealth.schemeCount = objBoot.schemeCount;
    bool bRefused = false;
    // Bounded by both arrays, as the host's struct and the boot record have their own sizes.
    for (u32 i = 0; i < IMGCTL_HEALTH_SCHEMES && i < controllerstate::BootRecord::kSchemes; ++i) {
        const controllerstate::SchemeBoot& objScheme = objBoot.schemes[i];
        ImgctlSchemeHealth& stScheme = stHealth.schemes[i];
        stScheme.source = objScheme.source;
        stScheme.refusal = objScheme.refusal;
        stScheme.kept = objScheme.kept;
        stScheme.corrected = objScheme.corrected;
        stScheme.dropped = objScheme.dropped;
        stScheme.added = objScheme.added;
        // Tests the copy just taken, so the fallback bit agrees with the sources in this snapshot
        // even if an init rewrites the record meanwhile.
        bRefused = bRefused || IMGCTL_SCHEME_REFUSED == stScheme.source;
    }
    stHealth.applies = objCounters.applies;
    stHealth.recordsSent = objCounters.recordsSent;
    stHealth.recordsFailed = objCounters.recordsFailed;
    stHealth.lastFailureKey = objCounters.lastFailureKey;
    stHealth.lastFailureResult = objCounters.lastFailureResult;
    stHealth.lastFailureSource = objCounters.lastFailureSource;
    stHealth.lastFailureTime = objCounters.lastFailureTime;
    stHealth.switches = objCounters.switches;
    stHealth.repairs = objCounters.repairs;
    stHealth.schemeWhole = p_objCtrl.m_stFlags.bApplyIncomplete ? 0 : 1;
    stHealth.currentScheme = p_objCtrl.m_nCurScheme;
    stHealth.savesOk = objCounters.savesOk;
    stHealth.savesFailed = objCounters.savesFailed;
    // Only reports since the last init count: with 12 at init and 15 now, the host sees 3.
    stHealth.reports = diag::reportCount() - objCounters.reportsAtInit;
    // Before init has finished, zero style bytes do not yet mean that the style is missing.
    if (stHealth.inited && 0 == stHealth.styleBytes) {
        stHealth.fallback |= IMGCTL_FALLBACK_NO_STYLE;
    }
    if (bRefused) {
        stHealth.fallback |= IMGCTL_FALLBACK_FACTORY_FOR_SAVED;
    }
    if (stHealth.inited && !stHealth.schemeWhole) {
        stHealth.fallback |= IMGCTL_FALLBACK_INCOMPLETE;
    }
    return stHealth;
}

namespace {

// A value without its own case reads as unreadable, so a new check result needs a case here.
const char* versionText(uint32_t p_nCheck) {
    switch (p_nCheck) {
        case IMGCTL_VERSION_MATCH:
            return "version match";
        case IMGCTL_VERSION_MISSING:
            return "no version file";
        case IMGCTL_VERSION_OTHER:
            return "another version";
        default:
            return "version file unreadable";
    }
}

}  // namespace

int imgctl_health(const ISensorController* p_pCtrl, ImgctlHealth* p_pHealth) {
    if (nullptr == p_pCtrl || nullptr == p_pHealth || p_pHealth->size < sizeof(uint32_t)) {
        return -1;
    }
    const ImgctlHealth stHealth = ControllerSteps::health(*p_pCtrl);
    // The caller's size limits the copy, so a host built with a shorter struct is not overrun: a
    // size of 40 gets the first 40 bytes. This holds only while new fields are added at the end.
    const size_t nFill = p_pHealth->size < sizeof(stHealth) ? p_pHealth->size : sizeof(stHealth);
    std::memcpy(p_pHealth, &stHealth, nFill);
    // The copy brought in the library's full struct size; the caller needs the number of bytes
    // really filled.
    p_pHealth->size = static_cast<uint32_t>(nFill);
    return 0;
}

// Returns the full length of the text without its terminator, even when the buffer is null or too
// small. A 200-character line in a 64-byte buffer leaves 63 characters and returns 200, so a
// result of p_nSize or more means the text was cut.
int imgctl_health_summary(const ISensorController* p_pCtrl, char* p_szBuf, size_t p_nSize) {
    std::string strLine;
    if (nullptr == p_pCtrl) {
        strLine = "imgctl health: no controller";
    } else {
        const ImgctlHealth stHealth = ControllerSteps::health(*p_pCtrl);
        unsigned nFlash = 0;
        unsigned nCreated = 0;
        unsigned nRefused = 0;
        unsigned nMigrated = 0;
        // A slot with any other source counts in none of the four sums, so they need not add up to
        // the scheme count.
        for (const ImgctlSchemeHealth& stScheme : stHealth.schemes) {
            nFlash += IMGCTL_SCHEME_FLASH == stScheme.source ? 1 : 0;
            nCreated += IMGCTL_SCHEME_CREATED == stScheme.source ? 1 : 0;
            nRefused += IMGCTL_SCHEME_REFUSED == stScheme.source ? 1 : 0;
            nMigrated += IMGCTL_SCHEME_MIGRATED == stScheme.source ? 1 : 0;
        }
        char szLine[512];
        snprintf(szLine, sizeof(szLine),
                 "imgctl health: %s; %u schemes: %u saved, %u created, %u migrated, %u refused; "
                 "style %u bytes, %u records; %s; scheme %d %s; %u records sent, %u failed; %u "
                 "switches, %u repairs; %u saves, %u failed; %u reports",
                 stHealth.inited ? "booted" : "not booted", stHealth.schemeCount, nFlash, nCreated,
                 nMigrated, nRefused, stHealth.styleBytes, stHealth.factoryRecords,
                 versionText(stHealth.versionCheck), stHealth.currentScheme,
                 stHealth.schemeWhole ? "whole" : "incomplete", stHealth.recordsSent,
                 stHealth.recordsFailed, stHealth.switches, stHealth.repairs, stHealth.savesOk,
                 stHealth.savesFailed, stHealth.reports);
        strLine = szLine;
        if (0 != (stHealth.fallback & IMGCTL_FALLBACK_NO_STYLE)) {
            strLine += "; FALLBACK: no style";
        }
        if (0 != (stHealth.fallback & IMGCTL_FALLBACK_FACTORY_FOR_SAVED)) {
            strLine += "; FALLBACK: factory values in place of saved ones";
        }
        // Without a failure the key and result carry no meaning, and printing them would look like
        // a real one.
        if (0 != stHealth.recordsFailed) {
            char szFailure[96];
            snprintf(szFailure, sizeof(szFailure), "; last failure: key %u, result %d",
                     stHealth.lastFailureKey, stHealth.lastFailureResult);
            strLine += szFailure;
        }
    }
    if (nullptr != p_szBuf && p_nSize > 0) {
        snprintf(p_szBuf, p_nSize, "%s", strLine.c_str());
    }
    return static_cast<int>(strLine.size());
}
