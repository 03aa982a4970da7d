// The static settings page: a controller is booted on the board as a host boots it, its page
// taken (page/PageModel.h) and shut down; with --diff-board a second board's page too, and what
// differs between the two marked on the page. The live page: the same model and markup, of the
// controller the server runs.
#include "Page.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "common/Board.h"
#include "common/Console.h"
#include "common/Html.h"
#include "page/PageModel.h"
#include "page/PageRender.h"

namespace tool {

namespace {

// Both pages of a --diff-board run are booted on this channel, so their items are compared like
// for like. The recording page takes its channel from the caller instead.
constexpr int kChannel = 1;

// An empty list reads "none", so a difference in the allowed options still has something to print.
// Only the index of each option goes into the text, which differences() relies on to tell which
// kind of change it has found.
std::string optionsText(const std::vector<PageOption>& p_vecOptions) {
    std::string str;
    for (const PageOption& stOption : p_vecOptions)
        str += (str.empty() ? "" : " ") + stOption.index;
    return str.empty() ? "none" : str;
}

// Two unknown values give the same text and so count as equal, while a known value against an
// unknown one is a difference.
std::string currentText(const PageItem& p_stItem) {
    return p_stItem.currentKnown ? std::to_string(p_stItem.current) : "unknown";
}

// The item's tab is a position in its own model's tab list, so an item must be passed with the
// model it came from. Across boards the keys are compared, since the same position may hold
// another tab there.
const std::string& tabKeyOf(const PageModel& p_stModel, const PageItem& p_stItem) {
    return p_stModel.tabs[p_stItem.tab].key;
}

// What differs between an item here and its match on the other board.
std::vector<std::string> differences(const PageModel& p_stHere, const PageItem& p_stItemHere,
                                     const PageModel& p_stThere, const PageItem& p_stItemThere) {
    // Each entry gives the other board's side only, as this page already shows its own. With a
    // default of 50 here and 60 there the entry is "default 60"; an empty result means the items
    // match.
    std::vector<std::string> vec;
    const std::string strHere = p_stItemHere.hasDefault ? p_stItemHere.defaultText : "none";
    const std::string strThere = p_stItemThere.hasDefault ? p_stItemThere.defaultText : "none";
    if (strHere != strThere)
        vec.push_back("default " + strThere);
    if (currentText(p_stItemHere) != currentText(p_stItemThere))
        vec.push_back("current " + currentText(p_stItemThere));
    if (!(p_stItemHere.options == p_stItemThere.options)) {
        // The lists are unequal here. If their index texts still agree, the same options are
        // allowed and the difference lies in another part of an option, so repeating the list
        // would tell the reader nothing.
        vec.push_back(optionsText(p_stItemHere.options) == optionsText(p_stItemThere.options)
                          ? "comboitem attributes differ"
                          : "allowed " + optionsText(p_stItemThere.options));
    }
    if (!(p_stItemHere.attrs == p_stItemThere.attrs))
        vec.push_back("attributes " + pageAttrsText(p_stItemThere.attrs));
    if (tabKeyOf(p_stHere, p_stItemHere) != tabKeyOf(p_stThere, p_stItemThere))
        vec.push_back("in the tab " + tabKeyOf(p_stThere, p_stItemThere));
    return vec;
}

// The comparison of this board's page with the other's: items matched by id and position
// among the items of that id.
PageDiff compare(const PageModel& p_stHere, const PageModel& p_stThere) {
    PageDiff stDiff;
    stDiff.otherBoard = p_stThere.board;
    stDiff.otherModel = p_stThere.model;
    // Maps the match text to a position in the other page's items, hidden ones included, so
    // visibility is tested after the lookup.
    std::map<std::string, size_t> mapThere;
    for (size_t i = 0; i < p_stThere.items.size(); ++i)
        mapThere[p_stThere.items[i].match] = i;
    std::set<std::string> setHere;
    for (const PageItem& stItem : p_stHere.items) {
        // Recorded before the visibility test, so onlyThere below receives just those items that
        // have no counterpart here at all, not even a hidden one.
        setHere.insert(stItem.match);
        PageItemDiff stItemDiff;
        const auto it = mapThere.find(stItem.match);
        if (!shownOnPage(stItem)) {
            // Not on this page: nothing to mark.
        } else if (it == mapThere.end() || !shownOnPage(p_stThere.items[it->second])) {
            // An item the other board has but does not show counts as absent, the same as one it
            // lacks.
            stItemDiff.state = PageItemDiff::State::OnlyHere;
            stItemDiff.text = "absent";
            ++stDiff.onlyHere;
        } else {
            for (const std::string& str :
                 differences(p_stHere, stItem, p_stThere, p_stThere.items[it->second]))
                stItemDiff.text += (stItemDiff.text.empty() ? "" : "; ") + str;
            stItemDiff.state =
                stItemDiff.text.empty() ? PageItemDiff::State::Same : PageItemDiff::State::Changed;
            stDiff.changed += stItemDiff.text.empty() ? 0 : 1;
        }
        // Pushed for hidden items too, with the default state, so that entry i of the diff belongs
        // to item i of this page. Skipping one would shift the marks of all later items.
        stDiff.items.push_back(stItemDiff);
    }
    for (const PageItem& stItem : p_stThere.items) {
        if (shownOnPage(stItem) && setHere.count(stItem.match) == 0)
            stDiff.onlyThere.push_back(stItem);
    }
    // Kept in the other page's tab order, whereas the two difference lists below come out of sets,
    // sorted by key and without duplicates.
    for (const PageTab& stTab : p_stThere.tabs)
        stDiff.tabKeys.push_back(stTab.key);
    std::set<std::string> setTabsHere;
    std::set<std::string> setTabsThere;
    for (const PageTab& stTab : p_stHere.tabs)
        setTabsHere.insert(stTab.key);
    for (const PageTab& stTab : p_stThere.tabs)
        setTabsThere.insert(stTab.key);
    for (const std::string& strKey : setTabsHere) {
        if (setTabsThere.count(strKey) == 0)
            stDiff.tabsOnlyHere.push_back(strKey);
    }
    for (const std::string& strKey : setTabsThere) {
        if (setTabsHere.count(strKey) == 0)
            stDiff.tabsOnlyThere.push_back(strKey);
    }
    return stDiff;
}

}  // namespace

// Nothing is written until each board has booted and the page is rendered, so a refused board
// leaves an existing output file as it was. Returns 0 when the page was written, else 1 with a
// line on standard error for all but a failed flush.
int runPage(const PageOptions& p_stOptions, const DayPicture& p_fnDay) {
    const std::string strBoard = p_stOptions.board.empty() ? defaultBoardDir() : p_stOptions.board;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl page: no board: give --board DIR\n");
        return 1;
    }
    std::string strWhy;
    PageModel stModel;
    if (!bootPageModel(strBoard, kChannel, stModel, strWhy)) {
        std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
        return 1;
    }
    // The picture of the board's day, as `imgctl plan` draws it.
    if (!p_fnDay(strBoard, kChannel, stModel.plan, strWhy)) {
        std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
        return 1;
    }
    PageRender stRender;
    PageDiff stDiff;
    if (!p_stOptions.diffBoard.empty()) {
        PageModel stOther;
        if (!bootPageModel(p_stOptions.diffBoard, kChannel, stOther, strWhy)) {
            std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
            return 1;
        }
        stDiff = compare(stModel, stOther);
        // The renderer gets a pointer, so stDiff is declared outside this block and must live
        // until renderPage returns.
        stRender.diff = &stDiff;
    }
    const std::string strHtml = renderPage(stModel, stRender);
    if (p_stOptions.output.empty()) {
        std::fwrite(strHtml.data(), 1, strHtml.size(), out());
        return std::fflush(out()) == 0 ? 0 : 1;
    }
    std::ofstream objOut(p_stOptions.output, std::ios::binary | std::ios::trunc);
    objOut << strHtml;
    // Closing writes out what is still buffered, so a full disk may show only here; the stream is
    // therefore tested after the close.
    objOut.close();
    if (!objOut) {
        std::fprintf(stderr, "imgctl page: cannot write %s\n", p_stOptions.output.c_str());
        return 1;
    }
    return 0;
}

