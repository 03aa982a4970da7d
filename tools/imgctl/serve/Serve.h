// `imgctl serve`: a controller booted on a board as `imgctl shell` boots it, its settings page
// and its API served over HTTP (Api.h), on loopback unless told otherwise.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/Boot.h"
#include "common/Health.h"
#include "common/Journal.h"
#include "common/Schedule.h"

class ISensorController;

namespace tool::serve {

struct ServeOptions {
    std::string board;                      // the board to lay into a new root; empty: the example
    std::string root;                       // the device root; empty: a temporary one
    std::string listen = "127.0.0.1:8080";  // ADDR:PORT; port 0 picks a free one
    int channel = 1;                        // the 1-based camera channel
    std::string tokenFile;                  // the token's file; empty: one is made where needed
    std::string journal;                    // a recorder's journal to show; empty: a controller
};

// "ADDR:PORT": an IPv4 address, "localhost" or a bracketed IPv6 address, and a port 0..65535.
// False when malformed.
bool parseListen(const std::string& p_strText, std::string& p_strAddress, int& p_nPort);

// The page GET / answers, made from the running controller when asked (main.cpp gives the
// settings page's, livePage).
// p_stSchedule: the schedule it holds; p_vecFallbacks: how its boot fell back.
using LivePage = std::function<std::string(
    ISensorController& p_objCtrl, const BootedBoard& p_stBooted, const HeldSchedule& p_stSchedule,
    const std::vector<HealthFallback>& p_vecFallbacks)>;

// Boots, listens, prints "serving http://ADDR:PORT/" (and "token: T" when a token is in force)
// on standard output, serves until SIGINT, SIGTERM or SIGHUP, then shuts the controller down and
// removes a temporary root. 0 then; 1 when it could not boot or listen (one line on standard
// error says why). The library's own lines go to standard error. p_pDays draws the day of
// GET /api/plan (main.cpp gives the plan's): started here before anything else, while the
// process has one thread; one that does not start is told on standard error, and the server
// goes on without a day. Null: no day.
int runServe(const ServeOptions& p_stOptions, const LivePage& p_fnPage, DayDrawer* p_pDays);

// The page of a recording (main.cpp gives the settings page's, recordingPage, with the board):
// the values by key, the note, the calls newest first; the page and the style it was laid out
// with, or false with the reason.
using RecordingPage =
    std::function<bool(const std::map<uint32_t, journal::HeldValue>& p_mapValues,
                       const std::string& p_strNote, const std::vector<std::string>& p_vecCalls,
                       std::string& p_strPage, std::string& p_strStyle, std::string& p_strWhy)>;

// `imgctl serve --journal`: reads the journal (p_stOptions.journal), lays out its page, then
// listens and serves it read-only as runServe serves a controller (the same lines, signals, token
// and exit status; 1 also for a journal that is refused, with the reason). No controller runs
// while it serves. p_strBoard: the board the page is laid out with, as the note names it.
int runServeJournal(const ServeOptions& p_stOptions, const std::string& p_strBoard,
                    const RecordingPage& p_fnPage);

}  // namespace tool::serve
