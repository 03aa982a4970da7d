// What check-isp prints: as text, a line per check as soon as the check has ended (so that a crash
// later loses none of them) and the totals; as JSON, one document of the same, printed whole with
// the totals (the parent prints it, so a crashing check cannot cut it short).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/JsonText.h"

namespace tool::checkisp {

enum class Status { Pass, Fail, Warn };

// "PASS", "FAIL", "WARN".
const char* statusText(Status p_eStatus);

struct CheckLine {
    Status status;
    std::string name;
    std::string reason;
};

// A message of the checking child to the process that prints: its kind ('H' the header, 'L' a
// check line, 'E' the end of the run) and its fields.
struct Message {
    char kind = 0;
    std::vector<std::string> fields;
};
// Writes one message to the file descriptor; false when it could not be written whole.
bool sendMessage(int p_nFd, const Message& p_stMessage);
// Takes the first whole message off the front of p_strBuffer; false when none is complete yet.
bool takeMessage(std::string& p_strBuffer, Message& p_stMessage);

class Report {
public:
    explicit Report(bool p_bJson) : m_bJson(p_bJson) {}
    // Sends the header and the lines down p_nFd as messages instead of printing them.
    void forwardTo(int p_nFd) { m_nForward = p_nFd; }

    // The library checked, the camera channel (1-based) and the sensor model, if one was loaded.
    void header(const std::string& p_strLibrary, int p_nChannel, const std::string& p_strModel);
    void line(const CheckLine& p_stLine);
    void totals(const std::vector<CheckLine>& p_vecLines);

private:
    bool m_bJson;
    Json m_objDoc;  // the JSON document, until the totals complete it
    int m_nForward = -1;
};

}  // namespace tool::checkisp
