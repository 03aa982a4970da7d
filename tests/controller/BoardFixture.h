// A controller booted as a host boots it, on the test board of tests/data/board laid into the
// sandbox root: construct, setChannelID, setVideoStreamModule, init; uinit and destroy at the end.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ControllerTestSupport.h"
#include "TarvikTime.h"
#include "tables/DevicePaths.h"

namespace board {

// The board's files at the camera's device paths.
using devicepath::kConfigFolder;
using devicepath::kDiversity;
using devicepath::kMachineInfo;
using devicepath::kModuleConfig;
using devicepath::kStyle;
using devicepath::kVersionFile;
// The module configuration the board's host passes to init.
const char* const kDetail = "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)";

using devicepath::schemeFile;

// Lays the board's files at their device paths, with the folders the camera has.
inline void install() {
    ASSERT_TRUE(sandbox::writeFile(kMachineInfo, sandbox::dataFile("board/machineinfo.ini")));
    ASSERT_TRUE(sandbox::writeFile(kModuleConfig, sandbox::dataFile("board/moduleConfig.xml")));
    ASSERT_TRUE(sandbox::writeFile(kStyle, sandbox::dataFile("board/Style.xml")));
    ASSERT_TRUE(sandbox::writeFile(kDiversity, sandbox::dataFile("board/StyleDiversity.xml")));
    ASSERT_TRUE(sandbox::makeDirs(kConfigFolder));
    ASSERT_TRUE(sandbox::makeDirs(devicepath::kTmpFolder));
    ASSERT_TRUE(sandbox::makeDirs(devicepath::kLogFolder));
}

// The configuration folder as the board has it, or (p_bLinked) as some cameras have it: a link
// to a folder on another flash partition. Call after install, before the first boot.
const char* const kLinkedConfigFolder = "/mnt/mtd/flash2/config_file";
inline void layConfigFolder(bool p_bLinked) {
    if (!p_bLinked)
        return;
    ASSERT_EQ(0, ::rmdir(sandbox::path(kConfigFolder).c_str()));
    ASSERT_TRUE(sandbox::makeDirs(kLinkedConfigFolder));
    ASSERT_EQ(0, ::symlink(sandbox::path(kLinkedConfigFolder).c_str(),
                           sandbox::path(kConfigFolder).c_str()));
}

// A scheme file of the factory set with one record changed, as a user's save leaves it.
inline void writeScheme(const std::string& p_strFile, std::vector<KeyVal> p_vec, u32 p_nKey,
                        u32 p_nValue) {
    for (KeyVal& kv : p_vec) {
        if (kv.key == p_nKey)
            kv.value = p_nValue;
    }
    ASSERT_TRUE(sandbox::writeFile(
        p_strFile,
        std::string(reinterpret_cast<const char*>(p_vec.data()), p_vec.size() * sizeof(KeyVal))));
}

// The file's identity and modification time, to tell a file left alone from a rewritten one.
struct Stamp {
    ino_t inode = 0;
    struct timespec mtime {};
    bool operator==(const Stamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
inline Stamp stamp(const std::string& p_strDevicePath) {
    Stamp s;
    struct stat st;
    if (0 == stat(sandbox::path(p_strDevicePath).c_str(), &st)) {
        s.inode = st.st_ino;
        s.mtime = st.st_mtim;
    }
    return s;
}

// The scheduler's turns take a millisecond instead of a second.
inline void shortSleep(uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace board

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ispsim::reset();
        ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_TEST_DATA_DIR) + "/board/sensor.model"));
        Access::clearFov();
        setshowBeawayFalg(true);
        platformSetSleepHook(&board::shortSleep);
        board::install();
        if (HasFatalFailure())
            return;
    }
    void TearDown() override {
        shutdown();
        platformSetSleepHook(nullptr);
        setshowBeawayFalg(true);
        Access::clearFov();
    }

    // Constructs and initialises a controller as a host does; stdout of init is kept in m_strOut.
    void boot(int p_nChannel = 1, const std::string& p_strDetail = board::kDetail,
              bool p_bVideo = true) {
        shutdown();
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(p_nChannel);
        if (p_bVideo)
            ctrl->setVideoStreamModule(&video);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ctrl->init(ModuleConfigure(3, "p=1", p_strDetail)));
        m_strOut = testing::internal::GetCapturedStdout();
    }
    void shutdown() {
        if (ctrl) {
            ctrl->uinit();
            ctrl.reset();
        }
    }
    // The scheduler thread runs: the cache is read under the controller lock.
    int cached(u32 p_nScheme, u32 p_nKey) {
        QXMutexManager objLock(Access::mutex(*ctrl), __FILE__, __LINE__);
        u32 v = static_cast<u32>(-1);
        ctrl->getKeyValFromCache(p_nScheme, p_nKey, v);
        return static_cast<int>(v);
    }
    int current() {
        int n = -2;
        ctrl->getParamScheme(n);
        return n;
    }
    // The records of a scheme file.
    std::vector<KeyVal> fileRecords(const std::string& p_strDevicePath) {
        const std::string strData = sandbox::readFile(p_strDevicePath);
        std::vector<KeyVal> vec(strData.size() / sizeof(KeyVal));
        if (!vec.empty())
            std::memcpy(vec.data(), strData.data(), vec.size() * sizeof(KeyVal));
        return vec;
    }
    // The records of a slot in memory.
    std::vector<KeyVal> slotRecords(u32 p_nScheme) {
        const KeyVal* p = Access::slot(*ctrl, p_nScheme);
        return std::vector<KeyVal>(p, p + Access::keyValSum(*ctrl));
    }

    RecordingVideoModule video;
    std::unique_ptr<ISensorController> ctrl;
    std::string m_strOut;
};

