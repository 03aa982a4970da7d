// The settings page as one self-contained HTML5 document: a header with the board, the sensor
// model, the channel, the scheme selector and the scheme buttons; a tab strip with a panel per
// tab of the style, an item per row (its name, its key, a control holding the current value);
// the pane of ISP calls; the channel's day. Every text from the style is escaped.
#pragma once

#include <string>
#include <vector>

#include "page/PageModel.h"

namespace tool {

// How an item of this page compares with its match on another board's page.
struct PageItemDiff {
    enum class State { Same, Changed, OnlyHere } state = State::Same;
    std::string text;  // what differs ("allowed 1 2 4 8; default 4"), "absent" when only here
};

// The comparison with another board's page (`imgctl page --diff-board`).
struct PageDiff {
    std::string otherBoard;
    std::string otherModel;
    std::vector<PageItemDiff> items;   // one per PageModel::items of this page
    std::vector<PageItem> onlyThere;   // the other page's items this one lacks
    std::vector<std::string> tabKeys;  // the other page's tab keys, by PageItem::tab
    std::vector<std::string> tabsOnlyHere;
    std::vector<std::string> tabsOnlyThere;
    size_t changed = 0;
    size_t onlyHere = 0;
};

struct PageRender {
    // Static: a copy to look at, the controls showing their values but disabled, no script.
    // Live: served by `imgctl serve`, one inline script that reads and changes the settings
    // through the server's API only.
    // Recording: a journal's state, served by `imgctl serve --journal`: as Static (no script,
    // every control disabled), without the scheme selector and buttons, with the recording's
    // note, each item marked recorded or not, and the recorded calls in the ISP pane.
    enum class Mode { Static, Live, Recording } mode = Mode::Static;
    // Recording: what the note says of the journal (its path, time span and entries), and the
    // pane's lines, newest first.
    std::string recordingNote;
    std::vector<std::string> recordedCalls;
    // Live: the access token the page sends with every request (X-Imgctl-Token); empty: none,
    // or the one the page's address carries (?token=).
    std::string token;
    // Static: the comparison to mark; null: none.
    const PageDiff* diff = nullptr;
};

std::string renderPage(const PageModel& p_stModel, const PageRender& p_stRender);

// The banner of the boot's fallbacks (id "health", an alert): a heading and one item per
// fallback; hidden when there is none (the live page's script fills it then).
std::string healthBannerHtml(const std::vector<HealthFallback>& p_vecFallbacks);

// Attributes as they stand in the style: name="value" name="value" (not escaped).
std::string pageAttrsText(const std::vector<PageAttr>& p_vecAttrs);

}  // namespace tool
