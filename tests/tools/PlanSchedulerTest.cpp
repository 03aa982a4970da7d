// `imgctl plan` against the scheduler itself: the example board's day as the plan draws it must
// be the day the library's scheduler turn (sensorThread) makes when driven minute by minute
// with the clock pinned: the same scheme at every minute, the same switch times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchVideoModule.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "QXDeviceTime.h"
#include "Sandbox.h"
#include "TarvikTime.h"
#include "isp/IspSim.h"
#include "tables/DevicePaths.h"
#include "tables/KeyTable.h"

namespace {

constexpr int kMinutes = 24 * 60;

// The plan's case: the windows of the user schemes (one that crosses midnight, one that the
// earlier ones cover), switching by schedule, and the span the sensor reports night.
struct Window {
    int scheme;
    int from;  // minutes of the day
    int to;
};
const Window kWindows[] = {{0, 8 * 60, 12 * 60}, {1, 12 * 60, 20 * 60}, {2, 22 * 60, 6 * 60}};
const int kNightFrom = 19 * 60;
const int kNightTo = 7 * 60;

std::string clock(int p_nMinute) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%02d:%02d", p_nMinute / 60, p_nMinute % 60);
    return sz;
}

bool night(int p_nMinute) {
    return p_nMinute >= kNightFrom || p_nMinute < kNightTo;
}

std::string readWhole(const std::string& p_strPath) {
    std::ifstream objIn(p_strPath, std::ios::binary);
    std::ostringstream objText;
    objText << objIn.rdbuf();
    return objText.str();
}

// The scheme current at each minute of the day, as `imgctl plan --json` gives it, and its
// switch times.
struct Day {
    std::vector<int> schemes;
    std::vector<std::string> switches;
};