#ifdef IMGCTL_EXAMPLE_BOARD_DIR
// The example board of examples/board (a box camera with lens and infrared, 160 style items),
// laid into the sandbox root over the test board, its sensor model in the simulated ISP.
class ExampleBoardTest : public BoardTest {
protected:
    // The detail text of the example board's module (its moduleConfig.xml).
    static constexpr const char* kDetail =
        "(max_scheme=4)(lensId=1)(isInfrared=1)(sensor=imx385)(panorama=0)";
    static constexpr const char* kSyncFov = devicepath::kSyncFov;

    static std::string boardFile(const std::string& p_strName) {
        std::ifstream in(std::string(IMGCTL_EXAMPLE_BOARD_DIR) + "/" + p_strName, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void SetUp() override {
        BoardTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sandbox::writeFile(board::kMachineInfo, boardFile("machineinfo.ini")));
        ASSERT_TRUE(sandbox::writeFile(board::kModuleConfig, boardFile("moduleConfig.xml")));
        ASSERT_TRUE(sandbox::writeFile(board::kStyle, boardFile("Style.xml")));
        ASSERT_TRUE(sandbox::writeFile(board::kDiversity, boardFile("StyleDiversity.xml")));
        ASSERT_TRUE(sandbox::writeFile(kSyncFov, boardFile("sync_fov.ini")));
        resetIsp();
    }
    // The simulated ISP as the board's sensor leaves it at power-on.
    void resetIsp() {
        ispsim::reset();
        ASSERT_TRUE(ispsim::loadModel(std::string(IMGCTL_EXAMPLE_BOARD_DIR) + "/sensor.model"));
    }
    // Boots channel 1 of the board with a fresh ISP.
    void bootBoard() {
        resetIsp();
        boot(1, kDetail);
    }
};
#endif

inline bool operator==(const KeyVal& a, const KeyVal& b) {
    return a.key == b.key && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const KeyVal& kv) {
    return os << "{" << kv.key << "," << static_cast<int>(kv.value) << "}";
}
