// `imgctl page`: the settings page that a board's fitted sensor really offers, as one
// self-contained HTML file (no script, no network, no external resource), rendered from exactly
// the text getUIStyleFile returns for the board, with the current scheme's values. The page's
// model and markup are in page/; `imgctl serve` serves the same page live (livePage, which
// main.cpp hands the server).
#pragma once

#include <functional>
#include <string>

#include "common/Boot.h"
#include "common/Health.h"
#include "common/Journal.h"
#include "common/Schedule.h"

class ISensorController;

namespace tool {

struct PageOptions {
    std::string board;      // the board; empty: the example board
    std::string output;     // the HTML file to write; empty: standard output
    std::string diffBoard;  // a second board (or the same board with another sensor model) to
                            // compare with; empty: none
};

// The picture of a board's day that the page embeds: an <svg> element for an HTML page, or false
// with the reason (main.cpp gives the plan's, planDaySvg).
using DayPicture = std::function<bool(const std::string& p_strBoard, int p_nChannel,
                                      std::string& p_strSvg, std::string& p_strWhy)>;

// 0, or 1 when a board cannot be booted, its day not drawn or the file not written.
int runPage(const PageOptions& p_stOptions, const DayPicture& p_fnDay);

// The settings page of a running controller, live (`imgctl serve`): its style, the current
// scheme's values, the switching mode of the schedule the server read, the banner of the
// fallbacks, and the script that drives the server's API. A style that does not parse gives a
// page saying so (with the banner).
std::string livePage(ISensorController& p_objCtrl, const BootedBoard& p_stBooted,
                     const HeldSchedule& p_stSchedule,
                     const std::vector<HealthFallback>& p_vecFallbacks);

// The page of a recording (`imgctl serve --journal`), read-only: laid out with the board's style
// as `imgctl page` lays it (a controller booted on a temporary root for it and shut down), each
// item holding the value its key last held in the recording (p_mapValues by key; an item whose
// key the recording does not hold says so), with the note and the recorded calls (newest first).
// The style text the page was laid out with in p_strStyle. False with the reason.
bool recordingPage(const std::string& p_strBoard, int p_nChannel,
                   const std::map<uint32_t, journal::HeldValue>& p_mapValues,
                   const std::string& p_strNote, const std::vector<std::string>& p_vecCalls,
                   std::string& p_strHtml, std::string& p_strStyle, std::string& p_strWhy);

}  // namespace tool
