// What the library's readers of device files share: the report of a refused file, and the read
// of the version file as the version check needs it.
#pragma once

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

}  // namespace files
