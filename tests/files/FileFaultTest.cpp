// I/O errors at every call of the saves and the reads: EIO, ENOSPC, EINTR, EROFS and a short
// count injected through the file-fault seam at each point in turn. A save reports failure and
// leaves the old file (or none) unless the new file is in place; a read gives its whole result or
// its failure, never a part; no descriptor leaks and no temporary file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "Reports.h"
#include "Sandbox.h"
#include "diag/SensorDiag.h"
#include "style/StyleXml.h"
#include "tables/KeyTable.h"

namespace {

using filefaults::FaultPlan;
using fileops::Fault;
using fileops::Op;

const char* const kConfigFolder = "/mnt/mtd/code/config_file";
const char* const kScheme = "/mnt/mtd/code/config_file/sensor1_0.cfg";
const char* const kVersion = "/mnt/mtd/code/config_file/qxsversion.cfg";
const char* const kMerged = "/tmp/merge_style_ch1.xml";

// The faults injected at every point.
struct FaultKind {
    const char* name;
    Fault fault;
};
const FaultKind kFaults[] = {
    {"EIO", filefaults::fail(EIO)},      {"ENOSPC", filefaults::fail(ENOSPC)},
    {"EINTR", filefaults::fail(EINTR)},  {"EROFS", filefaults::fail(EROFS)},
    {"short", filefaults::shortCount()},
};

std::string folderOf(const std::string& p_strDevicePath) {
    return p_strDevicePath.substr(0, p_strDevicePath.rfind('/'));
}

std::string recordBytes(const std::vector<KeyVal>& p_vec) {
    return std::string(reinterpret_cast<const char*>(p_vec.data()), p_vec.size() * sizeof(KeyVal));
}

const std::vector<KeyVal> kOldRecords = {{KEY_BRIGHTNESS, 50}, {KEY_CONTRAST, 40}};
const std::vector<KeyVal> kNewRecords = {
    {KEY_BRIGHTNESS, 55}, {KEY_CONTRAST, 45}, {KEY_SATURATION, static_cast<u32>(-1)}};

const char kStyle[] = "<style><tab key=\"a\"><item id=\"34\" value=\"50\"/></tab></style>";
const char kDiversity[] = "<rule sensor=\"imx385\"><Delete tab_key=\"b\"/></rule>";

// The merged text mergeStyle makes of kStyle (it prints the document).
std::string mergedText() {
    TiXmlDocument objDoc;
    std::string strText;
    if (LoadMem(objDoc, kStyle, TIXML_ENCODING_UTF8))
        getXmlString(objDoc, strText);
    return strText;
}

// One save: its file, the bytes it writes, and the call, true when the caller sees success.
struct SaveCase {
    const char* name;
    const char* file;
    std::string oldBytes;
    std::string newBytes;
    std::function<bool()> save;
};

std::vector<SaveCase> saveCases() {
    return {
        {"SchemeFile", kScheme, recordBytes(kOldRecords), recordBytes(kNewRecords),
         [] {
             return QXS_SUCCESS ==
                    keyValToFile(kScheme, kNewRecords.data(), static_cast<u32>(kNewRecords.size()));
         }},
        {"VersionFile", kVersion, std::string("\x07\0\0\0", 4), std::string("\x08\0\0\0", 4),
         [] { return 0 == setVersion(8); }},
        {"WholeFile", "/mnt/mtd/code/config_file/blob.bin", "old", std::string(300, 'n'),
         [] {
             const std::string strData(300, 'n');
             return 300 == saveToFile("/mnt/mtd/code/config_file/blob.bin", strData.data(), 300);
         }},
        // mergeStyle always returns 0: its caller learns of a failed save from the report.
        {"MergedStyle", kMerged, "<old/>", mergedText(),
         [] {
             ModuleConfig stModule;
             std::memset(&stModule, 0, sizeof(stModule));
             std::snprintf(stModule.szDetail, sizeof(stModule.szDetail), "(sensor=imx385)");
             char* szStyle = strdup(kStyle);
             testing::internal::CaptureStdout();
             mergeStyle(1, &stModule, &szStyle, kDiversity);
             const std::string strOut = testing::internal::GetCapturedStdout();
             std::free(szStyle);
             return strOut.find("save merged style file(/tmp/merge_style_ch1.xml) failed") ==
                    std::string::npos;
         }},
    };
}

class SaveFaultTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::makeDirs(kConfigFolder));
        ASSERT_TRUE(sandbox::makeDirs("/tmp"));
        ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/log"));
    }
};

