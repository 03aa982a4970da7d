// The kept form of a device path: resolved like resolveDevicePath, again whenever the root
// changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DevicePath.h"

namespace {

class DevicePathCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* szRoot = std::getenv("IMGCTL_ROOT");
        m_bHadRoot = szRoot != nullptr;
        m_strRoot = m_bHadRoot ? szRoot : "";
    }
    void TearDown() override {
        if (m_bHadRoot)
            ::setenv("IMGCTL_ROOT", m_strRoot.c_str(), 1);
        else
            ::unsetenv("IMGCTL_ROOT");
    }

private:
    bool m_bHadRoot = false;
    std::string m_strRoot;
};

TEST_F(DevicePathCacheTest, FollowsEveryChangeOfTheRoot) {
    CachedDevicePath objPath("/tmp/Debug.sign");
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
        if (stStep.szRoot)
            ::setenv("IMGCTL_ROOT", stStep.szRoot, 1);
        else
            ::unsetenv("IMGCTL_ROOT");
        EXPECT_STREQ(stStep.szExpected, objPath.resolved())
            << (stStep.szRoot ? stStep.szRoot : "(unset)");
        EXPECT_EQ(resolveDevicePath("/tmp/Debug.sign"), objPath.resolved());
    }
}

TEST_F(DevicePathCacheTest, ARelativePathIsKeptBelowTheRoot) {
    CachedDevicePath objPath("rel");
    ::setenv("IMGCTL_ROOT", "/some/root", 1);
    EXPECT_STREQ("/some/root/rel", objPath.resolved());
    ::unsetenv("IMGCTL_ROOT");
    EXPECT_STREQ("rel", objPath.resolved());
}

}  // namespace
