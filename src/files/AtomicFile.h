// Atomic replacement of a file on flash or in a shared folder.
#pragma once

#include <cstddef>

// Replaces the file at a device path with p_nLen bytes: they go to a fresh temporary file in
// the same folder (the hidden name ".<name>.XXXXXX", created exclusively), which is synced,
// closed and renamed over the target; then the folder is synced. A power cut leaves the old file
// or the new one. On any failure the temporary file is removed and the old file stays as it was;
// when only the final folder sync fails, the new file is in place but -1 is returned, since it
// is not known to be durable.
// Returns p_nLen on success, -1 on failure. *p_pbCreated (may be null) tells whether the
// temporary file could be created at all.
int atomicWriteFile(const char* p_szDevicePath, const void* p_pData, size_t p_nLen,
                    bool* p_pbCreated = nullptr);

// Removes the temporary files that a write of these device paths cut short by a power cut left
// behind: in each path's folder, the regular files of this user named ".<name>.XXXXXX" for that
// path's name (six letters or digits). Nothing else is touched. Writes of this process that are
// under way are waited for. Returns the number of files removed.
int removeAtomicLeftovers(const char* const* p_pszDevicePaths, size_t p_nCount);
