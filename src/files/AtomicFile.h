// Atomic replacement of a file on flash or in a shared folder.
#pragma once

#include <cstddef>

// Replaces the file at a device path with p_nLen bytes: they go to a fresh temporary file in
// the same folder (unique name, created exclusively), which is synced, closed and renamed over
// the target; then the folder is synced. A power cut leaves the old file or the new one. On any
// failure the temporary file is removed and the old file stays as it was.
// Returns p_nLen on success, -1 on failure. *p_pbCreated (may be null) tells whether the
// temporary file could be created at all.
int atomicWriteFile(const char* p_szDevicePath, const void* p_pData, size_t p_nLen,
                    bool* p_pbCreated = nullptr);