// Every point of the save, every fault: the result the caller sees, the file, the folder and the
// descriptors. The points are the save's calls as a fault-free run makes them.
TEST_P(SaveFaultTest, EveryFaultAtEveryPointLeavesTheOldFileOrTheNew) {
    const SaveCase stCase = saveCases()[std::get<0>(GetParam())];
    const bool bExisting = std::get<1>(GetParam());
    auto fnPrepare = [&] {
        ::unlink(sandbox::path(stCase.file).c_str());
        if (bExisting) {
            ASSERT_TRUE(sandbox::writeFile(stCase.file, stCase.oldBytes));
        }
    };

    fnPrepare();
    std::vector<filefaults::Seen> vecPoints;
    bool bOk = false;
    {
        FaultPlan objPlan;
        bOk = stCase.save();
        vecPoints = objPlan.seen();
    }
    ASSERT_TRUE(bOk);
    ASSERT_EQ(stCase.newBytes, sandbox::readFile(stCase.file));
    // Temporary file: create, chmod, write, sync, close, rename; then the folder: open, sync,
    // close.
    const std::vector<Op> vecExpected = {Op::Open,  Op::Chmod,      Op::Write,
                                         Op::Fsync, Op::Close,      Op::Rename,
                                         Op::Open,  Op::SyncFolder, Op::Close};
    ASSERT_EQ(vecExpected.size(), vecPoints.size());
    for (size_t i = 0; i < vecExpected.size(); ++i)
        ASSERT_EQ(vecExpected[i], vecPoints[i].op) << filefaults::describe(i + 1, vecPoints[i]);
    // From the folder sync on, the new file has replaced the old one.
    const unsigned nRenamed = 7;

    unsigned nInjected = 0;
    for (unsigned nPoint = 1; nPoint <= vecPoints.size(); ++nPoint) {
        const Op eOp = vecPoints[nPoint - 1].op;
        for (const FaultKind& stKind : kFaults) {
            // A short count applies to a write only.
            if (stKind.fault.kind == Fault::kShort && eOp != Op::Write)
                continue;
            SCOPED_TRACE(std::string(stKind.name) + " at " +
                         filefaults::describe(nPoint, vecPoints[nPoint - 1]));
            fnPrepare();
            const int nFds = filefaults::openDescriptors();
            bool bSaved = false;
            {
                FaultPlan objPlan;
                objPlan.at(nPoint, stKind.fault);
                bSaved = stCase.save();
                ASSERT_EQ(1u, objPlan.faultsGiven());
                ++nInjected;
            }
            // The write resumes after an interruption or a short count; every other fault fails
            // the save.
            const bool bResumed = eOp == Op::Write && (stKind.fault.kind == Fault::kShort ||
                                                       stKind.fault.error == EINTR);
            EXPECT_EQ(bResumed, bSaved);
            const std::string strNow = sandbox::readFile(stCase.file);
            if (bResumed || nPoint >= nRenamed) {
                EXPECT_EQ(stCase.newBytes, strNow);
            } else if (bExisting) {
                EXPECT_EQ(stCase.oldBytes, strNow);
            } else {
                EXPECT_FALSE(sandbox::exists(stCase.file));
            }
            EXPECT_TRUE(filefaults::hiddenEntries(folderOf(stCase.file)).empty());
            EXPECT_EQ(nFds, filefaults::openDescriptors());
        }
    }
    std::cout << "[ figures  ] " << stCase.name << (bExisting ? " over a file" : " first time")
              << ": " << vecPoints.size() << " points, " << nInjected << " errors injected\n";
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaultTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& p_stInfo) {
                             return std::string(saveCases()[std::get<0>(p_stInfo.param)].name) +
                                    (std::get<1>(p_stInfo.param) ? "OverAFile" : "FirstTime");
                         });

// One read: the file it reads, and the call's outcome as text (result and what it filled in).
struct ReadCase {
    const char* name;
    const char* file;
    std::string content;
    std::function<std::string()> read;
    // The outcome when the file cannot be read.
    std::string failed;
};

std::string keyValOutcome() {
    std::vector<KeyVal> vec(kNewRecords.size(), KeyVal{1, 1});
    testing::internal::CaptureStdout();
    const int nRet = keyValFromFile(kScheme, vec.data(), static_cast<u32>(vec.size()));
    testing::internal::GetCapturedStdout();
    return std::to_string(nRet) + ":" + recordBytes(vec);
}

