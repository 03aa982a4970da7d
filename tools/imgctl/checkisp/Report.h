// What check-isp prints: a line per check as soon as the check has ended (so that a crash later
// loses none of them), and the totals, as text or as one JSON document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tool::checkisp {

enum class Status { Pass, Fail, Warn };

// "PASS", "FAIL", "WARN".
const char* statusText(Status p_eStatus);

struct CheckLine {
    Status status;
    std::string name;
    std::string reason;
};

class Report {
public:
    explicit Report(bool p_bJson) : m_bJson(p_bJson) {}

    // The library checked, the camera channel (1-based) and the sensor model, if one was loaded.
    void header(const std::string& p_strLibrary, int p_nChannel, const std::string& p_strModel);
    void line(const CheckLine& p_stLine);
    void totals(const std::vector<CheckLine>& p_vecLines);

private:
    bool m_bJson;
    size_t m_nLines = 0;
};

}  // namespace tool::checkisp
