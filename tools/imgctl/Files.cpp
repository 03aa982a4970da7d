// Scheme files are the memory image of the scheme's KeyVal array: 8 bytes per record, key then
// value, each 4 bytes little-endian, nothing else. The version file is 4 bytes, one little-endian
// number; it is known by its name (or the caller says so), never by its size alone. Anything else
// is refused with the reason; what decodes but cannot be vouched for (records naming no key, a key
// twice, a version file with more than its number) is warned about.
#include "Files.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "DevicePaths.h"
#include "common/BoundedFile.h"
#include "common/Console.h"
#include "common/JsonText.h"
#include "common/Keys.h"

namespace tool {

namespace {

// A scheme holds at most a few hundred records; a larger file is not one of ours. Whose file it is
// does not matter: decoding trusts nothing in it.
constexpr FileLimits kParamFileLimits = {1024 * 1024, "a scheme or version file", false};
constexpr size_t kRecordSize = 8;
constexpr size_t kVersionSize = 4;
// diff's exit statuses, as diff(1) has them.
constexpr int kDiffSame = 0;
constexpr int kDiffDifferent = 1;
constexpr int kDiffTrouble = 2;

struct Record {
    uint32_t key;
    int32_t value;
};

struct ParamFile {
    bool bVersion = false;
    uint32_t nVersion = 0;
    size_t nSize = 0;
    std::vector<Record> vecRecords;
    std::vector<std::string> vecWarnings;  // what decoded but is not as the library writes it
};

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string baseName(const std::string& p_strPath) {
    const size_t nSlash = p_strPath.find_last_of('/');
    return nSlash == std::string::npos ? p_strPath : p_strPath.substr(nSlash + 1);
}

// The warnings of a scheme: records whose key is in no row of the key table, keys given twice.
void checkScheme(ParamFile& p_stFile) {
    size_t nUnknown = 0;
    std::map<uint32_t, size_t> mapCount;
    std::vector<uint32_t> vecRepeated;  // in the order of their second record
    for (const Record& stRecord : p_stFile.vecRecords) {
        if (keyName(stRecord.key) == nullptr)
            ++nUnknown;
        if (++mapCount[stRecord.key] == 2)
            vecRepeated.push_back(stRecord.key);
    }
    const size_t nRecords = p_stFile.vecRecords.size();
    if (nUnknown > 0) {
        p_stFile.vecWarnings.push_back(std::to_string(nUnknown) + " of " +
                                       std::to_string(nRecords) +
                                       " records name no key of the key table");
    }
    if (!vecRepeated.empty()) {
        constexpr size_t kNamed = 5;
        std::string strKeys;
        for (size_t i = 0; i < vecRepeated.size() && i < kNamed; ++i) {
            const char* szName = keyName(vecRepeated[i]);
            strKeys += (i ? ", " : "") + (szName ? std::string(szName) + " (" : std::string()) +
                       std::to_string(vecRepeated[i]) + (szName ? ")" : "");
        }
        if (vecRepeated.size() > kNamed)
            strKeys += ", ...";
        p_stFile.vecWarnings.push_back(std::to_string(vecRepeated.size()) +
                                       (vecRepeated.size() == 1 ? " key occurs" : " keys occur") +
                                       " more than once: " + strKeys);
    }
}

// Reads and recognises a scheme or version file; false with the reason for anything else. A file
// is a version file by its name or when the caller says so (p_bVersionFile).
bool readParamFile(const std::string& p_strPath, bool p_bVersionFile, ParamFile& p_stFile,
                   std::string& p_strWhy) {
    std::string strData;
    if (!readBoundedFile(p_strPath, kParamFileLimits, strData, p_strWhy))
        return false;
    const size_t nSize = strData.size();
    const auto* pBytes = reinterpret_cast<const unsigned char*>(strData.data());
    p_stFile.nSize = nSize;
    if (nSize == 0) {
        p_strWhy = "empty file: a scheme file holds 8-byte records and a version file 4 bytes";
        return false;
    }
    if (p_bVersionFile || baseName(p_strPath) == devicepath::kVersionName) {
        if (nSize < kVersionSize || (p_bVersionFile && nSize != kVersionSize)) {
            p_strWhy = std::to_string(nSize) + " bytes: a version file holds 4" +
                       (p_bVersionFile ? " (give --version-file only for a version file)" : "");
            return false;
        }
        p_stFile.bVersion = true;
        p_stFile.nVersion = le32(pBytes);
        if (nSize > kVersionSize) {
            p_stFile.vecWarnings.push_back(std::to_string(nSize) +
                                           " bytes: a version file holds 4; the library reads the "
                                           "first 4");
        }
        return true;
    }
    if (nSize % kRecordSize != 0) {
        p_strWhy = std::to_string(nSize) +
                   " bytes: not a whole number of 8-byte records (a truncated scheme file?)";
        if (nSize == kVersionSize) {
            p_strWhy += "; a version file is named " + std::string(devicepath::kVersionName) +
                        ": give --version-file for one named otherwise";
        }
        return false;
    }
    for (size_t i = 0; i < nSize; i += kRecordSize) {
        p_stFile.vecRecords.push_back(
            Record{le32(pBytes + i), static_cast<int32_t>(le32(pBytes + i + 4))});
    }
    checkScheme(p_stFile);
    return true;
}

std::string nameText(uint32_t p_nKey) {
    const char* sz = keyName(p_nKey);
    return sz ? sz : "-";
}

int refuse(const char* p_szCommand, const std::string& p_strFile, const std::string& p_strWhy,
           int p_nStatus = 1) {
    std::fprintf(stderr, "imgctl %s: %s: %s\n", p_szCommand, p_strFile.c_str(), p_strWhy.c_str());
    return p_nStatus;
}

Json recordJson(const Record& p_stRecord) {
    return Json{{"name", jsonNameOrNull(keyName(p_stRecord.key))},
                {"key", p_stRecord.key},
                {"value", p_stRecord.value}};
}

}  // namespace

int runDecode(const std::string& p_strFile, bool p_bJson, bool p_bStrict, bool p_bVersionFile) {
    ParamFile stFile;
    std::string strWhy;
    if (!readParamFile(p_strFile, p_bVersionFile, stFile, strWhy))
        return refuse("decode", p_strFile, strWhy);
    // What was decoded, and what in it the library would not have written, on standard error:
    // standard output stays the file's content.
    if (stFile.bVersion) {
        std::fprintf(stderr, "imgctl decode: %s: a version file (%s)\n", p_strFile.c_str(),
                     p_bVersionFile ? "as --version-file says" : "by its name");
    } else {
        std::fprintf(stderr, "imgctl decode: %s: a scheme file of %zu records\n", p_strFile.c_str(),
                     stFile.vecRecords.size());
    }
    for (const std::string& strWarning : stFile.vecWarnings)
        std::fprintf(stderr, "imgctl decode: %s: warning: %s\n", p_strFile.c_str(),
                     strWarning.c_str());
    const int nStatus = p_bStrict && !stFile.vecWarnings.empty() ? 1 : 0;
    if (stFile.bVersion) {
        if (p_bJson)
            printJson(Json{{"kind", "version"},
                           {"version", stFile.nVersion},
                           {"warnings", stFile.vecWarnings}});
        else
            std::fprintf(out(), "%u\n", stFile.nVersion);
        return nStatus;
    }
    if (p_bJson) {
        Json objRecords = Json::array();
        for (const Record& stRecord : stFile.vecRecords)
            objRecords.push_back(recordJson(stRecord));
        printJson(Json{{"kind", "scheme"},
                       {"warnings", stFile.vecWarnings},
                       {"records", std::move(objRecords)}});
        return nStatus;
    }
    for (const Record& stRecord : stFile.vecRecords) {
        std::fprintf(out(), "%s %u %d\n", nameText(stRecord.key).c_str(), stRecord.key,
                     stRecord.value);
    }
    return nStatus;
}

int runDiff(const std::string& p_strFileA, const std::string& p_strFileB, bool p_bJson) {
    ParamFile stA;
    ParamFile stB;
    std::string strWhy;
    if (!readParamFile(p_strFileA, false, stA, strWhy))
        return refuse("diff", p_strFileA, strWhy, kDiffTrouble);
    if (!readParamFile(p_strFileB, false, stB, strWhy))
        return refuse("diff", p_strFileB, strWhy, kDiffTrouble);
    if (stA.bVersion != stB.bVersion) {
        std::fprintf(stderr, "imgctl diff: %s is a %s file and %s a %s file: nothing to compare\n",
                     p_strFileA.c_str(), stA.bVersion ? "version" : "scheme", p_strFileB.c_str(),
                     stB.bVersion ? "version" : "scheme");
        return kDiffTrouble;
    }
    if (stA.bVersion) {
        if (p_bJson) {
            printJson(Json{{"kind", "version"}, {"a", stA.nVersion}, {"b", stB.nVersion}});
        } else if (stA.nVersion == stB.nVersion) {
            std::fprintf(out(), "no differences\n");
        } else {
            std::fprintf(out(), "version %u -> %u\n", stA.nVersion, stB.nVersion);
        }
        return stA.nVersion == stB.nVersion ? kDiffSame : kDiffDifferent;
    }

    // The n-th record of a key in A is compared with the n-th record of that key in B (a key
    // normally occurs once); A's order first, then the records only B has.
    struct Difference {
        uint32_t key;
        const int32_t* pA;
        const int32_t* pB;
    };
    std::vector<Difference> vecDiff;
    std::map<uint32_t, std::vector<const Record*>> mapB;
    for (const Record& stRecord : stB.vecRecords)
        mapB[stRecord.key].push_back(&stRecord);
    std::map<uint32_t, size_t> mapUsed;
    for (const Record& stRecord : stA.vecRecords) {
        const size_t n = mapUsed[stRecord.key]++;
        const auto it = mapB.find(stRecord.key);
        if (it == mapB.end() || n >= it->second.size()) {
            vecDiff.push_back(Difference{stRecord.key, &stRecord.value, nullptr});
        } else if (it->second[n]->value != stRecord.value) {
            vecDiff.push_back(Difference{stRecord.key, &stRecord.value, &it->second[n]->value});
        }
    }
    std::map<uint32_t, size_t> mapSeenB;
    for (const Record& stRecord : stB.vecRecords) {
        const size_t n = mapSeenB[stRecord.key]++;
        if (n >= mapUsed[stRecord.key])
            vecDiff.push_back(Difference{stRecord.key, nullptr, &stRecord.value});
    }

    auto valueText = [](const int32_t* p, const char* szNone) {
        return p ? std::to_string(*p) : std::string(szNone);
    };
    if (p_bJson) {
        auto valueJson = [](const int32_t* p) { return p ? Json(*p) : Json(nullptr); };
        Json objDifferences = Json::array();
        for (const Difference& d : vecDiff) {
            objDifferences.push_back(Json{{"name", jsonNameOrNull(keyName(d.key))},
                                          {"key", d.key},
                                          {"a", valueJson(d.pA)},
                                          {"b", valueJson(d.pB)}});
        }
        printJson(Json{{"kind", "scheme"}, {"differences", std::move(objDifferences)}});
        return vecDiff.empty() ? kDiffSame : kDiffDifferent;
    }
    if (vecDiff.empty())
        std::fprintf(out(), "no differences\n");
    for (const Difference& d : vecDiff) {
        std::fprintf(out(), "%s %u: %s -> %s\n", nameText(d.key).c_str(), d.key,
                     valueText(d.pA, "(none)").c_str(), valueText(d.pB, "(none)").c_str());
    }
    return vecDiff.empty() ? kDiffSame : kDiffDifferent;
}

int runKeys(bool p_bJson) {
    const std::vector<KeyRow>& vecRows = keyRows();
    if (p_bJson) {
        Json objRows = Json::array();
        for (const KeyRow& r : vecRows) {
            objRows.push_back(Json{{"name", r.name},
                                   {"key", r.key},
                                   {"cmd", r.handler ? Json(r.cmd) : Json(nullptr)},
                                   {"handler", jsonNameOrNull(r.handler)}});
        }
        printJson(objRows);
        return 0;
    }
    std::fprintf(out(), "%-40s %6s %6s  %s\n", "name", "key", "cmd", "handler");
    for (const KeyRow& r : vecRows) {
        std::fprintf(out(), "%-40s %6u %6s  %s\n", r.name, r.key,
                     r.handler ? std::to_string(r.cmd).c_str() : "-",
                     r.handler ? r.handler : "- (no handler)");
    }
    return 0;
}

}  // namespace tool
