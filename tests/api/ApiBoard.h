// The host's side of the public-API tests: the test board of tests/data/board laid into the
// sandbox root, the simulated ISP loaded with the board's sensor, a video stream module of the
// host's own, and a controller started as a host starts it (construct, setChannelID,
// setVideoStreamModule, init) and stopped as it stops it (uinit, destroy).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ISensorController.h"
#include "Sandbox.h"
#include "SensorKeys.h"
// Not a host's headers: the simulated ISP's control API (its faults, its journal, the values it
// holds) and the options of ia_ioctrl_v2 it records. The tests drive the ISP as a bench would.
#include "IspSim.h"
#include "ia_ioctrl.h"

using namespace imgctl;  // the key names, as a host writes them

inline bool operator==(const KeyVal& p_stA, const KeyVal& p_stB) {
    return p_stA.key == p_stB.key && p_stA.value == p_stB.value;
}
inline std::ostream& operator<<(std::ostream& p_objOut, const KeyVal& p_stRecord) {
    return p_objOut << "(" << p_stRecord.key << "," << static_cast<int>(p_stRecord.value) << ")";
}

namespace apiboard {

// The module configuration of the board's camera module, as its host passes it to init.
constexpr int kModuleId = 3;
const char* const kDetail = "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)";
// User schemes of that configuration; the factory scheme comes after them.
constexpr int kSchemes = 4;

// The board's device paths, as the library names them.
const char* const kMachineInfo = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModuleConfig = "/hd1/moduleConfig/moduleConfig.xml";
const char* const kStyle = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
const char* const kDiversity = "/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml";
const char* const kConfigFolder = "/mnt/mtd/code/config_file";
const char* const kVersionFile = "/mnt/mtd/code/config_file/qxsversion.cfg";
const char* const kTmpFolder = "/tmp";
const char* const kLogFolder = "/mnt/mtd/log";

// The device path of channel 1's scheme file.
inline std::string schemeFile(int p_nScheme) {
    return std::string(kConfigFolder) + "/sensor1_" + std::to_string(p_nScheme) + ".cfg";
}

// The records of a parameter file (its memory image); empty when it is missing.
inline std::vector<KeyVal> records(const std::string& p_strDevicePath) {
    const std::string strData = sandbox::readFile(p_strDevicePath);
    std::vector<KeyVal> vecRecords(strData.size() / sizeof(KeyVal));
    if (!vecRecords.empty())
        std::memcpy(vecRecords.data(), strData.data(), vecRecords.size() * sizeof(KeyVal));
    return vecRecords;
}

// The value of the first record of the key; -1 without one.
inline int valueOf(const std::vector<KeyVal>& p_vecRecords, u32 p_nKey) {
    for (const KeyVal& stRecord : p_vecRecords) {
        if (stRecord.key == p_nKey)
            return static_cast<int>(stRecord.value);
    }
    return -1;
}

// The pair text of records, as the text interface writes it.
inline std::string pairs(const std::vector<KeyVal>& p_vecRecords) {
    std::string strText;
    for (const KeyVal& stRecord : p_vecRecords) {
        strText += "(" + std::to_string(static_cast<int>(stRecord.key)) + "," +
                   std::to_string(static_cast<int>(stRecord.value)) + ")";
    }
    return strText;
}

// The values sent to the ISP for a command since the journal was last cleared.
inline std::vector<int32_t> sentTo(uint32_t p_nCmd) {
    std::vector<int32_t> vecValues;
    for (const ispsim::Call& stCall : ispsim::journal()) {
        if (stCall.cmd == p_nCmd && stCall.opt == IA_CMD_OPT_SET)
            vecValues.push_back(stCall.valueIn);
    }
    return vecValues;
}

// Every value set on the ISP since the journal was last cleared, as records {command, value}.
inline std::vector<KeyVal> sets() {
    std::vector<KeyVal> vecSets;
    for (const ispsim::Call& stCall : ispsim::journal()) {
        if (stCall.opt == IA_CMD_OPT_SET)
            vecSets.push_back(KeyVal{stCall.cmd, static_cast<u32>(stCall.valueIn)});
    }
    return vecSets;
}

// The value the ISP holds for a command of channel 1; -1 when it holds none.
inline int ispValue(uint32_t p_nCmd) {
    int32_t nValue = -1;
    ispsim::storedValue(0, p_nCmd, nValue);
    return nValue;
}

// A file's identity and modification time: a file written again has others.
struct Stamp {
    ino_t inode = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const Stamp& p_stOther) const {
        return inode == p_stOther.inode && seconds == p_stOther.seconds &&
               nanoseconds == p_stOther.nanoseconds;
    }
};
inline Stamp stamp(const std::string& p_strDevicePath) {
    Stamp stStamp;
    struct stat stInfo;
    if (0 == ::stat(sandbox::path(p_strDevicePath).c_str(), &stInfo)) {
        stStamp.inode = stInfo.st_ino;
        stStamp.seconds = static_cast<int64_t>(stInfo.st_mtim.tv_sec);
        stStamp.nanoseconds = stInfo.st_mtim.tv_nsec;
    }
    return stStamp;
}

