// The settings page as data: what a booted controller says its page is (getUIStyleFile, the
// pruned style) and what each item currently holds (getParameter), read into tabs and items.
// Shared by `imgctl page` (a controller booted for the page and shut down) and `imgctl serve`
// (the controller it serves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Boot.h"
#include "common/Health.h"

class ISensorController;

namespace tool {

struct PageAttr {
    std::string name;
    std::string value;
    bool operator==(const PageAttr& o) const { return name == o.name && value == o.value; }
};

// A comboitem: one value the item offers.
struct PageOption {
    std::string index;            // the "index" text as it stands
    int32_t value = 0;            // its number, read as the library reads it (atoi)
    std::string name;             // its "name"; the index text when it has none
    std::vector<PageAttr> attrs;  // all but "index"
    bool operator==(const PageOption& o) const { return index == o.index && attrs == o.attrs; }
};

// How an item is shown.
enum class PageControl {
    Slider,       // type "slider" with a whole min and max: a range
    Number,       // no comboitems and no usable range: a number
    Select,       // comboitems: a drop-down of their names
    Switch,       // exactly the comboitems 0 "Off" and 1 "On": a switch
    Button,       // type "button": a user action, sent as (key,1)
    Placeholder,  // type "placeholder": not shown
};

struct PageItem {
    std::string id;       // the "id" text as it stands
    int32_t key = 0;      // its number, read as the library reads it (atoi)
    std::string keyName;  // KEY_... from the key table; empty when the key has none
    std::string name;     // the "name"; empty when it has none
    std::string type;     // the "type" as it stands
    PageControl control = PageControl::Number;
    bool hasMin = false;
    bool hasMax = false;
    int32_t min = 0;
    int32_t max = 0;
    int32_t step = 1;  // "step" when it is a whole number above 0, else 1
    std::vector<PageOption> options;
    bool hasDefault = false;
    std::string defaultText;  // the "value" as it stands
    bool currentKnown = false;
    int32_t current = 0;          // the current scheme's value (getParameter)
    bool disabled = false;        // disabled="1" or enable="0", on the item or its tab
    bool hidden = false;          // hidden="1", on the item or its tab: not on the page
    int depth = 0;                // the items it stands in
    size_t tab = 0;               // its tab, an index of PageModel::tabs
    std::vector<PageAttr> attrs;  // every attribute but "id" and "value", in document order
    // "id#n": the n-th item of that id, by which the items of two pages are matched.
    std::string match;
};

// Whether the page shows the item: placeholders and hidden items are not shown.
inline bool shownOnPage(const PageItem& p_stItem) {
    return !p_stItem.hidden && p_stItem.control != PageControl::Placeholder;
}

struct PageTab {
    bool hasKey = false;
    std::string key;
    std::string name;  // the "name"; the key when it has none
    bool disabled = false;
    bool hidden = false;
    std::vector<PageAttr> attrs;  // all but "key"
    std::vector<size_t> items;    // indexes of PageModel::items, in document order
};

struct PageModel {
    std::string board;
    std::string model;
    int channel = 1;
    int scheme = -1;         // the current scheme (getParamScheme); -1 when unknown
    int paramMode = -1;      // the scheduler's permission (getParamMode): 1 allowed, 0 stopped
    int switchingMode = -1;  // the switching mode, KEY_SCHEME_MODE of scheme 0; -1 unknown
    int schemes = 0;         // the user schemes
    std::string style;       // the text getUIStyleFile returned
    std::string plan;        // the channel's day as an <svg> element; empty: none
    std::vector<HealthFallback> fallbacks;  // how the controller's boot fell back (imgctl_health)
    std::vector<PageAttr> rootAttrs;
    std::vector<PageTab> tabs;
    std::vector<PageItem> items;  // in document order
};

// The page of a running controller: its style text (getUIStyleFile), read into tabs and items,
// with each item's current value (getParameter), the current scheme, the scheduler's permission,
// and the switching mode as the caller read it (the value cache is not the page's to read while
// the controller runs). False with the reason when the style text does not parse. The caller
// sets the fallbacks, which only it can tell apart from a factory reset it asked for.
bool buildPageModel(ISensorController& p_objCtrl, const BootedBoard& p_stBooted,
                    int p_nSwitchingMode, PageModel& p_stModel, std::string& p_strWhy);

// Boots a controller on a board as a host boots it (a temporary device root laid with the
// board, the board's sensor model in the simulated ISP, init), builds its page with the
// fallbacks of that boot and shuts it down again. False with the reason.
bool bootPageModel(const std::string& p_strBoard, int p_nChannel, PageModel& p_stModel,
                   std::string& p_strWhy);

}  // namespace tool
