// Test support: every test case runs below a fresh sandbox root (IMGCTL_ROOT), created before
// the test starts and removed after it ends, so no test touches the machine's /tmp or /mnt.
#pragma once

#include <string>

namespace sandbox {

// The sandbox root of the running test (an absolute directory).
const std::string& root();

// The resolved location of a device path, e.g. "/tmp/Debug.sign" -> "<root>/tmp/Debug.sign".
std::string path(const std::string& devicePath);

// Writes a whole file at a device path, creating its folders. Returns false on failure.
bool writeFile(const std::string& devicePath, const std::string& content);

// Reads a whole file at a device path; empty when it does not exist.
std::string readFile(const std::string& devicePath);

bool exists(const std::string& devicePath);

// Creates the folders of a device path (the path itself is a folder).
bool makeDirs(const std::string& devicePath);

// Reads a file of the test data folder (tests/data), by its name relative to that folder.
std::string dataFile(const std::string& name);

// Creates a fresh root and points IMGCTL_ROOT at it; the listener in test_main.cpp calls these.
void enter();
void leave();

}  // namespace sandbox
