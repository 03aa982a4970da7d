/*
 * Reports the results of the checks in one of three forms: as messages to another process, as one
 * JSON document or as lines of text. When a forwarding descriptor is set, header and line send
 * their content through sendMessage; takeMessage is the reading end of the same format. In JSON
 * mode they gather everything in m_objDoc, and totals prints it at the end. There header has to
 * come first, since it assigns the document anew and would drop lines already added.
 */
#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/Console.h"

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

namespace {

// The word goes out in the byte order of the machine, so both ends of the descriptor must share
// it.
void appendWord(std::string& p_str, uint32_t p_n) {
    p_str.append(reinterpret_cast<const char*>(&p_n), sizeof(p_n));
}

// False when fewer than four bytes are left at the position, with p_n untouched. The bytes are
// copied because a word behind a text field need not be aligned.
bool wordAt(const std::string& p_str, size_t p_nPos, uint32_t& p_n) {
    if (p_nPos + sizeof(p_n) > p_str.size())
        return false;
    std::memcpy(&p_n, p_str.data() + p_nPos, sizeof(p_n));
    return true;
}

}  // namespace

// A message: its kind, the number of fields, then each field's length and bytes.
bool sendMessage(int p_nFd, const Message& p_stMessage) {
    // The fields "PASS", "a" and an empty one make 22 bytes: 1 for the kind, 4 for the count, then
    // 4 + 4, 4 + 1 and 4 + 0.
    std::string str(1, p_stMessage.kind);
    appendWord(str, static_cast<uint32_t>(p_stMessage.fields.size()));
    for (const std::string& strField : p_stMessage.fields) {
        appendWord(str, static_cast<uint32_t>(strField.size()));
        str += strField;
    }
    const char* p = str.data();
    size_t nLeft = str.size();
    while (nLeft > 0) {
        // write() may take only part of the bytes or be interrupted by a signal, so the loop goes
        // on from where it stopped. After a false return part of the message may already have been
        // sent.
        const ssize_t n = write(p_nFd, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
    return true;
}

// Takes one message from the front of the buffer. Until it is there in full the result is false
// and both arguments stay unchanged, so the caller can append further bytes and try again.
bool takeMessage(std::string& p_strBuffer, Message& p_stMessage) {
    uint32_t nFields = 0;
    if (!wordAt(p_strBuffer, 1, nFields))
        return false;
    size_t nPos = 1 + sizeof(uint32_t);
    std::vector<std::string> vecFields;
    for (uint32_t i = 0; i < nFields; ++i) {
        uint32_t nLen = 0;
        // A field at position 5 with length 10 needs 5 + 4 + 10 = 19 bytes in the buffer.
        if (!wordAt(p_strBuffer, nPos, nLen) || nPos + sizeof(nLen) + nLen > p_strBuffer.size())
            return false;
        vecFields.push_back(p_strBuffer.substr(nPos + sizeof(nLen), nLen));
        nPos += sizeof(nLen) + nLen;
    }
    p_stMessage.kind = p_strBuffer[0];
    p_stMessage.fields.swap(vecFields);
    // Removes just this message; bytes of the next one stay for the following call.
    p_strBuffer.erase(0, nPos);
    return true;
}

void Report::header(const std::string& p_strLibrary, int p_nChannel,
                    const std::string& p_strModel) {
    if (m_nForward >= 0) {
        // The channel is not part of the message, so the receiver has to know it by itself.
        sendMessage(m_nForward, {'H', {p_strLibrary, p_strModel}});
        return;
    }
    if (m_bJson) {
        m_objDoc = Json{{"library", p_strLibrary},
                        {"channel", p_nChannel},
                        {"isp_channel", p_nChannel - 1},
                        {"sensor_model", p_strModel.empty() ? Json(nullptr) : Json(p_strModel)},
                        {"checks", Json::array()}};
        return;
    }
    std::fprintf(out(),
                 "imgctl check-isp: ia_ioctrl_v2 of %s, ISP channel %d (camera channel %d)\n",
                 p_strLibrary.c_str(), p_nChannel - 1, p_nChannel);
    if (!p_strModel.empty())
        std::fprintf(out(), "the simulated ISP with the sensor model %s\n", p_strModel.c_str());
    std::fflush(out());
}

void Report::line(const CheckLine& p_stLine) {
    if (m_nForward >= 0) {
        // The fields carry no names: the receiver has to take status, name and reason by position.
        sendMessage(m_nForward,
                    {'L', {statusText(p_stLine.status), p_stLine.name, p_stLine.reason}});
        return;
    }
    if (m_bJson) {
        m_objDoc["checks"].push_back(Json{{"status", statusText(p_stLine.status)},
                                          {"name", p_stLine.name},
                                          {"reason", p_stLine.reason}});
        return;
    }
    const Colour eColour = p_stLine.status == Status::Pass   ? Colour::Green
                           : p_stLine.status == Status::Fail ? Colour::Red
                                                             : Colour::Yellow;
    std::fprintf(out(), "%s %s: %s\n",
                 coloured(out(), eColour, statusText(p_stLine.status)).c_str(),
                 p_stLine.name.c_str(), p_stLine.reason.c_str());
    // Flushed at once, so that lines already reported are not lost in the buffer if a later check
    // kills the process.
    std::fflush(out());
}

// Counts the lines handed in, not those passed to line(). Unlike header and line it does not look
// at m_nForward, so it prints even when that is set.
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
        m_objDoc["totals"] = Json{{"checks", p_vecLines.size()},
                                  {"passed", nPassed},
                                  {"failed", nFailed},
                                  {"warnings", nWarned}};
        printJson(m_objDoc);
    } else {
        std::fprintf(out(), "%zu checks, %zu passed, %zu failed, %zu warnings\n", p_vecLines.size(),
                     nPassed, nFailed, nWarned);
    }
    std::fflush(out());
}

}  // namespace tool::checkisp
