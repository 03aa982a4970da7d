// The settings page. A controller is booted on the board as a host boots it (a temporary device
// root, the board's sensor model in the simulated ISP, init), asked for getUIStyleFile and for
// the current value of every item (getParameter), and shut down; the page is made from what it
// answered. The style text is input: every piece of it is escaped before it reaches the page.
#include "Page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "BenchVideoModule.h"
#include "Board.h"
#include "ISensorController.h"
#include "Isp.h"
#include "Keys.h"
#include "Plan.h"
#include "SafeXml.h"
#include "Stdout.h"
#include "Style.h"

namespace tool {

namespace {

// The deepest nesting of a style document the page reads (the library's bound for styles).
constexpr int kStyleMaxDepth = 64;
// Nesting levels of items the page indents; deeper ones are indented as much.
constexpr int kIndentLevels = 4;
constexpr int kChannel = 1;

struct Attr {
    std::string name;
    std::string value;
    bool operator==(const Attr& o) const { return name == o.name && value == o.value; }
};

struct Combo {
    std::string index;
    std::vector<Attr> attrs;  // the others
    bool operator==(const Combo& o) const { return index == o.index && attrs == o.attrs; }
};

struct Item {
    std::string id;  // the "id" text as it stands
    bool hasValue = false;
    std::string value;        // the default, as it stands
    std::vector<Attr> attrs;  // every other attribute, in document order
    std::vector<Combo> combos;
    int depth = 0;  // items it stands in
    std::string tabKey;
    bool currentKnown = false;
    int current = 0;
    std::string match;  // "id#n": the n-th item of that id, which the other board's page matches
};

struct Tab {
    bool hasKey = false;
    std::string key;
    std::vector<Attr> attrs;  // all but "key"
    std::vector<size_t> items;
};

struct Page {
    std::string board;
    std::string model;  // the sensor model file, or empty
    int scheme = -1;
    std::string style;  // the text getUIStyleFile returned
    std::string plan;   // the picture of the channel's day (an <svg> element)
    std::vector<Attr> rootAttrs;
    std::vector<Tab> tabs;
    std::vector<Item> items;
};

std::vector<Attr> attrsOf(const TiXmlElement* p_pElement, const std::set<std::string>& p_setSkip) {
    std::vector<Attr> vec;
    for (const TiXmlAttribute* p = p_pElement->FirstAttribute(); p != nullptr; p = p->Next()) {
        if (p_setSkip.count(p->Name()) == 0)
            vec.push_back({p->Name(), p->Value()});
    }
    return vec;
}

// The items below an element, in document order: an element with "id" is an item, its element
// children with "index" (and no "id") are its comboitems; any other element is walked through.
void collectItems(const TiXmlElement* p_pParent, bool p_bParentIsItem, int p_nDepth, size_t p_nTab,
                  Page& p_stPage, std::map<std::string, int>& p_mapSeen) {
    for (const TiXmlElement* p = p_pParent->FirstChildElement(); p != nullptr;
         p = p->NextSiblingElement()) {
        if (p->Attribute("id") == nullptr) {
            if (p_bParentIsItem && p->Attribute("index") != nullptr)
                continue;  // a comboitem, taken with its item
            collectItems(p, false, p_nDepth, p_nTab, p_stPage, p_mapSeen);
            continue;
        }
        Item stItem;
        stItem.id = p->Attribute("id");
        if (const char* szValue = p->Attribute("value")) {
            stItem.hasValue = true;
            stItem.value = szValue;
        }
        stItem.attrs = attrsOf(p, {"id", "value"});
        for (const TiXmlElement* c = p->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            if (c->Attribute("index") != nullptr && c->Attribute("id") == nullptr)
                stItem.combos.push_back({c->Attribute("index"), attrsOf(c, {"index"})});
        }
        stItem.depth = p_nDepth;
        stItem.tabKey = p_stPage.tabs[p_nTab].key;
        stItem.match = stItem.id + "#" + std::to_string(p_mapSeen[stItem.id]++);
        p_stPage.tabs[p_nTab].items.push_back(p_stPage.items.size());
        p_stPage.items.push_back(stItem);
        collectItems(p, true, p_nDepth + 1, p_nTab, p_stPage, p_mapSeen);
    }
}

bool parseStyle(Page& p_stPage, std::string& p_strWhy) {
    TiXmlDocument objDoc;
    if (!safeXmlParse(objDoc, p_stPage.style.data(), p_stPage.style.size(), kStyleMaxDepth) ||
        objDoc.RootElement() == nullptr) {
        p_strWhy = "the style text getUIStyleFile returns does not parse";
        return false;
    }
    const TiXmlElement* pRoot = objDoc.RootElement();
    p_stPage.rootAttrs = attrsOf(pRoot, {});
    std::map<std::string, int> mapSeen;
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p != nullptr;
         p = p->NextSiblingElement()) {
        Tab stTab;
        if (const char* szKey = p->Attribute("key")) {
            stTab.hasKey = true;
            stTab.key = szKey;
        }
        stTab.attrs = attrsOf(p, {"key"});
        p_stPage.tabs.push_back(stTab);
        collectItems(p, false, 0, p_stPage.tabs.size() - 1, p_stPage, mapSeen);
    }
    return true;
}

// Boots a controller on the board, takes its page and its current values, shuts it down.
bool bootAndCollect(const std::string& p_strBoard, Page& p_stPage, std::string& p_strWhy) {
    p_stPage.board = p_strBoard;
    std::string strRoot;
    if (!makeTempRoot(strRoot, p_strWhy) || !layBoard(p_strBoard, strRoot, p_strWhy) ||
        !styleDocumentsParse(p_strBoard, strRoot, p_strWhy)) {
        removeTree(strRoot);
        return false;
    }
    useDeviceRoot(strRoot);
    bool bOk = true;
    if (ispIsSimulated()) {
        resetSimulatedIsp();  // each board on a sensor of its own
        const std::string strModel = p_strBoard + "/sensor.model";
        struct stat st;
        const char* szEnvModel = std::getenv("IMGCTL_SENSOR_MODEL");
        if (stat(strModel.c_str(), &st) == 0) {
            bOk = loadSensorModel(strModel, p_strWhy);
            p_stPage.model = strModel;
        } else if (szEnvModel != nullptr && szEnvModel[0] != '\0') {
            p_stPage.model = szEnvModel;  // the simulator took it from the environment
        }
    }
    MachineInfo objInfo;
    ModuleConfigure objModule;
    bOk = bOk && readHostConfig(objInfo, objModule, p_strWhy);
    if (bOk) {
        const StdoutToStderr objQuiet;  // the library's own lines
        BenchVideoModule objVideo;      // told silently
        std::unique_ptr<ISensorController> pCtrl(new ISensorController());
        pCtrl->setChannelID(kChannel);
        pCtrl->setVideoStreamModule(&objVideo);
        if (!pCtrl->init(objModule)) {
            p_strWhy = "init failed on the board " + p_strBoard;
            bOk = false;
        } else {
            p_stPage.style = pCtrl->getUIStyleFile();
            pCtrl->getParamScheme(p_stPage.scheme);
            bOk = parseStyle(p_stPage, p_strWhy);
            for (Item& stItem : p_stPage.items) {
                int nValue = 0;
                stItem.currentKnown = pCtrl->getParameter(std::atoi(stItem.id.c_str()), nValue);
                stItem.current = nValue;
            }
        }
        pCtrl->uinit();
    }
    removeTree(strRoot);
    return bOk;
}

std::string attrsHtml(const std::vector<Attr>& p_vecAttrs) {
    std::string str;
    for (const Attr& stAttr : p_vecAttrs) {
        str += (str.empty() ? "" : " ") + std::string("<code>") + html(stAttr.name) + "=&quot;" +
               html(stAttr.value) + "&quot;</code>";
    }
    return str;
}

std::string attrsText(const std::vector<Attr>& p_vecAttrs) {
    std::string str;
    for (const Attr& stAttr : p_vecAttrs)
        str += (str.empty() ? "" : " ") + stAttr.name + "=\"" + stAttr.value + "\"";
    return str;
}

std::string combosText(const std::vector<Combo>& p_vecCombos) {
    std::string str;
    for (const Combo& stCombo : p_vecCombos)
        str += (str.empty() ? "" : " ") + stCombo.index;
    return str.empty() ? "none" : str;
}

std::string currentText(const Item& p_stItem) {
    return p_stItem.currentKnown ? std::to_string(p_stItem.current) : "unknown";
}

std::string keyNameOf(const Item& p_stItem) {
    const char* szName = keyName(static_cast<uint32_t>(std::atoi(p_stItem.id.c_str())));
    return szName ? szName : "(no key of the key table)";
}

// What differs between an item here and its match on the other board.
std::vector<std::string> differences(const Item& p_stHere, const Item& p_stThere) {
    std::vector<std::string> vec;
    const std::string strHere = p_stHere.hasValue ? p_stHere.value : "none";
    const std::string strThere = p_stThere.hasValue ? p_stThere.value : "none";
    if (strHere != strThere)
        vec.push_back("default " + strThere);
    if (currentText(p_stHere) != currentText(p_stThere))
        vec.push_back("current " + currentText(p_stThere));
    if (!(p_stHere.combos == p_stThere.combos)) {
        std::vector<std::string> vecHere;
        std::vector<std::string> vecThere;
        for (const Combo& c : p_stHere.combos)
            vecHere.push_back(c.index);
        for (const Combo& c : p_stThere.combos)
            vecThere.push_back(c.index);
        vec.push_back(vecHere == vecThere ? "comboitem attributes differ"
                                          : "allowed " + combosText(p_stThere.combos));
    }
    if (!(p_stHere.attrs == p_stThere.attrs))
        vec.push_back("attributes " + attrsText(p_stThere.attrs));
    if (p_stHere.tabKey != p_stThere.tabKey)
        vec.push_back("in the tab " + p_stThere.tabKey);
    return vec;
}

const char* const kCss = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 0; background: #f3f4f7; color: #1d2330; }
header { background: #1d2330; color: #fff; padding: 14px 24px; }
header h1 { font-size: 20px; margin: 0 0 6px; }
header p { margin: 2px 0; color: #c9cede; }
header code { background: #2c3446; color: #fff; }
main { padding: 16px 24px; display: grid; gap: 16px; }
section { background: #fff; border: 1px solid #d8dbe2; border-radius: 6px; padding: 6px 16px 12px; }
h2 { font-size: 16px; margin: 8px 0; }
h2 .attrs { font-weight: normal; margin-left: 8px; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th:nth-child(1) { width: 22%; } th:nth-child(2), th:nth-child(3), th:nth-child(4) { width: 6%; }
th:nth-child(5) { width: 18%; } th:nth-child(7) { width: 16%; }
td { overflow-wrap: anywhere; }
th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #eceef2; vertical-align: top; }
th { font-size: 12px; color: #5b6375; font-weight: 600; }
td.id, td.default, td.current { font-variant-numeric: tabular-nums; white-space: nowrap; }
code { font: 12px ui-monospace, monospace; background: #f0f1f4; padding: 1px 4px; border-radius: 3px; }
select, input { font: inherit; width: 100%; box-sizing: border-box; }
tr.depth-1 td.key { padding-left: 28px; }
tr.depth-2 td.key { padding-left: 48px; }
tr.depth-3 td.key { padding-left: 68px; }
tr.depth-4 td.key { padding-left: 88px; }
tr.changed { background: #fff5d6; }
tr.only-here { background: #e2f3e6; }
tr.only-there { background: #fbe4e4; }
td.diff { color: #7a5200; }
.legend span { display: inline-block; padding: 0 6px; margin-right: 6px; border-radius: 3px; color: #1d2330; }
.legend .changed { background: #fff5d6; } .legend .only-here { background: #e2f3e6; }
.legend .only-there { background: #fbe4e4; }
pre { white-space: pre-wrap; font: 12px ui-monospace, monospace; }
)";

class Renderer {
public:
    Renderer(const Page& p_stPage, const Page* p_pOther) : m_stPage(p_stPage), m_pOther(p_pOther) {
        if (m_pOther != nullptr) {
            for (size_t i = 0; i < m_pOther->items.size(); ++i)
                m_mapOther[m_pOther->items[i].match] = i;
            for (const Item& stItem : m_stPage.items)
                m_setHere.insert(stItem.match);
        }
    }

    std::string render() {
        std::ostringstream o;
        o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
             "style-src 'unsafe-inline'\">\n"
          << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          << "<title>Image settings: " << html(m_stPage.board) << "</title>\n<style>" << kCss
          << "</style>\n</head>\n<body>\n";
        header(o);
        o << "<main>\n";
        for (size_t i = 0; i < m_stPage.tabs.size(); ++i)
            tab(o, i);
        if (m_pOther != nullptr)
            onlyThere(o);
        if (!m_stPage.plan.empty()) {
            o << "<section class=\"plan\" id=\"plan\">\n<h2>The day of this channel: the "
                 "scheme current when</h2>\n"
              << m_stPage.plan << "</section>\n";
        }
        o << "<section class=\"source\"><details><summary>The style text getUIStyleFile "
             "returned</summary>\n<pre id=\"style-text\">"
          << html(m_stPage.style) << "</pre></details></section>\n";
        o << "</main>\n</body>\n</html>\n";
        return o.str();
    }

private:
    void header(std::ostringstream& o) {
        o << "<header>\n<h1>Image settings of camera channel " << kChannel << "</h1>\n";
        o << "<p>Board <code>" << html(m_stPage.board) << "</code>";
        if (!m_stPage.model.empty())
            o << ", sensor model <code>" << html(m_stPage.model) << "</code>";
        o << "</p>\n<p>The page as getUIStyleFile gives it (the style merged and pruned for the "
             "fitted sensor): "
          << m_stPage.tabs.size() << " tabs, " << m_stPage.items.size()
          << " items; current values of scheme <span id=\"scheme\">" << m_stPage.scheme
          << "</span>.</p>\n";
        if (!m_stPage.rootAttrs.empty())
            o << "<p>Page attributes: " << attrsHtml(m_stPage.rootAttrs) << "</p>\n";
        if (m_pOther != nullptr)
            diffSummary(o);
        o << "</header>\n";
    }

    void diffSummary(std::ostringstream& o) {
        size_t nChanged = 0;
        size_t nOnlyHere = 0;
        for (const Item& stItem : m_stPage.items) {
            const auto it = m_mapOther.find(stItem.match);
            if (it == m_mapOther.end())
                ++nOnlyHere;
            else if (!differences(stItem, m_pOther->items[it->second]).empty())
                ++nChanged;
        }
        size_t nOnlyThere = 0;
        for (const Item& stItem : m_pOther->items)
            nOnlyThere += m_setHere.count(stItem.match) == 0 ? 1 : 0;
        std::set<std::string> setTabsHere;
        std::set<std::string> setTabsThere;
        for (const Tab& stTab : m_stPage.tabs)
            setTabsHere.insert(stTab.key);
        for (const Tab& stTab : m_pOther->tabs)
            setTabsThere.insert(stTab.key);
        o << "<p id=\"diff-summary\">Compared with the board <code>" << html(m_pOther->board)
          << "</code>";
        if (!m_pOther->model.empty())
            o << " (sensor model <code>" << html(m_pOther->model) << "</code>)";
        o << ": " << nChanged << (nChanged == 1 ? " item differs, " : " items differ, ")
          << nOnlyHere << " only here, " << nOnlyThere << " only there.";
        for (const std::string& strKey : setTabsHere) {
            if (setTabsThere.count(strKey) == 0)
                o << " Tab <code>" << html(strKey) << "</code> only here.";
        }
        for (const std::string& strKey : setTabsThere) {
            if (setTabsHere.count(strKey) == 0)
                o << " Tab <code>" << html(strKey) << "</code> only there.";
        }
        o << "</p>\n<p class=\"legend\"><span class=\"changed\">differs</span><span "
             "class=\"only-here\">only on this board</span><span class=\"only-there\">only on "
             "the other board</span></p>\n";
    }

    void tableHead(std::ostringstream& o) {
        o << "<table>\n<thead><tr><th>Key</th><th>Id</th><th>Default</th><th>Current</th>"
             "<th>Setting</th><th>Attributes</th>"
          << (m_pOther != nullptr ? "<th>On the other board</th>" : "")
          << "</tr></thead>\n<tbody>\n";
    }

    void tab(std::ostringstream& o, size_t p_nTab) {
        const Tab& stTab = m_stPage.tabs[p_nTab];
        o << "<section class=\"tab\" data-key=\"" << html(stTab.key) << "\">\n<h2>"
          << (stTab.hasKey ? html(stTab.key) : "(a tab without key)");
        if (!stTab.attrs.empty())
            o << "<span class=\"attrs\">" << attrsHtml(stTab.attrs) << "</span>";
        o << "</h2>\n";
        tableHead(o);
        for (size_t nItem : stTab.items)
            row(o, m_stPage.items[nItem]);
        o << "</tbody>\n</table>\n</section>\n";
    }

    void row(std::ostringstream& o, const Item& p_stItem) {
        std::string strClass = "item";
        std::string strDiff;
        if (m_pOther != nullptr) {
            const auto it = m_mapOther.find(p_stItem.match);
            if (it == m_mapOther.end()) {
                strClass += " only-here";
                strDiff = "absent";
            } else {
                const std::vector<std::string> vec =
                    differences(p_stItem, m_pOther->items[it->second]);
                for (const std::string& str : vec)
                    strDiff += (strDiff.empty() ? "" : "; ") + str;
                strClass += vec.empty() ? " same" : " changed";
            }
        }
        if (p_stItem.depth > 0)
            strClass += " depth-" + std::to_string(std::min(p_stItem.depth, kIndentLevels));
        const std::string strName = keyNameOf(p_stItem);
        o << "<tr class=\"" << strClass << "\" data-id=\"" << html(p_stItem.id) << "\">"
          << "<td class=\"key\">" << html(strName) << "</td><td class=\"id\">" << html(p_stItem.id)
          << "</td><td class=\"default\">" << (p_stItem.hasValue ? html(p_stItem.value) : "")
          << "</td><td class=\"current\">"
          << (p_stItem.currentKnown ? std::to_string(p_stItem.current) : "") << "</td><td>";
        control(o, p_stItem, strName);
        o << "</td><td class=\"attrs\">" << attrsHtml(p_stItem.attrs) << "</td>";
        if (m_pOther != nullptr)
            o << "<td class=\"diff\">" << html(strDiff) << "</td>";
        o << "</tr>\n";
    }

    // A selector of the allowed values where the item has comboitems, else a number field;
    // either holds the current value.
    void control(std::ostringstream& o, const Item& p_stItem, const std::string& p_strName) {
        const std::string strAttrs = " class=\"setting\" data-id=\"" + html(p_stItem.id) +
                                     "\" aria-label=\"" + html(p_strName) + "\"";
        if (p_stItem.combos.empty()) {
            o << "<input type=\"number\"" << strAttrs << " value=\""
              << (p_stItem.currentKnown ? std::to_string(p_stItem.current) : "") << "\">";
            return;
        }
        o << "<select" << strAttrs << ">";
        bool bSelected = false;
        for (const Combo& stCombo : p_stItem.combos) {
            const bool bCurrent = p_stItem.currentKnown && !bSelected &&
                                  std::atoi(stCombo.index.c_str()) == p_stItem.current;
            bSelected = bSelected || bCurrent;
            o << "<option value=\"" << html(stCombo.index) << "\"" << (bCurrent ? " selected" : "")
              << ">" << html(stCombo.index);
            if (!stCombo.attrs.empty())
                o << " \xe2\x80\x94 " << html(attrsText(stCombo.attrs));
            o << "</option>";
        }
        if (!bSelected) {
            // The current value is not one the style offers (or is unknown): shown as it is.
            const std::string strCurrent =
                p_stItem.currentKnown ? std::to_string(p_stItem.current) : "";
            o << "<option class=\"not-offered\" value=\"" << strCurrent << "\" selected>"
              << (p_stItem.currentKnown ? strCurrent + " (not offered)" : "(no current value)")
              << "</option>";
        }
        o << "</select>";
    }

    void onlyThere(std::ostringstream& o) {
        std::vector<const Item*> vec;
        for (const Item& stItem : m_pOther->items) {
            if (m_setHere.count(stItem.match) == 0)
                vec.push_back(&stItem);
        }
        if (vec.empty())
            return;
        o << "<section class=\"only-there-items\">\n<h2>Only on the other board</h2>\n"
          << "<table>\n<thead><tr><th>Key</th><th>Id</th><th>Default</th><th>Current</th>"
             "<th>Allowed</th><th>Attributes</th><th>Tab</th></tr></thead>\n<tbody>\n";
        for (const Item* pItem : vec) {
            o << "<tr class=\"only-there\" data-id=\"" << html(pItem->id) << "\"><td class=\"key\">"
              << html(keyNameOf(*pItem)) << "</td><td class=\"id\">" << html(pItem->id)
              << "</td><td class=\"default\">" << (pItem->hasValue ? html(pItem->value) : "")
              << "</td><td class=\"current\">"
              << (pItem->currentKnown ? std::to_string(pItem->current) : "") << "</td><td>"
              << html(pItem->combos.empty() ? std::string() : combosText(pItem->combos))
              << "</td><td class=\"attrs\">" << attrsHtml(pItem->attrs) << "</td><td>"
              << html(pItem->tabKey) << "</td></tr>\n";
        }
        o << "</tbody>\n</table>\n</section>\n";
    }

    const Page& m_stPage;
    const Page* m_pOther;
    std::map<std::string, size_t> m_mapOther;
    std::set<std::string> m_setHere;
};

}  // namespace

std::string html(const std::string& p_str) {
    std::string strOut;
    strOut.reserve(p_str.size());
    for (char c : p_str) {
        switch (c) {
            case '&':
                strOut += "&amp;";
                break;
            case '<':
                strOut += "&lt;";
                break;
            case '>':
                strOut += "&gt;";
                break;
            case '"':
                strOut += "&quot;";
                break;
            case '\'':
                strOut += "&#39;";
                break;
            default:
                strOut += c;
        }
    }
    return strOut;
}

int runPage(const PageOptions& p_stOptions) {
    const std::string strBoard = p_stOptions.board.empty() ? defaultBoardDir() : p_stOptions.board;
    if (strBoard.empty()) {
        std::fprintf(stderr, "imgctl page: no board: give --board DIR\n");
        return 1;
    }
    std::string strWhy;
    Page stPage;
    if (!bootAndCollect(strBoard, stPage, strWhy)) {
        std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
        return 1;
    }
    // The picture of the board's day, as `imgctl plan` draws it.
    PlanOptions stPlanOptions;
    stPlanOptions.board = strBoard;
    stPlanOptions.channel = kChannel;
    Plan stPlan;
    if (!makePlan(stPlanOptions, stPlan, strWhy)) {
        std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
        return 1;
    }
    stPage.plan = planSvg(stPlan, true);
    std::unique_ptr<Page> pOther;
    if (!p_stOptions.diffBoard.empty()) {
        pOther.reset(new Page());
        if (!bootAndCollect(p_stOptions.diffBoard, *pOther, strWhy)) {
            std::fprintf(stderr, "imgctl page: %s\n", strWhy.c_str());
            return 1;
        }
    }
    const std::string strHtml = Renderer(stPage, pOther.get()).render();
    if (p_stOptions.output.empty()) {
        std::fwrite(strHtml.data(), 1, strHtml.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::ofstream objOut(p_stOptions.output, std::ios::binary | std::ios::trunc);
    objOut << strHtml;
    objOut.close();
    if (!objOut) {
        std::fprintf(stderr, "imgctl page: cannot write %s\n", p_stOptions.output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tool
