// The controller's health (imgctl_health) as the tool shows it: lines for a person (the shell's
// `status`), JSON for a script or the live page (GET /api/status), and the fallbacks of the boot
// that the page's banner names.
#pragma once

#include <string>
#include <vector>

#include "ISensorController.h"
#include "JsonText.h"

namespace tool {

// The health record and the library's one-line summary, read together.
struct Health {
    int result = -1;  // what imgctl_health returned: 0, or -1 when it refused
    ImgctlHealth record{};
    std::string summary;  // imgctl_health_summary
    // The last init was a factory reset the tool asked for (resetParameters): the schemes it
    // made anew from the factory set are what was asked for, not a fallback. The record cannot
    // tell that init from a boot that found the scheme files gone.
    bool afterFactoryReset = false;
};

// Reads both now, without the controller lock (the library reads atomics).
Health readHealth(const ISensorController& p_objCtrl, bool p_bAfterFactoryReset = false);

// A way the boot fell back from what the camera should run with, for a banner.
struct HealthFallback {
    const char* kind;  // "no-style", "factory-for-saved" or "incomplete"
    std::string text;  // one sentence for a person
};

// The fallbacks in force: no style; factory values in place of saved ones (a scheme file was
// refused, or a scheme that had been saved was made anew from the factory set: its file was
// missing although the version file was there, or the version check removed it); the current
// scheme incomplete after a failed apply. Empty when the boot went as it should (or the
// controller is not booted).
std::vector<HealthFallback> healthFallbacks(const Health& p_stHealth);

// The boot's outcome, the current scheme, the counters, the fallbacks and the summary: one
// line each, "label   text" with the labels in a column, no indent and no newline.
std::vector<std::string> healthLines(const Health& p_stHealth);

// The same as a JSON object (GET /api/status; the README documents its fields).
Json healthJson(const Health& p_stHealth);

// The JSON words of the record's fields, as healthJson (and update-check --json) writes them:
// the version check ("match", "missing", "other", "unreadable") and a scheme's source ("flash",
// "created", "refused", "migrated", "unused").
const char* versionCheckWord(uint32_t p_nCheck);
const char* schemeSourceWord(uint32_t p_nSource);

}  // namespace tool
