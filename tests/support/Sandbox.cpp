/*
 * Maps device paths into a throwaway directory tree, one per test. Entering makes a unique
 * directory, remembers it in a global and hands it to the library as its root; the helpers prefix
 * that same global, so test and library see the same files. Leaving deletes the tree and resets
 * both.
 */
#include "Sandbox.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef IMGCTL_SANDBOX_HOST_VIEW
#include "DevicePath.h"
#endif

namespace sandbox {
namespace {

// The root for the library's device paths. A host's view (the public-API tier, linked against
// libimgctl.so, whose platform is hidden) sets the variable, which each init of a controller
// takes up; the other tests set it through the platform, which also moves the reports' gate.
void setRoot(const char* p_szRoot) {
#ifdef IMGCTL_SANDBOX_HOST_VIEW
    if (p_szRoot)
        ::setenv("IMGCTL_ROOT", p_szRoot, 1);
    else
        ::unsetenv("IMGCTL_ROOT");
#else
    platformSetDeviceRoot(p_szRoot);
#endif
}

// Empty outside enter() and leave(), when path() returns the device path unchanged.
std::string g_root;

// remove() takes files and empty folders alike; a nonzero result stops the walk.
int removeEntry(const char* p, const struct stat*, int, struct FTW*) {
    return ::remove(p);
}

}  // namespace

const std::string& root() {
    return g_root;
}

std::string path(const std::string& devicePath) {
    return g_root + devicePath;
}

bool makeDirs(const std::string& devicePath) {
    std::string full = path(devicePath);
    // Starts at 1 so the leading slash does not yield an empty name. "/r/a" makes "/r", then
    // "/r/a"; levels that already exist are accepted.
    for (size_t pos = 1; pos <= full.size(); ++pos) {
        if (pos == full.size() || full[pos] == '/') {
            std::string part = full.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool writeFile(const std::string& devicePath, const std::string& content) {
    std::string::size_type slash = devicePath.rfind('/');
    // A file directly below the root, such as "/x" with its slash at 0, needs no folder made.
    if (slash != std::string::npos && slash > 0 && !makeDirs(devicePath.substr(0, slash))) {
        return false;
    }
    std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& devicePath) {
    std::ifstream in(path(devicePath), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& devicePath) {
    struct stat st;
    // lstat does not follow links, so a dangling symlink counts as existing.
    return ::lstat(path(devicePath).c_str(), &st) == 0;
}

std::string dataFile(const std::string& name) {
    std::ifstream in(std::string(IMGCTL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test data file " + name);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void enter() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/imgctl-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so templ then holds the real name.
    if (::mkdtemp(&templ[0]) == nullptr)
        throw std::runtime_error("cannot create sandbox root");
    g_root = templ;
    setRoot(g_root.c_str());
}

void leave() {
    // The walk visits contents before their folder, because remove() fails on a folder that is not
    // empty, and it does not follow symlinks out of the sandbox.
    if (!g_root.empty() && std::getenv("IMGCTL_KEEP_SANDBOX") == nullptr) {
        ::nftw(g_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    g_root.clear();
    setRoot(nullptr);
}

}  // namespace sandbox
