// The controller's health through the public API (imgctl_health, imgctl_health_summary): after a
// normal boot, a boot without its style, a boot with a refused scheme file, and an ISP fault and
// its repair by the scheduler thread.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ApiBoard.h"

namespace {

using apiboard::schemeFile;

// Shared readers for the tests below; both pass the fixture's controller on, so a test calls
// boot() before using them.
class ApiHealth : public ApiBoardTest {
protected:
    // The caller states the record's capacity in size before the call. For a full-size record the
    // call must return 0 and leave size as it was, which is checked on each read, including each
    // turn of a polling loop.
    ImgctlHealth health() {
        ImgctlHealth stHealth;
        stHealth.size = sizeof(stHealth);
        EXPECT_EQ(0, imgctl_health(ctrl.get(), &stHealth));
        EXPECT_EQ(sizeof(stHealth), stHealth.size);
        return stHealth;
    }
    // The returned length must equal strlen of the line, so the terminator is not counted.
    std::string summary() {
        char szLine[1024];
        const int nLength = imgctl_health_summary(ctrl.get(), szLine, sizeof(szLine));
        EXPECT_EQ(static_cast<int>(std::strlen(szLine)), nLength);
        return szLine;
    }
};

TEST_F(ApiHealth, ANormalBootAndWhatFollows) {
    boot();  // the first boot: every scheme created
    ImgctlHealth stFirst = health();
    EXPECT_EQ(1u, stFirst.inited);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_VERSION_MISSING), stFirst.versionCheck);
    for (int i = 0; i < apiboard::kSchemes; ++i)
        EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_CREATED), stFirst.schemes[i].source) << i;
    // Scheme 0 now holds brightness 70 and flush saves it, while scheme 1 keeps its created value.
    // The switch to scheme 1 further down counts on this difference.
    ASSERT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 70, true));
    ASSERT_EQ(0, ctrl->flush());
    shutdown();

    // This boot finds the files the first one left, so the sources change from created to flash
    // and the version check from missing to match.
    boot();
    const ImgctlHealth stHealth = health();
    EXPECT_EQ(0u, stHealth.fallback);
    EXPECT_GT(stHealth.styleBytes, 0u);
    EXPECT_EQ(apiboard::records(schemeFile(0)).size(), stHealth.factoryRecords);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_VERSION_MATCH), stHealth.versionCheck);
    EXPECT_EQ(8u, stHealth.storedVersion);
    EXPECT_EQ(static_cast<uint32_t>(apiboard::kSchemes), stHealth.schemeCount);
    for (int i = 0; i < apiboard::kSchemes; ++i)
        EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_FLASH), stHealth.schemes[i].source) << i;
    // Index 4 is the first slot after user schemes 0 to 3. It must read unused even though the
    // factory scheme comes after the user schemes.
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_UNUSED),
              stHealth.schemes[apiboard::kSchemes].source);
    // The first apply sent the whole scheme 0.
    EXPECT_GE(stHealth.recordsSent, stHealth.factoryRecords / 2);
    EXPECT_EQ(0u, stHealth.recordsFailed);
    EXPECT_EQ(1u, stHealth.schemeWhole);
    EXPECT_EQ(0, stHealth.currentScheme);

    // The boot has already moved the counters, so the checks compare against this snapshot instead
    // of absolute numbers.
    const ImgctlHealth stBefore = health();
    ASSERT_EQ(0, ctrl->setParameter(KEY_CONTRAST, 61, true));
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->flush());
    const ImgctlHealth stAfter = health();
    // The contrast, then scheme 1's brightness and contrast, where it differs from scheme 0.
    EXPECT_EQ(stBefore.recordsSent + 1 + 2, stAfter.recordsSent);
    EXPECT_EQ(stBefore.switches + 1, stAfter.switches);
    // Only scheme 0 was edited, so the flush adds one save although the current scheme is now 1.
    EXPECT_EQ(stBefore.savesOk + 1, stAfter.savesOk);
    EXPECT_EQ(1, stAfter.currentScheme);
    EXPECT_NE(std::string::npos, summary().find("imgctl health: booted; 4 schemes: 4 saved"))
        << summary();
}

TEST_F(ApiHealth, ABootWithoutItsStyleFallsBack) {
    // SetUp has already written the style file, so it has to be removed before boot reads it.
    ASSERT_EQ(0, ::unlink(sandbox::path(apiboard::kStyle).c_str()));
    testing::internal::CaptureStdout();
    boot();
    // Ends the capture and drops the text; googletest allows only one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    const ImgctlHealth stHealth = health();
    EXPECT_EQ(0u, stHealth.styleBytes);
    EXPECT_EQ(0u, stHealth.factoryRecords);
    // The fallback field is a set of bits, so the test masks out the one it means and leaves the
    // others open.
    EXPECT_NE(0u, stHealth.fallback & IMGCTL_FALLBACK_NO_STYLE);
    EXPECT_GT(stHealth.reports, 0u);
    EXPECT_NE(std::string::npos, summary().find("FALLBACK: no style")) << summary();
}