Day planDay(const std::string& p_strMode) {
    std::string strCommand = "TMPDIR='" + sandbox::root() + "' '" IMGCTL_TEST_TOOL "' plan --json" +
                             " --board '" IMGCTL_TEST_EXAMPLE_BOARD "' --mode " + p_strMode +
                             " --night " + clock(kNightFrom) + "-" + clock(kNightTo);
    for (const Window& stWindow : kWindows) {
        strCommand += " --window " + std::to_string(stWindow.scheme) + "=" + clock(stWindow.from) +
                      "-" + clock(stWindow.to);
    }
    strCommand += " 2>/dev/null";
    Day stDay;
    std::string strOut;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return stDay;
    char aBuffer[4096];
    size_t n = 0;
    while ((n = fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
        strOut.append(aBuffer, n);
    EXPECT_EQ(0, pclose(pPipe)) << strOut;
    const nlohmann::json objDoc = nlohmann::json::parse(strOut, nullptr, false);
    EXPECT_TRUE(objDoc.is_object() && objDoc.contains("segments")) << strOut;
    if (!objDoc.is_object() || !objDoc.contains("segments"))
        return stDay;
    // "HH:MM" as minutes of the day; -1 for anything else.
    auto minute = [](const nlohmann::json& p_objTime) {
        const std::string str = p_objTime.is_string() ? p_objTime.get<std::string>() : "";
        int nHour = 0;
        int nMinute = 0;
        char cEnd = 0;
        if (str.size() != 5 || std::sscanf(str.c_str(), "%2d:%2d%c", &nHour, &nMinute, &cEnd) != 2)
            return -1;
        return nHour * 60 + nMinute;
    };
    for (const nlohmann::json& objSegment : objDoc["segments"]) {
        const int nFrom = minute(objSegment.value("from", nlohmann::json()));
        const int nTo = minute(objSegment.value("to", nlohmann::json()));
        EXPECT_EQ(static_cast<int>(stDay.schemes.size()), nFrom) << strOut;
        EXPECT_LT(nFrom, nTo) << strOut;
        if (nFrom < 0 || nTo <= nFrom)
            break;
        stDay.schemes.insert(stDay.schemes.end(), static_cast<size_t>(nTo - nFrom),
                             objSegment.value("scheme", -1));
        if (objSegment.value("switch", false))
            stDay.switches.push_back(clock(nFrom));
    }
    EXPECT_EQ(static_cast<size_t>(kMinutes), stDay.schemes.size()) << strOut;
    return stDay;
}

void shortSleep(uint64_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class PlanSchedulerTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ispsim::reset();
        ASSERT_TRUE(ispsim::loadModel(IMGCTL_TEST_EXAMPLE_BOARD "/sensor.model"));
        platformSetSleepHook(&shortSleep);
        const std::pair<const char*, const char*> aFiles[] = {
            {devicepath::kMachineInfo, "machineinfo.ini"},
            {devicepath::kModuleConfig, "moduleConfig.xml"},
            {devicepath::kStyle, "Style.xml"},
            {devicepath::kDiversity, "StyleDiversity.xml"},
            {devicepath::kSyncFov, "sync_fov.ini"}};
        for (const auto& stFile : aFiles) {
            ASSERT_TRUE(sandbox::writeFile(
                stFile.first,
                readWhole(std::string(IMGCTL_TEST_EXAMPLE_BOARD "/") + stFile.second)));
        }
        ASSERT_TRUE(sandbox::makeDirs(devicepath::kConfigFolder));
        ASSERT_TRUE(sandbox::makeDirs(devicepath::kTmpFolder));
        ASSERT_TRUE(sandbox::makeDirs(devicepath::kLogFolder));
    }
    void TearDown() override {
        if (ctrl) {
            ctrl->uinit();
            ctrl.reset();
        }
        QXDeviceTime::unpinTime();
        platformSetSleepHook(nullptr);
    }

    // The board booted as the tool boots it, given the plan's windows and mode as a host sets
    // them; then the day, one scheduler turn a minute after one at the last minute of the day
    // before.
    Day schedulerDay(int p_nMode) {
        MachineInfo objInfo;
        EXPECT_TRUE(SystemInfoParser::parseMachineInfo(devicepath::kMachineInfo, objInfo));
        std::vector<ModuleConfigure> vecModules;
        EXPECT_TRUE(ModuleConfigureParser::parse(devicepath::kModuleConfig,
                                                 objInfo.getHardwareModel(),
                                                 objInfo.getHardwareCode(), vecModules));
        Day stDay;
        if (vecModules.empty())
            return stDay;
        QXDeviceTime::pinTime(0, 0);
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(1);
        ctrl->setVideoStreamModule(&video);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ctrl->init(vecModules.front()));
        for (const Window& stWindow : kWindows) {
            ctrl->setParamScheme(stWindow.scheme);
            EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_START_HOUR, stWindow.from / 60, true));
            EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_START_MIN, stWindow.from % 60, true));
            EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_END_HOUR, stWindow.to / 60, true));
            EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_END_MIN, stWindow.to % 60, true));
        }
        ctrl->setParamScheme(0);
        EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_MODE, p_nMode, true));
        ctrl->setParamScheme(0);
        auto turnAt = [this](int p_nMinute) {
            QXDeviceTime::pinTime(p_nMinute / 60, p_nMinute % 60);
            ispsim::setStoredValue(0, IA_CMD_DN_STATE, night(p_nMinute) ? 1 : 0);
            ctrl->sensorThread();
            int nScheme = -1;
            ctrl->getParamScheme(nScheme);
            return nScheme;
        };
        int nCurrent = turnAt(kMinutes - 1);
        for (int nMinute = 0; nMinute < kMinutes; ++nMinute) {
            const int nScheme = turnAt(nMinute);
            if (nScheme != nCurrent)
                stDay.switches.push_back(clock(nMinute));
            stDay.schemes.push_back(nScheme);
            nCurrent = nScheme;
        }
        testing::internal::GetCapturedStdout();
        return stDay;
    }

    BenchVideoModule video;
    std::unique_ptr<ISensorController> ctrl;
};

// Switching by schedule windows (1) and by the day/night state (2).
TEST_P(PlanSchedulerTest, PlanIsTheSchedulersDay) {
    const Day stScheduler = schedulerDay(GetParam());
    const Day stPlan = planDay(GetParam() == 1 ? "schedule" : "daynight");
    ASSERT_FALSE(stScheduler.switches.empty());
    EXPECT_EQ(stScheduler.switches, stPlan.switches);
    EXPECT_EQ(stScheduler.schemes, stPlan.schemes);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlanSchedulerTest, ::testing::Values(1, 2));

}  // namespace
