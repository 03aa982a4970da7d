// Test entry point: gives every test case a sandbox root of its own.
#include <gtest/gtest.h>

#include "Sandbox.h"

namespace {

class SandboxListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { sandbox::enter(); }
    void OnTestEnd(const ::testing::TestInfo&) override { sandbox::leave(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork without re-executing the binary, which also works under qemu-user.
    GTEST_FLAG_SET(death_test_style, "fast");
    ::testing::UnitTest::GetInstance()->listeners().Append(new SandboxListener);
    return RUN_ALL_TESTS();
}
