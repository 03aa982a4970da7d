// The fuzz targets of the library, as plain entry points: each takes one input (libFuzzer's
// signature), runs the code under test on it, checks what can be checked, and aborts with the
// reason on standard error when a check fails. FuzzMain.cpp makes a libFuzzer target of each (the
// fuzz build, scripts/fuzz.sh); FuzzSeedsTest.cpp runs each over its checked-in seeds in every
// build.
//
// Targets that read or write files do so below the sandbox root (IMGCTL_ROOT): the test gives one,
// a libFuzzer target makes its own (fuzzSetUp).
#pragma once

#include <cstddef>
#include <cstdint>

using FuzzEntry = int (*)(const uint8_t* p_pData, size_t p_nSize);

struct FuzzTarget {
    const char* name;  // the target's name, and the seed folder's under tests/fuzz/seeds
    FuzzEntry entry;
};

// The guarded XML loader: LoadMem and getXmlString, and the guard's round trip.
int fuzzXmlLoader(const uint8_t* p_pData, size_t p_nSize);
// The style merge: detail text, style and StyleDiversity, separated by NUL bytes.
int fuzzStyleMerge(const uint8_t* p_pData, size_t p_nSize);
// The pruning and the factory set against a fuzzed sensor model: model text, then the style,
// separated by a NUL byte.
int fuzzStylePrune(const uint8_t* p_pData, size_t p_nSize);
// Scheme and version files: a record count, a write fault, then the file's bytes.
int fuzzSchemeFiles(const uint8_t* p_pData, size_t p_nSize);
// The debug control file's content.
int fuzzControlFile(const uint8_t* p_pData, size_t p_nSize);
// The module configuration file's content.
int fuzzModuleConfig(const uint8_t* p_pData, size_t p_nSize);
// The machine information file's content.
int fuzzMachineInfo(const uint8_t* p_pData, size_t p_nSize);
// The simulated ISP's sensor model text.
int fuzzSensorModel(const uint8_t* p_pData, size_t p_nSize);
// The pair text and id list parsers (TextParsersFuzz.h).
int fuzzTextParsersEntry(const uint8_t* p_pData, size_t p_nSize);
// The field-of-view sync file's content, read by sync_fov.
int fuzzSyncFov(const uint8_t* p_pData, size_t p_nSize);

// imgctl serve's request path (Gate, then Api) on a booted controller: gate choice, method,
// target, header lines and body, separated by NUL bytes. In the table when the tool is built.
int fuzzServeRequest(const uint8_t* p_pData, size_t p_nSize);

// The ISP call recorder's journal, read and decoded as imgctl replay does: a journal file's bytes,
// or calls that the target frames into one. In the table when the tool is built.
int fuzzIspJournal(const uint8_t* p_pData, size_t p_nSize);

// Every target, in one table.
extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;

// For a libFuzzer target: a sandbox root of its own when IMGCTL_ROOT is not set (removed at
// exit), and standard output (the library's reports) sent to /dev/null.
void fuzzSetUp();

// Aborts with the target's name and the reason on standard error.
[[noreturn]] void fuzzFail(const char* p_szTarget, const char* p_szWhy);