std::string livePage(ISensorController& p_objCtrl, const BootedBoard& p_stBooted,
                     const HeldSchedule& p_stSchedule,
                     const std::vector<HealthFallback>& p_vecFallbacks) {
    PageModel stModel;
    std::string strWhy;
    // On failure the caller still gets a complete HTML document, with the fallback banner if there
    // are any fallbacks and the reason escaped for HTML.
    if (!buildPageModel(p_objCtrl, p_stBooted, static_cast<int>(p_stSchedule.switchingMode),
                        stModel, strWhy)) {
        return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>Image settings</title>\n</head>\n<body>\n<main>\n<h1>Image settings</h1>\n" +
               (p_vecFallbacks.empty() ? std::string() : healthBannerHtml(p_vecFallbacks)) +
               "<p>The style cannot be shown: " + html(strWhy) +
               "</p>\n</main>\n</body>\n</html>\n";
    }
    stModel.fallbacks = p_vecFallbacks;
    PageRender stRender;
    stRender.mode = PageRender::Mode::Live;
    return renderPage(stModel, stRender);
}

// The board supplies the layout and the recording supplies the values. The HTML and style are
// assigned only on success.
bool recordingPage(const std::string& p_strBoard, int p_nChannel,
                   const std::map<uint32_t, journal::HeldValue>& p_mapValues,
                   const std::string& p_strNote, const std::vector<std::string>& p_vecCalls,
                   std::string& p_strHtml, std::string& p_strStyle, std::string& p_strWhy) {
    const std::string strBoard = p_strBoard.empty() ? defaultBoardDir() : p_strBoard;
    if (strBoard.empty()) {
        p_strWhy = "no board to lay the page out with: give --board DIR";
        return false;
    }
    PageModel stModel;
    if (!bootPageModel(strBoard, p_nChannel, stModel, p_strWhy))
        return false;
    // The boot that laid the page out is not the recorded camera's: its values, modes and
    // fallbacks are not shown.
    stModel.fallbacks.clear();
    stModel.scheme = -1;
    stModel.paramMode = -1;
    stModel.switchingMode = -1;
    for (PageItem& stItem : stModel.items) {
        // A negative key is ruled out before the cast, which would turn -1 into 4294967295 and
        // look that up as if it were a real key.
        const auto it = stItem.key >= 0 ? p_mapValues.find(static_cast<uint32_t>(stItem.key))
                                        : p_mapValues.end();
        stItem.currentKnown = it != p_mapValues.end();
        // The 0 is only a filler for an item the recording has no value for; currentKnown tells it
        // from a recorded 0.
        stItem.current = stItem.currentKnown ? it->second.value : 0;
    }
    PageRender stRender;
    stRender.mode = PageRender::Mode::Recording;
    stRender.recordingNote = p_strNote;
    stRender.recordedCalls = p_vecCalls;
    p_strHtml = renderPage(stModel, stRender);
    p_strStyle = stModel.style;
    return true;
}

}  // namespace tool
