#include "Report.h"

#include <cstdio>

#include "Json.h"

namespace tool::checkisp {

const char* statusText(Status p_eStatus) {
    switch (p_eStatus) {
        case Status::Pass:
            return "PASS";
        case Status::Fail:
            return "FAIL";
        default:
            return "WARN";
    }
}

void Report::header(const std::string& p_strLibrary, int p_nChannel,
                    const std::string& p_strModel) {
    if (m_bJson) {
        std::printf(
            "{\"library\": %s, \"channel\": %d, \"isp_channel\": %d, \"sensor_model\": %s,\n"
            " \"checks\": [",
            jsonString(p_strLibrary).c_str(), p_nChannel, p_nChannel - 1,
            p_strModel.empty() ? "null" : jsonString(p_strModel).c_str());
    } else {
        std::printf("imgctl check-isp: ia_ioctrl_v2 of %s, ISP channel %d (camera channel %d)\n",
                    p_strLibrary.c_str(), p_nChannel - 1, p_nChannel);
        if (!p_strModel.empty())
            std::printf("the simulated ISP with the sensor model %s\n", p_strModel.c_str());
    }
    std::fflush(stdout);
}

void Report::line(const CheckLine& p_stLine) {
    if (m_bJson) {
        std::printf("%s\n  {\"status\": \"%s\", \"name\": %s, \"reason\": %s}",
                    m_nLines == 0 ? "" : ",", statusText(p_stLine.status),
                    jsonString(p_stLine.name).c_str(), jsonString(p_stLine.reason).c_str());
    } else {
        std::printf("%s %s: %s\n", statusText(p_stLine.status), p_stLine.name.c_str(),
                    p_stLine.reason.c_str());
    }
    ++m_nLines;
    std::fflush(stdout);
}

void Report::totals(const std::vector<CheckLine>& p_vecLines) {
    size_t nPassed = 0;
    size_t nFailed = 0;
    size_t nWarned = 0;
    for (const CheckLine& stLine : p_vecLines) {
        if (stLine.status == Status::Pass)
            ++nPassed;
        else if (stLine.status == Status::Fail)
            ++nFailed;
        else
            ++nWarned;
    }
    if (m_bJson) {
        std::printf(
            "\n ],\n \"totals\": {\"checks\": %zu, \"passed\": %zu, \"failed\": %zu, "
            "\"warnings\": %zu}}\n",
            p_vecLines.size(), nPassed, nFailed, nWarned);
    } else {
        std::printf("%zu checks, %zu passed, %zu failed, %zu warnings\n", p_vecLines.size(),
                    nPassed, nFailed, nWarned);
    }
    std::fflush(stdout);
}

}  // namespace tool::checkisp
