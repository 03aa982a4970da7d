/*
 * Gives the fuzz targets a sandbox to run in, a way to report failure and file helpers. fuzzSetUp
 * has to run before a target touches files, because without IMGCTL_ROOT it is what creates the
 * root and hands it to platformSetDeviceRoot. The file helpers pass their device paths through
 * resolveDevicePath before calling the system.
 */
#include "FuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DevicePath.h"
#include "FuzzTargets.h"

namespace {

std::string g_strOwnRoot;

// Called by nftw for each entry; a nonzero return, as when remove fails, ends the walk.
int removeEntry(const char* p_szPath, const struct stat*, int, struct FTW*) {
    return ::remove(p_szPath);
}

void removeOwnRoot() {
    // Empty when IMGCTL_ROOT gave the root, so a caller's folder is not deleted. FTW_DEPTH visits
    // contents before their folder, which must be empty to go, and FTW_PHYS keeps the walk from
    // following symbolic links.
    if (!g_strOwnRoot.empty())
        ::nftw(g_strOwnRoot.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void fuzzSetUp() {
    const char* szRoot = std::getenv("IMGCTL_ROOT");
    if (szRoot == nullptr || *szRoot == '\0') {
        // Memory-backed when the machine has it: the targets sync what they write.
        struct stat st;
        const char* szBase = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                             : std::getenv("TMPDIR") ? std::getenv("TMPDIR")
                                                     : "/tmp";
        // mkdtemp replaces the X's in place, so it needs this writable copy.
        std::string strTemplate = std::string(szBase) + "/imgctl-fuzz-XXXXXX";
        if (::mkdtemp(&strTemplate[0]) == nullptr) {
            std::perror("imgctl fuzz: cannot create a sandbox root");
            std::abort();
        }
        g_strOwnRoot = strTemplate;
        platformSetDeviceRoot(g_strOwnRoot.c_str());
        std::atexit(removeOwnRoot);
    }
    const int nNull = ::open("/dev/null", O_WRONLY);
    if (nNull >= 0) {
        // Text already buffered goes to the old output before the descriptor is replaced; standard
        // error stays as it is for fuzzFail.
        std::fflush(stdout);
        ::dup2(nNull, STDOUT_FILENO);
        ::close(nNull);
    }
}

void fuzzFail(const char* p_szTarget, const char* p_szWhy) {
    std::fprintf(stderr, "fuzz target %s: %s\n", p_szTarget, p_szWhy);
    std::abort();
}

namespace fuzzsupport {

// With p_nParts of 1 or more the result has exactly that many items, so callers can index it
// unchecked: "a\0b\0c" in 2 parts gives "a" and "b\0c", in 4 parts "a", "b", "c" and "".
std::vector<std::string> split(const uint8_t* p_pData, size_t p_nSize, size_t p_nParts) {
    std::vector<std::string> vec;
    const char* p = reinterpret_cast<const char*>(p_pData);
    size_t nPos = 0;
    // The + 1 keeps the last place for the uncut rest.
    while (vec.size() + 1 < p_nParts && p != nullptr) {
        const void* pNul = nPos < p_nSize ? std::memchr(p + nPos, '\0', p_nSize - nPos) : nullptr;
        if (pNul == nullptr)
            break;
        const size_t nEnd = static_cast<size_t>(static_cast<const char*>(pNul) - p);
        vec.emplace_back(p + nPos, nEnd - nPos);
        nPos = nEnd + 1;
    }
    vec.emplace_back(p != nullptr && nPos < p_nSize ? std::string(p + nPos, p_nSize - nPos)
                                                    : std::string());
    while (vec.size() < p_nParts)
        vec.emplace_back();
    return vec;
}

bool makeFolders(const char* p_szDevicePath) {
    const std::string strPath = resolveDevicePath(p_szDevicePath);
    // Starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b". Folders that exist
    // already are accepted.
    for (size_t nPos = 1; nPos <= strPath.size(); ++nPos) {
        if (nPos == strPath.size() || strPath[nPos] == '/') {
            if (::mkdir(strPath.substr(0, nPos).c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool writeFile(const char* p_szDevicePath, const std::string& p_strContent) {
    const std::string strDevice(p_szDevicePath);
    const std::string::size_type nSlash = strDevice.rfind('/');
    if (nSlash != std::string::npos && nSlash > 0 &&
        !makeFolders(strDevice.substr(0, nSlash).c_str()))
        return false;
    const std::string strPath = resolveDevicePath(p_szDevicePath);
    ::unlink(strPath.c_str());
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << p_strContent;
    return static_cast<bool>(out);
}

bool readFile(const char* p_szDevicePath, std::string& p_strContent) {
    std::ifstream in(resolveDevicePath(p_szDevicePath), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    // An empty file sets only the fail state of ss, so it still reads as an empty string and true.
    ss << in.rdbuf();
    p_strContent = ss.str();
    return true;
}

void removeFile(const char* p_szDevicePath) {
    ::unlink(resolveDevicePath(p_szDevicePath).c_str());
}

int hiddenEntries(const char* p_szDeviceFolder) {
    DIR* pDir = ::opendir(resolveDevicePath(p_szDeviceFolder).c_str());
    if (pDir == nullptr)
        return 0;
    int n = 0;
    while (const dirent* pEntry = ::readdir(pDir)) {
        // A folder that cannot be opened counts 0, like one without hidden entries.
        if (pEntry->d_name[0] == '.' && std::strcmp(pEntry->d_name, ".") != 0 &&
            std::strcmp(pEntry->d_name, "..") != 0)
            ++n;
    }
    ::closedir(pDir);
    return n;
}

}  // namespace fuzzsupport
