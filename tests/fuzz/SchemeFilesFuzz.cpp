// Scheme and version files of fuzzed content, read and then replaced under a fuzzed write fault.
// Input: a record count, a fault point (0: none, else the Nth call of the save), a fault kind and
// the save (bit 7: the version file), then the file's bytes. A read gives the whole records or
// fails; a save that reports success left the new file, a failed one the old or the new; no
// temporary file and no descriptor stays.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "ISensorController.h"

namespace {

const char* const kScheme = "/mnt/mtd/code/config_file/sensor1_0.cfg";
const char* const kVersion = "/mnt/mtd/code/config_file/qxsversion.cfg";

fileops::Fault faultOf(uint8_t p_nKind) {
    switch (p_nKind % 5) {
        case 0:
            return filefaults::fail(EIO);
        case 1:
            return filefaults::fail(ENOSPC);
        case 2:
            return filefaults::fail(EINTR);
        case 3:
            return filefaults::fail(EROFS);
        default:
            return filefaults::shortCount();
    }
}

}  // namespace

int fuzzSchemeFiles(const uint8_t* p_pData, size_t p_nSize) {
    if (p_nSize < 3)
        return 0;
    const u32 nCount = p_pData[0] % 64;
    const unsigned nPoint = p_pData[1] % 12;
    const uint8_t nKind = p_pData[2];
    const bool bVersion = (nKind & 0x80) != 0;
    const std::string strOld(reinterpret_cast<const char*>(p_pData) + 3, p_nSize - 3);
    if (!fuzzsupport::makeFolders("/mnt/mtd/code/config_file") ||
        !fuzzsupport::writeFile(kScheme, strOld) || !fuzzsupport::writeFile(kVersion, strOld))
        fuzzFail("scheme_files", "cannot lay the files");
    const int nFds = filefaults::openDescriptors();

    // The records: all of them when the file holds them, else a failure.
    std::vector<KeyVal> vecRead(nCount, KeyVal{0xA5A5A5A5u, 0x5A5A5A5Au});
    const int nRead = keyValFromFile(kScheme, vecRead.data(), nCount);
    const bool bWhole = strOld.size() >= nCount * sizeof(KeyVal);
    if ((nRead == QXS_SUCCESS) != bWhole)
        fuzzFail("scheme_files", "keyValFromFile's result does not match the file's length");
    if (bWhole && nCount > 0 && std::memcmp(vecRead.data(), strOld.data(), nCount * sizeof(KeyVal)))
        fuzzFail("scheme_files", "keyValFromFile read other records than the file's");
    u32 nVersion = 0;
    const int nGot = getVersion(&nVersion);
    if ((nGot == 0) != (strOld.size() >= sizeof(u32)))
        fuzzFail("scheme_files", "getVersion's result does not match the file's length");
    if (nGot == 0 && std::memcmp(&nVersion, strOld.data(), sizeof(u32)) != 0)
        fuzzFail("scheme_files", "getVersion read another number than the file's");

    // The save, with the fault.
    std::vector<KeyVal> vecNew(nCount);
    for (u32 i = 0; i < nCount; ++i)
        vecNew[i] = KeyVal{i + 1, nCount - i};
    const char* szFile = bVersion ? kVersion : kScheme;
    const std::string strNew =
        bVersion ? std::string(reinterpret_cast<const char*>(&nCount), sizeof(u32))
                 : std::string(reinterpret_cast<const char*>(vecNew.data()),
                               vecNew.size() * sizeof(KeyVal));
    bool bSaved = false;
    {
        filefaults::FaultPlan objPlan;
        if (nPoint > 0)
            objPlan.at(nPoint, faultOf(nKind));
        bSaved = bVersion ? 0 == setVersion(nCount)
                          : QXS_SUCCESS == keyValToFile(kScheme, vecNew.data(), nCount);
    }
    std::string strNow;
    if (!fuzzsupport::readFile(szFile, strNow))
        fuzzFail("scheme_files", "the file is gone after its save");
    if (bSaved && strNow != strNew)
        fuzzFail("scheme_files", "a save reported success but the file is not the new one");
    if (!bSaved && strNow != strNew && strNow != strOld)
        fuzzFail("scheme_files", "a failed save left neither the old nor the new file");
    if (fuzzsupport::hiddenEntries("/mnt/mtd/code/config_file") != 0)
        fuzzFail("scheme_files", "a temporary file stayed");
    if (filefaults::openDescriptors() != nFds)
        fuzzFail("scheme_files", "a descriptor was left open");
    return 0;
}
