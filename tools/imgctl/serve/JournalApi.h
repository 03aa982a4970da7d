// The routes of `imgctl serve --journal`: a recording's state, read-only. No controller runs:
// the reads the live page's routes answer come from the journal (each key's last value as the
// ISP got it or answered it on the served channel), and every route that would change a camera
// is refused with 403 and one line saying the server shows a recording.
//
//   GET  /                     the page of the recording (laid out before serving)
//   GET  /api/info             the channel, the journal, its entries and time span
//   GET  /api/status           no health record: result -1, and the recording
//   GET  /api/style            the style the page was laid out with
//   GET  /api/parameters?keys=34,2337   the recorded values of the keys
//   GET  /api/parameters/all   every recorded key's value
//   GET  /api/scheme           unknown to a recording: result false, -1s
//   GET  /api/journal?since=S  the channel's recorded calls from the S-th on
//   GET  /api/plan             no day: result false and why
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Http.h"
#include "common/Journal.h"
#include "common/JsonText.h"

namespace tool::serve {

struct Recording {
    std::string path;                               // the journal as given
    int channel = 1;                                // the camera channel served, from 1
    std::map<uint32_t, journal::HeldValue> values;  // by key, of that channel
    std::vector<std::string> calls;                 // the channel's calls, oldest first
    size_t entries = 0;                             // the journal's entries, all channels
    std::string from;                               // the first entry's wall clock; empty: none
    std::string to;                                 // the last entry's
    double seconds = 0;                             // the monotonic span of the entries
    std::string page;                               // the page GET / answers
    std::string style;                              // the style it was laid out with
};

// The recording's state from its journal, for the 1-based camera channel (its ISP channel is
// one less): values, the channel's calls as `imgctl replay` lists them, the span. No page yet.
Recording recordingOf(const std::string& p_strPath, const ispjournal::Journal& p_stJournal,
                      int p_nChannel);

// The note the page shows: the journal's path, its time span and entries, read-only.
std::string recordingNote(const Recording& p_stRecording, const std::string& p_strBoard);

class JournalApi : public Routes {
public:
    explicit JournalApi(Recording p_stRecording) : m_stRecording(std::move(p_stRecording)) {}
    HttpResponse handle(const HttpRequest& p_stRequest) override;

private:
    Json recordingJson() const;
    HttpResponse getParameters(const HttpRequest& p_stRequest) const;
    HttpResponse getAllParameters() const;
    HttpResponse getJournal(const HttpRequest& p_stRequest) const;

    const Recording m_stRecording;
};

}  // namespace tool::serve
