// The page model. The style text is input: it is read with the bounded XML reader and every
// attribute is kept as text; numbers are taken only where they are whole decimal numbers.
#include "page/PageModel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "BenchVideoModule.h"
#include "ISensorController.h"
#include "SafeXml.h"
#include "common/Board.h"
#include "common/Isp.h"
#include "common/Keys.h"

namespace tool {

namespace {

// The deepest nesting of a style document the page reads (the library's bound for styles).
constexpr int kStyleMaxDepth = 64;

// Copies names and values as text in document order, so the list outlives the XML document, which
// is local to parseStyle. The skipped names are those the caller keeps in fields of their own.
std::vector<PageAttr> attrsOf(const TiXmlElement* p_pElement,
                              const std::set<std::string>& p_setSkip) {
    std::vector<PageAttr> vec;
    for (const TiXmlAttribute* p = p_pElement->FirstAttribute(); p != nullptr; p = p->Next()) {
        if (p_setSkip.count(p->Name()) == 0)
            vec.push_back({p->Name(), p->Value()});
    }
    return vec;
}

// The first attribute of that name, or nullptr, which keeps a missing attribute apart from an
// empty one. The pointer leads into the vector's own string, so it holds only while the vector is
// neither changed nor destroyed.
const char* attrOf(const std::vector<PageAttr>& p_vecAttrs, const char* p_szName) {
    for (const PageAttr& stAttr : p_vecAttrs) {
        if (stAttr.name == p_szName)
            return stAttr.value.c_str();
    }
    return nullptr;
}

// A whole decimal int32, the text and nothing else ("-" allowed in front).
bool wholeNumber(const char* p_szText, int32_t& p_nValue) {
    // strtoll would skip a leading space and accept a leading plus sign, so both are refused
    // before it runs.
    if (p_szText == nullptr || p_szText[0] == '\0' || p_szText[0] == '+' || p_szText[0] == ' ')
        return false;
    // strtoll sets errno when the number is out of range but does not clear it on success, so an
    // old error would otherwise be taken for this one.
    errno = 0;
    char* pEnd = nullptr;
    const long long n = std::strtoll(p_szText, &pEnd, 10);
    // "12px" fails because parsing stops at the p, and a lone "-" because nothing is parsed.
    // 3000000000 fits a long long but not an int32. On failure p_nValue keeps the value it had.
    if (errno != 0 || *pEnd != '\0' || n < INT32_MIN || n > INT32_MAX)
        return false;
    p_nValue = static_cast<int32_t>(n);
    return true;
}

// The style's flags: disabled="1" or enable="0" disables, hidden="1" hides.
void readFlags(const std::vector<PageAttr>& p_vecAttrs, bool& p_bDisabled, bool& p_bHidden) {
    const char* szDisabled = attrOf(p_vecAttrs, "disabled");
    const char* szEnable = attrOf(p_vecAttrs, "enable");
    const char* szHidden = attrOf(p_vecAttrs, "hidden");
    // The flags are only ever switched on here, so what the caller passes in survives: an item
    // with enable="1" inside a disabled tab stays disabled.
    p_bDisabled = p_bDisabled || (szDisabled != nullptr && std::string(szDisabled) == "1") ||
                  (szEnable != nullptr && std::string(szEnable) == "0");
    p_bHidden = p_bHidden || (szHidden != nullptr && std::string(szHidden) == "1");
}

// How the item is shown, from its type, its range and its comboitems.
void chooseControl(PageItem& p_stItem) {
    const char* szMin = attrOf(p_stItem.attrs, "min");
    const char* szMax = attrOf(p_stItem.attrs, "max");
    // A missing or unreadable bound leaves the field at 0, so min and max mean something only
    // together with hasMin and hasMax.
    p_stItem.hasMin = wholeNumber(szMin, p_stItem.min);
    p_stItem.hasMax = wholeNumber(szMax, p_stItem.max);
    int32_t nStep = 0;
    if (wholeNumber(attrOf(p_stItem.attrs, "step"), nStep) && nStep > 0)
        p_stItem.step = nStep;
    // The order decides: placeholder and button go by type, then comboitems win over a range. With
    // no comboitems, min 0 and max 100 give a slider, while a missing max, or a min above the max,
    // gives a number field.
    if (p_stItem.type == "placeholder") {
        p_stItem.control = PageControl::Placeholder;
    } else if (p_stItem.type == "button") {
        p_stItem.control = PageControl::Button;
    } else if (!p_stItem.options.empty()) {
        const std::vector<PageOption>& vec = p_stItem.options;
        // Order and names must match exactly: "On" listed before "Off", or a third comboitem,
        // makes it a drop-down.
        const bool bSwitch = vec.size() == 2 && vec[0].index == "0" && vec[0].name == "Off" &&
                             vec[1].index == "1" && vec[1].name == "On";
        p_stItem.control = bSwitch ? PageControl::Switch : PageControl::Select;
    } else if (p_stItem.hasMin && p_stItem.hasMax && p_stItem.min <= p_stItem.max) {
        p_stItem.control = PageControl::Slider;
    } else {
        p_stItem.control = PageControl::Number;
    }
}

// What an item passes on to the items inside it: where they stand and its flags.
struct Within {
    // An index of PageModel::tabs. collectItems passes the struct on by const reference and copies
    // it before changing it, so what one item hands down does not reach its siblings.
    size_t tab = 0;
    int depth = 0;
    bool disabled = false;
    bool hidden = false;
};

// The items below an element, in document order: an element with "id" is an item, its element
// children with "index" (and no "id") are its comboitems; any other element is walked through.
// An item inside a disabled or hidden item (or tab) is disabled or hidden too.
void collectItems(const TiXmlElement* p_pParent, bool p_bParentIsItem, const Within& p_stWithin,
                  PageModel& p_stModel, std::map<std::string, int>& p_mapSeen) {
    for (const TiXmlElement* p = p_pParent->FirstChildElement(); p != nullptr;
         p = p->NextSiblingElement()) {
        if (p->Attribute("id") == nullptr) {
            if (p_bParentIsItem && p->Attribute("index") != nullptr)
                continue;  // a comboitem, taken with its item
            // A wrapping element adds no depth. Passing false means that an element with "index"
            // inside the wrapper is walked through as well, since only direct children of an item
            // count as its comboitems.
            collectItems(p, false, p_stWithin, p_stModel, p_mapSeen);
            continue;
        }
        PageItem stItem;
        stItem.id = p->Attribute("id");
        stItem.key = std::atoi(stItem.id.c_str());  // as the library reads it
        const char* szKeyName = keyName(static_cast<uint32_t>(stItem.key));
        stItem.keyName = szKeyName != nullptr ? szKeyName : "";
        if (const char* szValue = p->Attribute("value")) {
            stItem.hasDefault = true;
            stItem.defaultText = szValue;
        }
        // The name and type below are looked up in this list, so it has to be filled first; "id"
        // and "value" are left out because they have fields of their own.
        stItem.attrs = attrsOf(p, {"id", "value"});
        const char* szName = attrOf(stItem.attrs, "name");
        stItem.name = szName != nullptr ? szName : "";
        const char* szType = attrOf(stItem.attrs, "type");
        stItem.type = szType != nullptr ? szType : "";
        for (const TiXmlElement* c = p->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            // A child with both "index" and "id" is an item, not a comboitem; the recursive call
            // at the end of the loop picks it up.
            if (c->Attribute("index") == nullptr || c->Attribute("id") != nullptr)
                continue;
            PageOption stOption;
            stOption.index = c->Attribute("index");
            stOption.value = std::atoi(stOption.index.c_str());
            stOption.attrs = attrsOf(c, {"index"});
            const char* szOptionName = attrOf(stOption.attrs, "name");
            stOption.name = szOptionName != nullptr ? szOptionName : stOption.index;
            stItem.options.push_back(stOption);
        }
        // Needs the attributes, the type and the options already in place, because the choice is
        // made from them.
        chooseControl(stItem);
        // The inherited flags go in first, then readFlags adds the item's own.
        stItem.disabled = p_stWithin.disabled;
        stItem.hidden = p_stWithin.hidden;
        readFlags(stItem.attrs, stItem.disabled, stItem.hidden);
        stItem.depth = p_stWithin.depth;
        stItem.tab = p_stWithin.tab;
        // A new id starts at 0 in the map: the first item with id 12 becomes "12#0", the next
        // "12#1". The map is shared by all tabs, so the match text is unique across the page.
        stItem.match = stItem.id + "#" + std::to_string(p_mapSeen[stItem.id]++);
        // The size before push_back is the index the item is about to get, so this line has to
        // come before the next one. Adding the item ahead of the recursion puts a parent before
        // its children.
        p_stModel.tabs[p_stWithin.tab].items.push_back(p_stModel.items.size());
        p_stModel.items.push_back(stItem);
        Within stInside = p_stWithin;
        ++stInside.depth;
        stInside.disabled = stItem.disabled;
        stInside.hidden = stItem.hidden;
        // True makes the walk skip the comboitems, which were already taken above.
        collectItems(p, true, stInside, p_stModel, p_mapSeen);
    }
}

bool parseStyle(PageModel& p_stModel, std::string& p_strWhy) {
    TiXmlDocument objDoc;
    // On failure the model keeps its style text but has no tabs or items.
    if (!safeXmlParse(objDoc, p_stModel.style.data(), p_stModel.style.size(), kStyleMaxDepth) ||
        objDoc.RootElement() == nullptr) {
        p_strWhy = "the style text getUIStyleFile returns does not parse";
        return false;
    }
    const TiXmlElement* pRoot = objDoc.RootElement();
    p_stModel.rootAttrs = attrsOf(pRoot, {});
    std::map<std::string, int> mapSeen;
    // Each element directly below the root becomes a tab, even without a key or a name; items are
    // looked for only inside it.
    for (const TiXmlElement* p = pRoot->FirstChildElement(); p != nullptr;
         p = p->NextSiblingElement()) {
        PageTab stTab;
        if (const char* szKey = p->Attribute("key")) {
            stTab.hasKey = true;
            stTab.key = szKey;
        }
        stTab.attrs = attrsOf(p, {"key"});
        const char* szName = attrOf(stTab.attrs, "name");
        stTab.name = szName != nullptr ? szName : stTab.key;
        readFlags(stTab.attrs, stTab.disabled, stTab.hidden);
        Within stWithin;
        // The index the tab gets from the push_back below.
        stWithin.tab = p_stModel.tabs.size();
        stWithin.disabled = stTab.disabled;
        stWithin.hidden = stTab.hidden;
        // The tab must be in the model before collectItems runs, because that adds item indexes to
        // tabs[tab]. stTab is copied here, so a later change to it would not reach the model.
        p_stModel.tabs.push_back(stTab);
        collectItems(p, false, stWithin, p_stModel, mapSeen);
    }
    return true;
}

}  // namespace

bool buildPageModel(ISensorController& p_objCtrl, const BootedBoard& p_stBooted,
                    int p_nSwitchingMode, PageModel& p_stModel, std::string& p_strWhy) {
    p_stModel = PageModel();
    p_stModel.board = p_stBooted.board;
    p_stModel.model = p_stBooted.model;
    p_stModel.channel = p_stBooted.channel;
    p_stModel.schemes = p_stBooted.schemes;
    p_stModel.style = p_objCtrl.getUIStyleFile();
    p_objCtrl.getParamScheme(p_stModel.scheme);
    p_objCtrl.getParamMode(p_stModel.paramMode);
    p_stModel.switchingMode = p_nSwitchingMode;
    if (!parseStyle(p_stModel, p_strWhy))
        return false;
    for (PageItem& stItem : p_stModel.items) {
        int nValue = 0;
        stItem.currentKnown = p_objCtrl.getParameter(stItem.key, nValue);
        stItem.current = nValue;
    }
    return true;
}

bool bootPageModel(const std::string& p_strBoard, int p_nChannel, PageModel& p_stModel,
                   std::string& p_strWhy) {
    TemporaryBoard objBoard;  // removed last, after the controller's uinit
    if (!objBoard.lay(p_strBoard, p_strWhy))
        return false;
    BootedBoard stBooted;
    stBooted.board = p_strBoard;
    stBooted.channel = p_nChannel;
    bool bOk = true;
    if (ispIsSimulated()) {
        resetSimulatedIsp();  // each board on a sensor of its own
        const char* szEnvModel = std::getenv("IMGCTL_SENSOR_MODEL");
        bOk = loadBoardModel(p_strBoard, stBooted.model, p_strWhy);
        if (bOk && stBooted.model.empty() && szEnvModel != nullptr && szEnvModel[0] != '\0')
            stBooted.model = szEnvModel;  // the simulator took it from the environment
    }
    MachineInfo objInfo;
    ModuleConfigure objModule;
    bOk = bOk && readHostConfig(objInfo, objModule, p_strWhy);
    if (!bOk)
        return false;
    BenchVideoModule objVideo;  // told silently
    bool bInit = false;
    const std::unique_ptr<ISensorController> pCtrl =
        bootController(p_nChannel, objVideo, objModule, bInit);
    if (!bInit) {
        p_strWhy = "init failed on the board " + p_strBoard;
        bOk = false;
    } else {
        stBooted.schemes = probeSchemeCount(*pCtrl);
        // Read as the count is, right after init: the library's own reading of the cache.
        u32 nSwitchingMode = 0;
        const int nSwitching = pCtrl->getKeyValFromCache(0, KEY_SCHEME_MODE, nSwitchingMode) >= 0
                                   ? static_cast<int>(nSwitchingMode)
                                   : -1;
        bOk = buildPageModel(*pCtrl, stBooted, nSwitching, p_stModel, p_strWhy);
        p_stModel.fallbacks = healthFallbacks(readHealth(*pCtrl));
    }
    pCtrl->uinit();
    return bOk;
}

}  // namespace tool
