// The kept form of a device path: resolved like resolveDevicePath, again whenever the root is
// set through the platform or the kept paths are resolved anew, and not otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DevicePath.h"

namespace {

KeptDevicePath g_objControl("/tmp/Debug.sign");
KeptDevicePath g_objRelative("rel");

class DevicePathCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* szRoot = std::getenv("IMGCTL_ROOT");
        m_strRoot = szRoot != nullptr ? szRoot : "";
    }
    void TearDown() override { platformSetDeviceRoot(m_strRoot.c_str()); }

private:
    std::string m_strRoot;
};

TEST_F(DevicePathCacheTest, FollowsEveryRootSetThroughThePlatform) {
    struct Step {
        const char* szRoot;  // nullptr: unset
        const char* szExpected;
    };
    const Step kSteps[] = {
        {"/root/a", "/root/a/tmp/Debug.sign"},
        {"/root/a", "/root/a/tmp/Debug.sign"},
        {"/root/bb", "/root/bb/tmp/Debug.sign"},
        {"/root/b", "/root/b/tmp/Debug.sign"},  // a prefix of the previous root
        {"", "/tmp/Debug.sign"},
        {nullptr, "/tmp/Debug.sign"},
        {"/root/a", "/root/a/tmp/Debug.sign"},
    };
    for (const Step& stStep : kSteps) {
        EXPECT_TRUE(platformSetDeviceRoot(stStep.szRoot));
        EXPECT_STREQ(stStep.szExpected, g_objControl.resolved())
            << (stStep.szRoot ? stStep.szRoot : "(unset)");
        EXPECT_EQ(resolveDevicePath("/tmp/Debug.sign"), g_objControl.resolved());
    }
    // An empty or null root leaves the variable unset.
    platformSetDeviceRoot("");
    EXPECT_EQ(nullptr, std::getenv("IMGCTL_ROOT"));
}

// The variable alone moves every other path at once and the kept one at its next resolution
// (each init makes one); resolving under an unchanged root keeps the very same text, so that
// repeated inits do not add texts.
TEST_F(DevicePathCacheTest, TheVariableAloneReachesItAtTheNextResolution) {
    platformSetDeviceRoot("/root/a");
    const char* szKept = g_objControl.resolved();
    ::setenv("IMGCTL_ROOT", "/root/c", 1);
    EXPECT_EQ("/root/c/tmp/Debug.sign", resolveDevicePath("/tmp/Debug.sign"));
    EXPECT_STREQ("/root/a/tmp/Debug.sign", g_objControl.resolved());
    resolveKeptDevicePaths();
    EXPECT_STREQ("/root/c/tmp/Debug.sign", g_objControl.resolved());
    platformSetDeviceRoot("/root/a");
    EXPECT_EQ(szKept, g_objControl.resolved());
    resolveKeptDevicePaths();
    EXPECT_EQ(szKept, g_objControl.resolved());
}

TEST_F(DevicePathCacheTest, ARelativePathIsKeptBelowTheRoot) {
    platformSetDeviceRoot("/some/root");
    EXPECT_STREQ("/some/root/rel", g_objRelative.resolved());
    platformSetDeviceRoot(nullptr);
    EXPECT_STREQ("rel", g_objRelative.resolved());
}

}  // namespace
