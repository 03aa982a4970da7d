// Parameter and version files: whole files to and from byte buffers, KeyVal arrays to and from
// parameter files, and the 4-byte version file. Reads go through QXFile; writes replace the file
// atomically so that a power cut or a full flash never leaves a torn file behind.
#include <climits>
#include <cstring>

#include "ISensorController.h"
#include "QXFile.h"
#include "diag/SensorDiag.h"
#include "files/AtomicFile.h"
#include "files/FileRead.h"
#include "tables/DevicePaths.h"

// Records and the version go to disk with no byte swapping: version 1 is stored as the bytes 01 00
// 00 00.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "parameter and version files are the little-endian memory image of their records");

namespace {

// Reads up to p_nLen bytes, resuming after short reads; the number read, or -1 when the first
// read fails.
int readUpTo(QXFile& p_objFile, char* p_pData, int p_nLen) {
    // A failure after some bytes gives the partial count, not -1: with 100 wanted and an error
    // after 60, the result is 60. Callers therefore compare the result with the length they asked
    // for instead of testing its sign.
    int nTotal = 0;
    while (nTotal < p_nLen) {
        int n = p_objFile.read(p_pData + nTotal, p_nLen - nTotal);
        if (n < 0)
            return nTotal > 0 ? nTotal : -1;
        if (n == 0)
            break;
        nTotal += n;
    }
    return nTotal;
}

}  // namespace

void files::reportRefusal(const diag::Site& p_stSite, const char* p_szDevicePath) {
    const QXFile::Failure eFailure = QXFile::lastFailure();
    if (QXFile::isRefusal(eFailure)) {
        SENSOR_ERROR_AT(p_stSite, "%s is %s: taken as missing\n", p_szDevicePath,
                        QXFile::describe(eFailure));
    }
}

// Missing and Unreadable are kept apart so that an I/O error is not mistaken for a device without
// a version file. A refused file counts as missing but is reported; a plainly missing one is
// silent.
files::StoredVersion files::readStoredVersion(u32* p_pnVersion, const diag::Site& p_stSite) {
    QXFile file;
    if (!file.open(devicepath::kVersionFile)) {
        const QXFile::Failure eFailure = QXFile::lastFailure();
        if (QXFile::Failure::Missing == eFailure) {
            return StoredVersion::Missing;
        }
        if (QXFile::isRefusal(eFailure)) {
            reportRefusal(p_stSite, devicepath::kVersionFile);
            return StoredVersion::Missing;
        }
        SENSOR_ERROR_AT(p_stSite, "%s is unreadable: %s\n", devicepath::kVersionFile,
                        strerror(QXFile::lastErrno()));
        return StoredVersion::Unreadable;
    }
    u32 nVersion = 0;
    // Read into a local first, so *p_pnVersion changes only when all four bytes have arrived.
    const int nRead = readUpTo(file, reinterpret_cast<char*>(&nVersion), sizeof(nVersion));
    if (nRead != static_cast<int>(sizeof(nVersion))) {
        SENSOR_ERROR_AT(p_stSite, "%s is unreadable: %d of its %d bytes read\n",
                        devicepath::kVersionFile, nRead < 0 ? 0 : nRead,
                        static_cast<int>(sizeof(nVersion)));
        return StoredVersion::Unreadable;
    }
    *p_pnVersion = nVersion;
    return StoredVersion::Found;
}

files::SchemeRead files::readSchemeRecords(const char* p_szDevicePath,
                                           std::vector<KeyVal>& p_vecRecords) {
    p_vecRecords.clear();
    QXFile file;
    if (!file.open(p_szDevicePath)) {
        // The link and foreign owner refusals are folded into NotRegular. Nothing is reported
        // here; the caller has only the returned value to go by.
        switch (QXFile::lastFailure()) {
            case QXFile::Failure::Missing:
                return SchemeRead::Missing;
            case QXFile::Failure::NotRegular:
            case QXFile::Failure::LinkInTmp:
            case QXFile::Failure::ForeignOwner:
                return SchemeRead::NotRegular;
            default:
                return SchemeRead::Unreadable;
        }
    }
    // The length is checked before anything is allocated. If a record takes 8 bytes, 20 bytes are
    // CutShort (remainder 4). An empty file passes and ends as Read with no records.
    const int64_t nLength = file.getLength();
    if (nLength < 0) {
        return SchemeRead::Unreadable;
    }
    if (nLength % static_cast<int64_t>(sizeof(KeyVal)) != 0) {
        return SchemeRead::CutShort;
    }
    if (nLength > static_cast<int64_t>(kSchemeRecordsMax * sizeof(KeyVal))) {
        return SchemeRead::TooLong;
    }
    // A failed allocation becomes Unreadable instead of an exception that leaves this function.
    try {
        p_vecRecords.resize(static_cast<size_t>(nLength) / sizeof(KeyVal));
    } catch (...) {
        return SchemeRead::Unreadable;
    }
    const int nWant = static_cast<int>(nLength);
    // A file that changed length meanwhile is no whole read.
    char cExtra = 0;
    // The one-byte read must meet the end of the file: a file that grew gives 1 and one that
    // shrank falls short of nWant. Both clear the records, so a caller never sees a partial list.
    if (readUpTo(file, reinterpret_cast<char*>(p_vecRecords.data()), nWant) != nWant ||
        file.read(&cExtra, 1) != 0) {
        p_vecRecords.clear();
        return SchemeRead::Unreadable;
    }
    return SchemeRead::Read;
}

INT64 getFileLen(const char* file_name) {
    QXFile file;
    const bool bOpened = file_name && file.open(file_name);
    SENSOR_ASSERT_MSG(bOpened, "file.open(file_name)", "file_name(%s)", file_name ? file_name : "");
    if (!bOpened && file_name) {
        files::reportRefusal(SENSOR_DIAG_SITE, file_name);
    }
    return file.getLength();
}

