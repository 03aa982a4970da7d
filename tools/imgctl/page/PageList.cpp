/*
 * Turns the page model of a booted controller into the text that lists its items, either one JSON
 * document or an aligned table. pageItemList builds the model first and then takes one of two
 * paths: itemJson makes an object per item, while the table path gathers rows of cells and hands
 * them to tableText together, because a column's width depends on all its rows. Control characters
 * are replaced for the table only; the JSON path passes the style's strings on as they are.
 * Nothing is kept between calls.
 */
#include "page/PageList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/JsonText.h"
#include "common/Text.h"
#include "page/PageModel.h"

namespace tool {

namespace {

const char* controlName(PageControl p_eControl) {
    switch (p_eControl) {
        case PageControl::Slider:
            return "slider";
        case PageControl::Number:
            return "number";
        case PageControl::Select:
            return "select";
        case PageControl::Switch:
            return "switch";
        case PageControl::Button:
            return "button";
        case PageControl::Placeholder:
            return "placeholder";
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return "number";
}

// A text of the style on one line of a table: control characters as "?".
std::string cellText(const std::string& p_str) {
    std::string str = p_str;
    for (char& c : str) {
        // Without the cast, where char is signed, bytes from 0x80 up would be negative, compare
        // below 0x20 and turn UTF-8 text into "?".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return str;
}

// What the item takes, in words: "0..100 step 1", the options' values "1 2 4 8", or "-".
std::string takesText(const PageItem& p_stItem) {
    // Options win over a range when an item has both. The index is shown as the style writes it,
    // whereas the JSON gives its number: "01" here is 1 there.
    if (!p_stItem.options.empty()) {
        std::string str;
        for (const PageOption& stOption : p_stItem.options)
            str += (str.empty() ? "" : " ") + cellText(stOption.index);
        return str;
    }
    // A missing bound leaves its side empty: min 0, no max and step 1 give "0.. step 1".
    if (p_stItem.hasMin || p_stItem.hasMax) {
        return (p_stItem.hasMin ? std::to_string(p_stItem.min) : std::string()) + ".." +
               (p_stItem.hasMax ? std::to_string(p_stItem.max) : std::string()) + " step " +
               std::to_string(p_stItem.step);
    }
    return "-";
}

Json numberOrNull(bool p_bHas, int32_t p_nValue) {
    return p_bHas ? Json(p_nValue) : Json(nullptr);
}

Json itemJson(const PageModel& p_stModel, const PageItem& p_stItem) {
    Json objOptions = Json::array();
    for (const PageOption& stOption : p_stItem.options)
        objOptions.push_back(Json{{"value", stOption.value}, {"name", stOption.name}});
    int32_t nDefault = 0;
    // A default that parseInt rejects becomes null in the JSON, though the table still shows its
    // text.
    const bool bDefault = p_stItem.hasDefault && parseInt(p_stItem.defaultText, nDefault);
    // The tab is an index into this model's tabs, so the item must come from the same model.
    const PageTab& stTab = p_stModel.tabs[p_stItem.tab];
    return Json{{"name", p_stItem.keyName.empty() ? Json(nullptr) : Json(p_stItem.keyName)},
                {"key", p_stItem.key},
                {"label", p_stItem.name},
                {"tab", stTab.hasKey ? Json(stTab.key) : Json(nullptr)},
                {"control", controlName(p_stItem.control)},
                {"min", numberOrNull(p_stItem.hasMin, p_stItem.min)},
                {"max", numberOrNull(p_stItem.hasMax, p_stItem.max)},
                {"step", p_stItem.step},
                {"options", objOptions},
                {"default", numberOrNull(bDefault, nDefault)},
                {"current", numberOrNull(p_stItem.currentKnown, p_stItem.current)},
                {"disabled", p_stItem.disabled},
                {"hidden", p_stItem.hidden}};
}

// Columns as wide as their widest cell, two blanks between them; the last one unpadded.
std::string tableText(const std::vector<std::vector<std::string>>& p_vecRows) {
    std::vector<size_t> vecWidths;
    for (const auto& vecRow : p_vecRows) {
        // Rows may differ in length; the widths only ever grow, and new columns start at 0.
        vecWidths.resize(std::max(vecWidths.size(), vecRow.size()), 0);
        for (size_t i = 0; i < vecRow.size(); ++i)
            vecWidths[i] = std::max(vecWidths[i], vecRow[i].size());
    }
    std::string strText;
    for (const auto& vecRow : p_vecRows) {
        std::string strLine;
        for (size_t i = 0; i < vecRow.size(); ++i) {
            strLine += vecRow[i];
            // The width is the column's maximum, so the subtraction cannot wrap: "key" in a column
            // 7 wide gets 7 - 3 + 2 = 6 blanks.
            if (i + 1 < vecRow.size())
                strLine += std::string(vecWidths[i] - vecRow[i].size() + 2, ' ');
        }
        // An empty last cell would otherwise leave the padding of the cell before it at the line's
        // end.
        while (!strLine.empty() && strLine.back() == ' ')
            strLine.pop_back();
        strText += strLine + "\n";
    }
    return strText;
}

}  // namespace

bool pageItemList(ISensorController& p_objCtrl, const BootedBoard& p_stBooted, bool p_bJson,
                  std::string& p_strText, std::string& p_strWhy) {
    PageModel stModel;
    // On failure p_strText is left untouched.
    if (!buildPageModel(p_objCtrl, p_stBooted, stModel, p_strWhy))
        return false;
    if (p_bJson) {
        Json objItems = Json::array();
        for (const PageItem& stItem : stModel.items)
            objItems.push_back(itemJson(stModel, stItem));
        p_strText = jsonText(Json{{"board", stModel.board},
                                  {"channel", stModel.channel},
                                  {"scheme", stModel.scheme},
                                  {"items", objItems}}) +
                    "\n";
        return true;
    }
    // The header is an ordinary row, so it counts towards the widths and is printed even when
    // there are no items.
    std::vector<std::vector<std::string>> vecRows = {
        {"name", "key", "control", "values", "default", "current", "label"}};
    for (const PageItem& stItem : stModel.items) {
        std::string strLabel = cellText(stItem.name);
        // An item both hidden and disabled is marked hidden only; the JSON carries both flags.
        if (stItem.hidden)
            strLabel += " (hidden)";
        else if (stItem.disabled)
            strLabel += " (disabled)";
        // The default is shortened before its control characters are replaced, which keeps the
        // length since each is swapped one for one.
        vecRows.push_back(
            {stItem.keyName.empty() ? "-" : stItem.keyName, std::to_string(stItem.key),
             controlName(stItem.control), takesText(stItem),
             stItem.hasDefault ? cellText(shortText(stItem.defaultText, 20)) : "-",
             stItem.currentKnown ? std::to_string(stItem.current) : "unknown", strLabel});
    }
    p_strText = tableText(vecRows);
    return true;
}

}  // namespace tool