std::vector<ReadCase> readCases() {
    const std::string strUntouched =
        recordBytes(std::vector<KeyVal>(kNewRecords.size(), KeyVal{1, 1}));
    return {
        {"SchemeFile", kScheme, recordBytes(kNewRecords), keyValOutcome, "-1:" + strUntouched},
        {"VersionFile", kVersion, std::string("\x08\0\0\0", 4),
         [] {
             u32 n = 0;
             const int nRet = getVersion(&n);
             return std::to_string(nRet) + (nRet == 0 ? ":" + std::to_string(n) : "");
         },
         "-1"},
        {"WholeFile", "/hd1/moduleConfig/sensorConfig/style/Style.xml", kStyle,
         [] {
             const char* szFile = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
             std::string strData(sizeof(kStyle) - 1, '\0');
             const int nRet = loadFromFile(szFile, &strData[0], sizeof(kStyle) - 1);
             return std::to_string(nRet) + (nRet > 0 ? ":" + strData : "");
         },
         "-1"},
        {"FileLength", "/hd1/moduleConfig/sensorConfig/style/Style.xml", kStyle,
         [] {
             testing::internal::CaptureStdout();
             const INT64 nLen = getFileLen("/hd1/moduleConfig/sensorConfig/style/Style.xml");
             testing::internal::GetCapturedStdout();
             return std::to_string(nLen);
         },
         "-1"},
        // An unreadable control file keeps the current level and abort switch.
        {"ControlFile", "/tmp/Debug.sign", "4\n0\n",
         [] {
             g_nDebugLevel = 2;
             g_bEnAssert = false;
             updateDebugLevel();
             const std::string str =
                 std::to_string(g_nDebugLevel.load()) + "/" + std::to_string(g_bEnAssert.load());
             g_nDebugLevel = 1;
             return str;
         },
         "2/0"},
        {"MachineInfo", "/mnt/mtd/code/factory_setting/machineinfo.ini",
         "deviceType=8\nhardwareModel=Hi3516AV200\n",
         [] {
             MachineInfo objInfo;
             const bool b = SystemInfoParser::parseMachineInfo(
                 "/mnt/mtd/code/factory_setting/machineinfo.ini", objInfo);
             return std::to_string(b) + ":" + std::to_string(objInfo.getDeviceType()) + ":" +
                    objInfo.getHardwareModel();
         },
         "0:0:"},
        {"ModuleConfiguration", "/hd1/moduleConfig/moduleConfig.xml",
         "<moduleConfig><hardware model=\"m\"><module id=\"3\" detail=\"(a=1)\"/></hardware>"
         "</moduleConfig>",
         [] {
             std::vector<ModuleConfigure> vec;
             const bool b =
                 ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", "m", "", vec);
             return std::to_string(b) + ":" + std::to_string(vec.size());
         },
         "0:0"},
    };
}

class ReadFaultTest : public ::testing::TestWithParam<int> {};

// Every point of the read, every fault: the whole result or the failure, nothing in between.
// An interrupted call is resumed and a short count read on; a failed open or first read is the
// failure; a close that fails after the data was read changes nothing.
TEST_P(ReadFaultTest, EveryFaultAtEveryPointGivesTheWholeResultOrTheFailure) {
    const ReadCase stCase = readCases()[GetParam()];
    ASSERT_TRUE(sandbox::makeDirs("/mnt/mtd/log"));
    ASSERT_TRUE(sandbox::writeFile(stCase.file, stCase.content));
    std::vector<filefaults::Seen> vecPoints;
    std::string strWhole;
    {
        FaultPlan objPlan;
        strWhole = stCase.read();
        vecPoints = objPlan.seen();
    }
    ASSERT_NE(stCase.failed, strWhole);
    ASSERT_FALSE(vecPoints.empty());
    ASSERT_EQ(Op::Open, vecPoints.front().op);
    ASSERT_EQ(Op::Close, vecPoints.back().op);

    unsigned nInjected = 0;
    for (unsigned nPoint = 1; nPoint <= vecPoints.size(); ++nPoint) {
        const Op eOp = vecPoints[nPoint - 1].op;
        const bool bFirstRead =
            eOp == Op::Read && (nPoint == 1 || vecPoints[nPoint - 2].op != Op::Read);
        for (const FaultKind& stKind : kFaults) {
            if (stKind.fault.kind == Fault::kShort && eOp != Op::Read)
                continue;
            SCOPED_TRACE(std::string(stKind.name) + " at " +
                         filefaults::describe(nPoint, vecPoints[nPoint - 1]));
            const int nFds = filefaults::openDescriptors();
            std::string strGot;
            {
                FaultPlan objPlan;
                objPlan.at(nPoint, stKind.fault);
                strGot = stCase.read();
                ASSERT_EQ(1u, objPlan.faultsGiven());
                ++nInjected;
            }
            const bool bFails = stKind.fault.kind == Fault::kFail && stKind.fault.error != EINTR &&
                                (eOp == Op::Open || bFirstRead);
            EXPECT_EQ(bFails ? stCase.failed : strWhole, strGot);
            EXPECT_EQ(nFds, filefaults::openDescriptors());
        }
    }
    std::cout << "[ figures  ] read " << stCase.name << ": " << vecPoints.size() << " points, "
              << nInjected << " errors injected\n";
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadFaultTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& p_stInfo) {
                             return std::string(readCases()[p_stInfo.param].name);
                         });

}  // namespace