TEST_F(ApiHealth, ARefusedSchemeFileIsNamedWithItsReason) {
    // The first boot creates the scheme files that are then damaged; scheme 1 stays intact as the
    // control.
    boot();
    shutdown();
    const std::string strSaved = sandbox::readFile(schemeFile(2));
    ASSERT_TRUE(sandbox::writeFile(schemeFile(2), strSaved.substr(0, 12)));
    // mkfifo fails on an existing path, so the regular file goes first. Opening a FIFO for reading
    // normally blocks until a writer appears, so this also shows that boot does not hang on one.
    ASSERT_EQ(0, ::unlink(sandbox::path(schemeFile(3)).c_str()));
    ASSERT_EQ(0, ::mkfifo(sandbox::path(schemeFile(3)).c_str(), 0644));
    testing::internal::CaptureStdout();
    boot();
    testing::internal::GetCapturedStdout();
    const ImgctlHealth stHealth = health();
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_FLASH), stHealth.schemes[1].source);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_REFUSED), stHealth.schemes[2].source);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_REFUSED_SIZE), stHealth.schemes[2].refusal);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_SCHEME_REFUSED), stHealth.schemes[3].source);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_REFUSED_NOT_REGULAR), stHealth.schemes[3].refusal);
    EXPECT_NE(0u, stHealth.fallback & IMGCTL_FALLBACK_FACTORY_FOR_SAVED);
}

TEST_F(ApiHealth, AnIspFaultAndItsRepair) {
    boot();
    // Saturation 40 is stored in scheme 1 only, and the fault is set after returning to scheme 0.
    // The next switch to scheme 1 therefore has to send saturation and meets the fault.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    ASSERT_EQ(0, ctrl->setParameter(KEY_SATURATION, 40, true));
    ASSERT_TRUE(ctrl->setParamScheme(0));
    ispsim::injectFault(KEY_SATURATION, IA_CMD_OPT_SET, -4);
    testing::internal::CaptureStdout();
    // The switch still answers true with a record refused; the failure shows only in the health
    // record.
    ASSERT_TRUE(ctrl->setParamScheme(1));
    testing::internal::GetCapturedStdout();
    const ImgctlHealth stFailed = health();
    EXPECT_EQ(static_cast<uint32_t>(KEY_SATURATION), stFailed.lastFailureKey);
    // The result kept is the negated key, not the -4 injected into the ISP.
    EXPECT_EQ(-static_cast<int32_t>(KEY_SATURATION), stFailed.lastFailureResult);
    EXPECT_EQ(static_cast<uint32_t>(IMGCTL_FAILURE_ISP), stFailed.lastFailureSource);
    EXPECT_GT(stFailed.lastFailureTime, 0);
    EXPECT_GE(stFailed.recordsFailed, 1u);
    EXPECT_EQ(0u, stFailed.schemeWhole);
    EXPECT_NE(0u, stFailed.fallback & IMGCTL_FALLBACK_INCOMPLETE);
    // From here the test sends nothing itself, so a scheme that becomes whole again was repaired
    // by the scheduler thread.
    ispsim::clearFaults();
    // The loop ends as soon as the scheme is whole. If that never happens, it stops after 120
    // seconds and the check below fails instead of the test hanging.
    const auto tmDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (0 == health().schemeWhole && std::chrono::steady_clock::now() < tmDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ImgctlHealth stRepaired = health();
    EXPECT_EQ(1u, stRepaired.schemeWhole);
    EXPECT_GE(stRepaired.repairs, 1u);
    EXPECT_EQ(0u, stRepaired.fallback & IMGCTL_FALLBACK_INCOMPLETE);
    EXPECT_EQ(stFailed.lastFailureKey, stRepaired.lastFailureKey);  // the last failure stays
}

// An older host's record: the library fills what both know, no more.
TEST_F(ApiHealth, AnOlderHostsShorterRecordIsFilledAsFarAsItGoes) {
    boot();
    // Eight spare bytes follow the full record, so a write past its end would show as well.
    unsigned char aRecord[sizeof(ImgctlHealth) + 8];
    std::memset(aRecord, 0xAB, sizeof(aRecord));
    ImgctlHealth* pHealth = reinterpret_cast<ImgctlHealth*>(aRecord);
    // The older record ends where schemes begins, so the fields before that offset are all this
    // host knows.
    const uint32_t nOlder = offsetof(ImgctlHealth, schemes);
    // Set after the fill, which would otherwise leave the 0xAB pattern as the claimed size.
    pHealth->size = nOlder;
    ASSERT_EQ(0, imgctl_health(ctrl.get(), pHealth));
    EXPECT_EQ(nOlder, pHealth->size);
    EXPECT_EQ(1u, pHealth->inited);
    for (size_t i = nOlder; i < sizeof(aRecord); ++i)
        ASSERT_EQ(0xAB, aRecord[i]) << i;
    ImgctlHealth stTiny;
    // A size of 2 is refused with -1, as is a null controller.
    stTiny.size = 2;
    EXPECT_EQ(-1, imgctl_health(ctrl.get(), &stTiny));
    EXPECT_EQ(-1, imgctl_health(nullptr, pHealth));
}

}  // namespace
