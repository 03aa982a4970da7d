// The recorder's settings (RecorderSettings.h).
#include "RecorderSettings.h"

#include <cstdlib>

#include "DevicePath.h"
#include "JournalFormat.h"

namespace isprec {
namespace {

std::string sizeText(uint64_t p_nBytes) {
    if (p_nBytes % (uint64_t(1) << 20) == 0)
        return std::to_string(p_nBytes >> 20) + " MiB";
    if (p_nBytes % (uint64_t(1) << 10) == 0)
        return std::to_string(p_nBytes >> 10) + " KiB";
    return std::to_string(p_nBytes) + " bytes";
}

// Decimal digits with an optional K or M; false for anything else or beyond 2^40.
bool parseSize(const std::string& p_strText, uint64_t& p_nBytes) {
    uint64_t nValue = 0;
    size_t i = 0;
    for (; i < p_strText.size() && p_strText[i] >= '0' && p_strText[i] <= '9'; ++i) {
        nValue = nValue * 10 + uint64_t(p_strText[i] - '0');
        if (nValue > (uint64_t(1) << 40))
            return false;
    }
    if (i == 0)
        return false;
    int nShift = 0;
    if (i < p_strText.size()) {
        const char c = p_strText[i++];
        if (c == 'K' || c == 'k')
            nShift = 10;
        else if (c == 'M' || c == 'm')
            nShift = 20;
        else
            return false;
    }
    if (i != p_strText.size())
        return false;
    p_nBytes = nValue << nShift;
    return true;
}

}  // namespace

Settings settingsFrom(const char* p_szJournal, const char* p_szSize, const char* p_szTarget) {
    Settings stSettings;
    if (p_szJournal != nullptr && *p_szJournal != '\0') {
        stSettings.journalPath = p_szJournal;
        stSettings.journalName = p_szJournal;
    } else {
        stSettings.journalPath = resolveDevicePath(kDefaultJournal);
        stSettings.journalName = kDefaultJournal;
    }
    if (p_szTarget != nullptr)
        stSettings.target = p_szTarget;

    if (p_szSize == nullptr || *p_szSize == '\0')
        return stSettings;
    const std::string strSize = p_szSize;
    uint64_t nBytes = 0;
    if (!parseSize(strSize, nBytes)) {
        stSettings.note = std::string(kEnvSize) + " '" + strSize +
                          "' is no size (bytes, or a number with K or M): a ring of " +
                          sizeText(kDefaultCapacity);
        return stSettings;
    }
    uint64_t nCapacity = nBytes;
    if (nCapacity < ispjournal::kMinCapacity)
        nCapacity = ispjournal::kMinCapacity;
    if (nCapacity > ispjournal::kMaxCapacity)
        nCapacity = ispjournal::kMaxCapacity;
    if (nCapacity != nBytes) {
        stSettings.note = std::string(kEnvSize) + " " + strSize + " is outside " +
                          sizeText(ispjournal::kMinCapacity) + " to " +
                          sizeText(ispjournal::kMaxCapacity) + ": a ring of " + sizeText(nCapacity);
    }
    // The largest power of two within it.
    while ((nCapacity & (nCapacity - 1)) != 0)
        nCapacity &= nCapacity - 1;
    stSettings.capacity = nCapacity;
    return stSettings;
}

Settings settingsFromEnvironment() {
    return settingsFrom(std::getenv(kEnvJournal), std::getenv(kEnvSize), std::getenv(kEnvTarget));
}

}  // namespace isprec