// One call the host's video module received: channel, key, value.
using Notice = std::tuple<int, int, int>;

// The host's video stream module: one 1080p stream, no WDR limit; it keeps what it is told
// (from the host's threads and the scheduler's) and answers busy until it has been asked a given
// number of times.
class HostVideoModule : public VideoStreamModule {
public:
    int notifyVideoParam(int p_nChannel, int p_nKey, int p_nValue) const override {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        m_vecNotices.emplace_back(p_nChannel, p_nKey, p_nValue);
        return 0;
    }
    int isBusy() const override {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        return ++m_nQuestions <= m_nBusyUntil ? 1 : 0;
    }
    int getAVStreamParamList(std::vector<AVStreamParam>& p_vecList) const override {
        p_vecList = {AVStreamParam(kH264, 1080)};
        return 0;
    }
    int getLimitedFramesWDRModeParam(int, LimitedFramesWDRModeParam& p_objParam) const override {
        p_objParam = LimitedFramesWDRModeParam();  // no limited-frames mode
        return 0;
    }

    std::vector<Notice> notices() const {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        return m_vecNotices;
    }
    int questions() const {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        return m_nQuestions;
    }
    // Busy up to and including the question of this number (counted from the first).
    void busyUntil(int p_nQuestion) {
        std::lock_guard<std::mutex> objLock(m_objMutex);
        m_nBusyUntil = p_nQuestion;
    }

private:
    static constexpr int kH264 = 1;  // the encoder type of H.264
    mutable std::mutex m_objMutex;
    mutable std::vector<Notice> m_vecNotices;
    mutable int m_nQuestions = 0;
    int m_nBusyUntil = 0;
};

}  // namespace apiboard

class ApiBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ispsim::reset();
        ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/board/sensor.model"));
        setshowBeawayFalg(true);
        // The board's files at their device paths, and the folders the camera has.
        const struct {
            const char* device;
            const char* data;
        } kFiles[] = {
            {apiboard::kMachineInfo, "board/machineinfo.ini"},
            {apiboard::kModuleConfig, "board/moduleConfig.xml"},
            {apiboard::kStyle, "board/Style.xml"},
            {apiboard::kDiversity, "board/StyleDiversity.xml"},
        };
        for (const auto& stFile : kFiles)
            ASSERT_TRUE(sandbox::writeFile(stFile.device, sandbox::dataFile(stFile.data)));
        for (const char* szFolder :
             {apiboard::kConfigFolder, apiboard::kTmpFolder, apiboard::kLogFolder})
            ASSERT_TRUE(sandbox::makeDirs(szFolder));
    }
    void TearDown() override {
        shutdown();
        ispsim::reset();
        setshowBeawayFalg(true);
    }

    // Starts channel 1's controller on the board as its host does.
    void boot(const std::string& p_strDetail = apiboard::kDetail,
              int p_nModuleId = apiboard::kModuleId) {
        shutdown();
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(1);
        ctrl->setVideoStreamModule(&video);
        if (keepSettings) {
            ASSERT_EQ(0, imgctl_keep_settings(ctrl.get(), 1));
        }
        ASSERT_TRUE(ctrl->init(ModuleConfigure(p_nModuleId, "p=1", p_strDetail)));
    }
    // Stops it as its host does.
    void shutdown() {
        if (ctrl) {
            ctrl->uinit();
            ctrl.reset();
        }
    }
    // The value getParameter answers; -1000 when it answers false.
    int value(int p_nKey) {
        int nValue = 0;
        return ctrl->getParameter(p_nKey, nValue) ? nValue : -1000;
    }
    int current() {
        int nScheme = -1000;
        EXPECT_TRUE(ctrl->getParamScheme(nScheme));
        return nScheme;
    }

    apiboard::HostVideoModule video;
    std::unique_ptr<ISensorController> ctrl;
    // Whether boot asks the controller to keep the settings across an update.
    bool keepSettings = false;
};
