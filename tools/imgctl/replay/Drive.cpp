/*
 * Replays a journal against the simulated ISP and gathers the answers that differ from the
 * recorded ones. One loop takes each entry through the same path: restart the simulator if the
 * session changed, skip the call if it was not forwarded, plant a recorded sensor reading, send
 * the call, then compare result and bytes where that was asked for. The simulator's state carries
 * over from call to call, so the entries have to run in journal order, and those left out of the
 * comparison are still sent.
 */
#include "Drive.h"

#include <cstring>

#include "common/Isp.h"
#include "common/Journal.h"
#include "ia_ioctrl.h"

namespace tool::replay {

namespace {

// The simulator as a camera that was just switched on, with the model; false with the reason.
bool startSimulator(const std::string& p_strModel, std::string& p_strWhy) {
    resetSimulatedIsp();
    return p_strModel.empty() || loadSensorModel(p_strModel, p_strWhy);
}

std::string modelVersion() {
    ia_value_buf uBuf;
    std::memset(&uBuf, 0, sizeof(uBuf));
    if (ia_ioctrl_v2(0, IA_CMD_VERSION_TEXT, IA_CMD_OPT_GET, &uBuf) != 0)
        return std::string();
    // The length is bounded by the buffer, so a version text that fills it without a terminating
    // zero is not read past its end.
    return std::string(uBuf.text, strnlen(uBuf.text, sizeof(uBuf.text)));
}

}  // namespace

bool drive(const ispjournal::Journal& p_stJournal, const std::vector<bool>& p_vecCompared,
           const std::string& p_strModel, DriveReport& p_stReport, std::string& p_strWhy) {
    p_stReport = DriveReport();
    p_stReport.model = p_strModel;
    if (!ispIsSimulated()) {
        p_strWhy = "--drive needs the simulated ISP: this imgctl drives the board's ISP";
        return false;
    }
    if (!startSimulator(p_strModel, p_strWhy))
        return false;
    p_stReport.modelVersion = modelVersion();
    bool bStarted = false;
    uint32_t nSession = 0;
    for (size_t i = 0; i < p_stJournal.entries.size(); ++i) {
        const ispjournal::Entry& stEntry = p_stJournal.entries[i];
        // Entries beyond the end of a short p_vecCompared are sent but not compared.
        const bool bCompared = i < p_vecCompared.size() && p_vecCompared[i];
        // A new session is the application started again, with its ISP library loaded anew.
        if (!bStarted || stEntry.session != nSession) {
            // The first entry needs no restart, because the simulator was started before the loop.
            if (bStarted && !startSimulator(p_strModel, p_strWhy))
                return false;
            bStarted = true;
            nSession = stEntry.session;
            ++p_stReport.sessions;
        }
        if ((stEntry.flags & ispjournal::kFlagNotForwarded) != 0) {
            p_stReport.notForwarded += bCompared ? 1 : 0;
            continue;
        }
        const bool bNull = (stEntry.flags & ispjournal::kFlagNullValue) != 0;
        ia_value_buf uBuf;
        std::memset(&uBuf, 0, sizeof(uBuf));
        // A recorded value shorter than the buffer leaves the rest zero, and a longer one is cut
        // at the buffer's size.
        std::memcpy(&uBuf, stEntry.in.data(),
                    stEntry.in.size() < sizeof(uBuf) ? stEntry.in.size() : sizeof(uBuf));
        // What the sensor measured is the camera's, not the ISP's logic: the simulated sensor
        // is told to answer what the camera's answered.
        const bool bReading = journal::isSensorReading(stEntry.cmd, stEntry.opt) &&
                              stEntry.finished && stEntry.result == 0 &&
                              stEntry.out.size() == sizeof(int32_t);
        // This must come before the call that asks for the reading. It is done for entries that
        // are not compared too, but only compared ones are counted in readings.
        if (bReading) {
            int32_t nValue = 0;
            std::memcpy(&nValue, stEntry.out.data(), sizeof(nValue));
            setSensorReading(stEntry.channel, stEntry.cmd, stEntry.opt, nValue);
        }
        const int nResult =
            ia_ioctrl_v2(stEntry.channel, stEntry.cmd, stEntry.opt, bNull ? nullptr : &uBuf);
        if (!bCompared)
            continue;
        ++p_stReport.driven;
        if (!stEntry.finished) {
            ++p_stReport.unfinished;
            continue;
        }
        ++p_stReport.compared;
        if (bReading)
            ++p_stReport.readings;
        const unsigned char* pOut = reinterpret_cast<const unsigned char*>(&uBuf);
        const size_t nOut = stEntry.out.size() < sizeof(uBuf) ? stEntry.out.size() : sizeof(uBuf);
        // nOut is capped at the buffer's size, so a recorded value longer than that fails the size
        // test and is listed as a difference.
        if (nResult == stEntry.result && nOut == stEntry.out.size() &&
            std::memcmp(pOut, stEntry.out.data(), nOut) == 0)
            continue;
        Difference stDifference;
        stDifference.index = i;
        stDifference.result = nResult;
        stDifference.out.assign(pOut, pOut + nOut);
        p_stReport.differences.push_back(std::move(stDifference));
    }
    return true;
}

}  // namespace tool::replay
