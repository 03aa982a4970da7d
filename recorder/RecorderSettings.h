// The recorder's settings, from the environment of the process that loads it:
//   IMGCTL_ISPREC_JOURNAL  the journal file (a plain host path); unset or empty: the device path
//                          /tmp/imgctl-isp.journal (below IMGCTL_ROOT when that is set)
//   IMGCTL_ISPREC_SIZE     bytes of the ring, a number with an optional K or M (KiB, MiB);
//                          unset or empty: 1M. Taken down to a power of two, within 64K..64M.
//   IMGCTL_ISPREC_TARGET   the ISP library to forward to (opened with dlopen); unset or empty:
//                          the next ia_ioctrl_v2 after the recorder in the load order
#pragma once

#include <cstdint>
#include <string>

namespace isprec {

inline constexpr const char* kEnvJournal = "IMGCTL_ISPREC_JOURNAL";
inline constexpr const char* kEnvSize = "IMGCTL_ISPREC_SIZE";
inline constexpr const char* kEnvTarget = "IMGCTL_ISPREC_TARGET";

// The journal's device path: /tmp is RAM (tmpfs) on the camera.
inline constexpr const char* kDefaultJournal = "/tmp/imgctl-isp.journal";
constexpr uint64_t kDefaultCapacity = uint64_t(1) << 20;

struct Settings {
    std::string journalPath;  // the file opened
    std::string journalName;  // the file as messages name it: the setting, or the device path
    uint64_t capacity = kDefaultCapacity;
    std::string target;  // empty: the next ia_ioctrl_v2 in the load order
    std::string note;    // what became of a size setting not taken as given; empty otherwise
};

// The settings from the variables' values (null or empty: unset).
Settings settingsFrom(const char* p_szJournal, const char* p_szSize, const char* p_szTarget);
Settings settingsFromEnvironment();

}  // namespace isprec
