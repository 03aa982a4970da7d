// What the library's readers of device files share: the report of a refused file, and the read
// of the version file as the version check needs it.
#pragma once

#include <cstddef>
#include <vector>

#include "ISensorController.h"
#include "QXFile.h"
#include "diag/SensorDiag.h"

namespace files {

// After a failed open of p_szDevicePath on this thread: an error record naming the file and why
// it was refused, when it was there but refused (not a regular file, a link or another user's file
// in /tmp). A missing file makes no report here; the reader reports it as it always has.
void reportRefusal(const diag::Site& p_stSite, const char* p_szDevicePath);

// The version file as the version check reads it.
enum class StoredVersion {
    Found,       // four bytes read: *p_pnVersion holds them
    Missing,     // no file, or one refused as not regular (taken as missing, reported)
    Unreadable,  // there, but it could not be read whole (an I/O error, a short file)
};
StoredVersion readStoredVersion(u32* p_pnVersion, const diag::Site& p_stSite);

// A scheme file read whole, whatever its record count, for the migration of saved schemes.
enum class SchemeRead {
    Read,        // every record: p_vecRecords holds them
    Missing,     // no file
    NotRegular,  // a FIFO, a device or a folder at the path
    Unreadable,  // the open or a read failed
    CutShort,    // a length that is no whole number of records
    TooLong,     // more than kSchemeRecordsMax records: no scheme file of this library
};
constexpr size_t kSchemeRecordsMax = 4096;
SchemeRead readSchemeRecords(const char* p_szDevicePath, std::vector<KeyVal>& p_vecRecords);

}  // namespace files