// Succeeds only when exactly file_len bytes could be read; a longer file passes, its tail ignored.
// Failures give -1 without an assertion report, and a short read may already have overwritten part
// of data.
int loadFromFile(const char* file_name, void* data, INT64 file_len) {
    if (!file_name)
        return -1;
    SENSOR_DBG_COLOR(37, "open file:%s\n", file_name);
    QXFile file;
    if (!file.open(file_name))
        return -1;
    // The file layer counts in 32 bits.
    if (file_len < 0 || file_len > INT_MAX || (!data && file_len > 0))
        return -1;
    int nRead = readUpTo(file, static_cast<char*>(data), static_cast<int>(file_len));
    if (static_cast<INT64>(nRead) != file_len)
        return -1;
    file.close();
    return nRead;
}

int saveToFile(const char* file_name, const void* data, INT64 file_len) {
    bool bCreated = false;
    int nSize = -1;
    // The range check comes before the cast to size_t, where a negative length would turn into a
    // huge one.
    if (file_name && file_len >= 0 && file_len <= INT_MAX) {
        nSize = atomicWriteFile(file_name, data, static_cast<size_t>(file_len), &bCreated);
    }
    // bCreated tells a temporary file that could not be created from a later failure. When a write
    // of 100 bytes cannot create it, both checks report; when the rename fails, only the second
    // does.
    SENSOR_ASSERT_MSG(bCreated, "file.open(file_name, QXFile::modeWrite | QXFile::modeTruncate)",
                      "file_name(%s)\n", file_name ? file_name : "");
    SENSOR_ASSERT_MSG(file_len == static_cast<INT64>(nSize),
                      "file_len == (nSize=file.write(data, file_len))", "file_len(%d)\n",
                      static_cast<int>(file_len));
    return nSize;
}

int keyValFromFile(const char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum) {
    QXFile file;
    const bool bOpened = file_name && file.open(file_name);
    SENSOR_ASSERT_MSG(bOpened, "file.open(file_name)", "file_name(%s)\n",
                      file_name ? file_name : "");
    if (!bOpened && file_name) {
        files::reportRefusal(SENSOR_DIAG_SITE, file_name);
    }
    // Keeps the byte count within int before it is multiplied out: with 8-byte records, up to
    // 268435455 of them fit, which is 2147483640 bytes. A null array is accepted only with a count
    // of 0.
    const bool bFits = p_nKeyValNum <= INT_MAX / sizeof(KeyVal) && (p_pKeyVal || !p_nKeyValNum);
    const int nWant = bFits ? static_cast<int>(sizeof(KeyVal) * p_nKeyValNum) : -1;
    // Nothing to read is no mismatch, even when the file is missing (the open is reported).
    int nSize = nWant == 0 ? 0 : -1;
    if (bOpened && bFits)
        nSize = readUpTo(file, reinterpret_cast<char*>(p_pKeyVal), nWant);
    // bFits is tested beside the sizes because a count that does not fit leaves both nSize and
    // nWant at -1, which would compare equal. A count of 0 with a missing file passes here, yet
    // the function still returns -1 because bOpened is false.
    SENSOR_ASSERT_MSG(bFits && nSize == nWant, "nSize == sizeof(KeyVal)*p_nKeyValNum",
                      "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n",
                      file_name ? file_name : "", nSize, static_cast<int>(sizeof(KeyVal)),
                      static_cast<int>(p_nKeyValNum));
    file.close();
    // A missing or short file must not pass for a loaded scheme.
    return (bOpened && bFits && nSize == nWant) ? QXS_SUCCESS : -1;
}

// A count of 0 is a valid save: it replaces the target with an empty file and returns QXS_SUCCESS.
// A return of -1 does not prove the old file is still there, since atomicWriteFile also gives it
// when only the final folder sync fails.
int keyValToFile(const char* file_name, const KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    bool bCreated = false;
    int nSize = -1;
    const bool bFits = p_nKeyValSum <= INT_MAX / sizeof(KeyVal) && (p_pKeyVal || !p_nKeyValSum);
    const int nWant = bFits ? static_cast<int>(sizeof(KeyVal) * p_nKeyValSum) : -1;
    if (file_name && bFits) {
        nSize = atomicWriteFile(file_name, p_pKeyVal, static_cast<size_t>(nWant), &bCreated);
    }
    SENSOR_ASSERT_MSG(bCreated, "file.open(file_name, QXFile::modeWrite | QXFile::modeTruncate)",
                      "file_name(%s)\n", file_name ? file_name : "");
    SENSOR_ASSERT_MSG(bFits && nSize == nWant, "nSize == sizeof(KeyVal)*p_nKeyValSum",
                      "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", nSize,
                      static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValSum));
    return (bFits && nSize == nWant) ? QXS_SUCCESS : -1;
}

// Turns the byte count 4 into 0. Unlike readStoredVersion it reads straight into the caller's
// variable, so a 2-byte file gives -1 with half of *p_nVersion already overwritten.
int getVersion(u32* p_nVersion) {
    if (!p_nVersion)
        return -1;
    return loadFromFile(devicepath::kVersionFile, p_nVersion, sizeof(u32)) > 0 ? 0 : -1;
}

// Gives 0 once the four bytes are in place and synced; on -1 the new version may still have
// replaced the old one, as in keyValToFile.
int setVersion(u32 p_nVersion) {
    u32 nVersion = p_nVersion;
    return saveToFile(devicepath::kVersionFile, &nVersion, sizeof(nVersion)) > 0 ? 0 : -1;
}
