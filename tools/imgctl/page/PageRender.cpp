// The page's markup. Controls carry the item's key in data-key; the live script finds them by
// it. Ids are made from the item's position on the page, never from style text.
#include "page/PageRender.h"

#include <algorithm>
#include <sstream>

#include "common/Html.h"
#include "common/JsonText.h"
#include "common/Text.h"
#include "page/PageAssets.h"

namespace tool {

namespace {

// Nesting levels of items the page indents; deeper ones are indented as much.
constexpr int kIndentLevels = 4;

// Builds the whole settings page as one HTML string from a PageModel, in one of three ways: live
// with a script, a recording, or a static copy. render() fixes the order of the parts, and each
// helper appends its markup to the shared stream m_objOut, so call order is document order and a
// tag opened in one helper may be closed in another. Items go from panel() through row() to
// control(), which picks the form element. The model and the render options are held by reference
// and must outlive the object.
class Renderer {
public:
    // Live and Recording are turned into two flags once; when both are false the page is the
    // static copy. The helpers test only these flags, so another mode would be drawn as static
    // until they learn of it.
    Renderer(const PageModel& p_stModel, const PageRender& p_stRender)
        : m_stModel(p_stModel),
          m_stRender(p_stRender),
          m_bLive(p_stRender.mode == PageRender::Mode::Live),
          m_bRecording(p_stRender.mode == PageRender::Mode::Recording) {}

    // Meant to be called once per object: the stream and m_bFirstPanelDone are not reset, so a
    // second call would append a second document to the first and hide its first live panel as
    // well.
    std::string render() {
        // The policy starts from default-src 'none' and opens only what the page uses. Styles are
        // inline because pageCss() is written into the head. Only the live page adds inline script
        // and requests to its own origin, so anything the script later loads from elsewhere, or an
        // image or font added to the page, needs its own directive here.
        m_objOut << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                 << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'"
                 << (m_bLive ? "; script-src 'unsafe-inline'; connect-src 'self'" : "") << "\">\n"
                 << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                 << "<title>Image settings: channel " << m_stModel.channel << "</title>\n<style>\n"
                 << pageCss() << "</style>\n</head>\n<body class=\""
                 << (m_bLive        ? "live"
                     : m_bRecording ? "recording"
                                    : "static")
                 << "\"";
        // The token travels as an attribute of the body, and only on a live page that has one; a
        // static copy or a recording leaves it out even when the options carry a token.
        if (m_bLive && !m_stRender.token.empty())
            m_objOut << " data-token=\"" << html(m_stRender.token) << "\"";
        m_objOut << ">\n";
        header();
        m_objOut << "<main>\n";
        healthBanner();
        // A null diff means no comparison was asked for. The same test guards diffSummary() and
        // onlyThere(), which dereference the pointer without checking it again.
        if (m_stRender.diff != nullptr)
            diffSummary();
        m_objOut << "<div class=\"layout\">\n<div class=\"settings\">\n";
        tabStrip();
        // Hidden tabs are skipped but keep their index, so with tab 1 hidden the panels are
        // panel-0 and panel-2. tabStrip() skips and numbers the same way, which is what keeps its
        // links and aria-controls pointing at existing panels.
        for (size_t i = 0; i < m_stModel.tabs.size(); ++i) {
            if (!m_stModel.tabs[i].hidden)
                panel(i);
        }
        if (m_stRender.diff != nullptr)
            onlyThere();
        m_objOut << "</div>\n";
        ispPane();
        m_objOut << "</div>\n";
        if (m_bLive) {
            // The live page asks the server for its day (GET /api/plan), again when a change
            // may have moved it: drawing one takes seconds.
            m_objOut
                << "<section class=\"card plan\" id=\"plan\" aria-labelledby=\"plan-heading\">\n"
                   "<h2 id=\"plan-heading\">The day of this channel</h2>\n"
                   "<div id=\"plan-picture\" aria-live=\"polite\"><p class=\"hint\">"
                   "The day is being drawn as the scheduler runs it.</p></div>\n</section>\n";
        } else if (!m_stModel.plan.empty()) {
            // The plan is written as it stands, without html(), because it is already an svg
            // element; escaping it would show its source instead of the picture. With an empty
            // plan the whole section is left out, heading included.
            m_objOut
                << "<section class=\"card plan\" id=\"plan\" aria-labelledby=\"plan-heading\">\n"
                   "<h2 id=\"plan-heading\">The day of this channel</h2>\n"
                << m_stModel.plan << "</section>\n";
        }
        m_objOut << "<section class=\"card source\" aria-labelledby=\"source-heading\">\n<h2 "
                    "id=\"source-heading\">The style</h2>\n<details><summary>The style text "
                    "getUIStyleFile returned</summary>\n<pre id=\"style-text\">"
                 << html(m_stModel.style) << "</pre></details></section>\n";
        m_objOut << "</main>\n";
        // The script comes last in the body, so every element above it already exists when it
        // runs.
        if (m_bLive)
            m_objOut << "<script>\n" << pageScript() << "</script>\n";
        m_objOut << "</body>\n</html>\n";
        return m_objOut.str();
    }

private:
    // Returns the attribute with its leading blank, ready to append inside a tag. Outside live
    // mode every control is disabled whatever the item says; on the live page only the item's own
    // flag counts, so disabledAttr(false) means enabled when live and disabled otherwise.
    const char* disabledAttr(bool p_bItemDisabled) const {
        return (!m_bLive || p_bItemDisabled) ? " disabled" : "";
    }

    // Leaves the "meta" paragraph and the title block open after the board and model, because the
    // two endings differ: a recording closes them in recordingHeader(), the other modes go on with
    // the switching state and the scheme controls.
    void header() {
        m_objOut << "<header class=\"top\">\n<div class=\"title\">\n<h1>Image settings <span "
                    "class=\"channel\">camera channel "
                 << m_stModel.channel << "</span></h1>\n<p class=\"meta\">Board <code>"
                 << html(m_stModel.board) << "</code>";
        if (!m_stModel.model.empty())
            m_objOut << ", sensor model <code>" << html(m_stModel.model) << "</code>";
        if (m_bRecording) {
            recordingHeader();
            return;
        }
        // The two modes sit in spans with ids of their own so that the script can rewrite them
        // alone. The live page also gets the wording of the switching modes in data-words, so the
        // script uses the same words as this code.
        m_objOut << "; automatic switching <span id=\"param-mode\">"
                 << (m_stModel.paramMode == 1   ? "allowed"
                     : m_stModel.paramMode == 0 ? "stopped"
                                                : "unknown")
                 << "</span>, switching mode <span id=\"switching-mode\""
                 << (m_bLive ? " data-words=\"" + html(switchingModeWords()) + "\"" : "") << ">"
                 << (m_stModel.switchingMode < 0 ? std::string("unknown")
                                                 : html(schemeModeText(m_stModel.switchingMode)))
                 << "</span></p>\n";
        if (!m_bLive) {
            m_objOut
                << "<p class=\"note\">A static copy of the page: the values of scheme "
                << m_stModel.scheme
                << " when it was made; nothing here changes the camera (<code>imgctl serve</code> "
                   "serves the live page).</p>\n";
        }
        m_objOut
            << "</div>\n<div class=\"schemes\">\n<label for=\"scheme\">Scheme</label>\n<select "
               "id=\"scheme\""
            << disabledAttr(false) << ">\n";
        // The list covers the current scheme even when the scheme count is too small for it: with
        // schemes 0 and scheme 2 the result is 3, giving Scheme 0 to Scheme 2 with the last
        // selected. With scheme -1 the second term is 0 and the count alone decides.
        const int nSchemes = std::max(m_stModel.schemes, m_stModel.scheme + 1);
        for (int i = 0; i < nSchemes; ++i) {
            m_objOut << "<option value=\"" << i << "\""
                     << (i == m_stModel.scheme ? " selected" : "") << ">Scheme " << i
                     << "</option>\n";
        }
        // Reached when there are no user schemes and the current one is unknown (0 and -1 give 0);
        // the single option keeps the selector from being blank.
        if (nSchemes == 0)
            m_objOut << "<option value=\"\" selected>unknown</option>\n";
        m_objOut << "</select>\n<button type=\"button\" id=\"save\"" << disabledAttr(false)
                 << ">Save</button>\n<button type=\"button\" id=\"reset-last\""
                 << disabledAttr(false)
                 << ">Reset to last saved</button>\n<button type=\"button\" id=\"reset-factory\""
                 << disabledAttr(false) << ">Factory reset</button>\n"
                 << "<p id=\"status\" role=\"status\"></p>\n</div>\n</header>\n";
    }

    // A recording's header: the note in place of the modes, no scheme selector, no buttons.
    void recordingHeader() {
        // Begins by closing the paragraph that header() left open, then closes the title block and
        // the header itself, so header() has to return right after this call.
        m_objOut << "</p>\n<p class=\"note\" id=\"recording\">" << html(m_stRender.recordingNote)
                 << "</p>\n</div>\n</header>\n";
    }

    // The switching modes in words, for the live script: {"0":"off",...} (a JSON object).
    static std::string switchingModeWords() {
        // An object keyed by the mode number as text, covering modes 0 to 2. The JSON is full of
        // double quotes, so header() passes it through html() before putting it into an attribute.
        Json objWords = Json::object();
        for (int nMode = 0; nMode <= 2; ++nMode)
            objWords[std::to_string(nMode)] = schemeModeText(nMode);
        return jsonLine(objWords);
    }

    // How the boot fell back, as an alert: on the live page always there (hidden when nothing
    // fell back), so that the script can fill it when the page refreshes its state.
    void healthBanner() {
        if (!m_stModel.fallbacks.empty() || m_bLive)
            m_objOut << healthBannerHtml(m_stModel.fallbacks);
    }

    // Live: a tab strip, one panel shown at a time. Static (no script): links to the panels,
    // which all stand one below the other.
    void tabStrip() {
        // Marks the first tab that is not hidden, which need not be tab 0. It gets aria-selected
        // and tabindex 0, the others -1, so the Tab key reaches one button of the strip. panel()
        // leaves the same tab's panel visible, and the two choices must stay in step.
        bool bFirst = true;
        if (m_bLive) {
            m_objOut << "<div class=\"tabs\" role=\"tablist\" aria-label=\"Settings\">\n";
        } else {
            m_objOut << "<nav class=\"tabs\" aria-label=\"Settings\">\n<ul>\n";
        }
        for (size_t i = 0; i < m_stModel.tabs.size(); ++i) {
            const PageTab& stTab = m_stModel.tabs[i];
            if (stTab.hidden)
                continue;
            const std::string strName = tabName(stTab);
            if (m_bLive) {
                m_objOut << "<button type=\"button\" role=\"tab\" id=\"tab-" << i
                         << "\" aria-controls=\"panel-" << i << "\" aria-selected=\""
                         << (bFirst ? "true" : "false") << "\" tabindex=\"" << (bFirst ? "0" : "-1")
                         << "\">" << html(strName) << "</button>\n";
            } else {
                m_objOut << "<li><a href=\"#panel-" << i << "\">" << html(strName) << "</a></li>\n";
            }
            bFirst = false;
        }
        m_objOut << (m_bLive ? "</div>\n" : "</ul>\n</nav>\n");
    }

    // Falls back from name to key to a fixed text, so a tab button or panel heading is not left
    // empty just because the style omits the name.
    static std::string tabName(const PageTab& p_stTab) {
        if (!p_stTab.name.empty())
            return p_stTab.name;
        return p_stTab.hasKey ? p_stTab.key : "(a tab without key)";
    }

    void panel(size_t p_nTab) {
        const PageTab& stTab = m_stModel.tabs[p_nTab];
        m_objOut << "<section class=\"card tab\" id=\"panel-" << p_nTab << "\" data-key=\""
                 << html(stTab.key) << "\"";
        if (m_bLive) {
            // On the live page every panel after the first one drawn starts hidden.
            // m_bFirstPanelDone is set by the first call, and render() calls this only for tabs
            // that are shown, so hidden tabs at the front do not use up the visible place.
            m_objOut << " role=\"tabpanel\" aria-labelledby=\"tab-" << p_nTab << "\" tabindex=\"0\""
                     << (m_bFirstPanelDone ? " hidden" : "");
        } else {
            m_objOut << " aria-labelledby=\"heading-" << p_nTab << "\"";
        }
        m_bFirstPanelDone = true;
        m_objOut << ">\n<h2 id=\"heading-" << p_nTab << "\">" << html(tabName(stTab)) << "</h2>\n";
        // Counts the rows really drawn, not the items of the tab: a tab holding only placeholders
        // and hidden items still gets the "No settings" line.
        size_t nShown = 0;
        for (size_t nItem : stTab.items) {
            const PageItem& stItem = m_stModel.items[nItem];
            if (!shownOnPage(stItem))
                continue;
            row(nItem);
            ++nShown;
        }
        if (nShown == 0)
            m_objOut << "<p class=\"empty\">No settings in this tab.</p>\n";
        m_objOut << "</section>\n";
    }

    // Takes the index into PageModel::items, since that index gives both the element id and the
    // matching diff entry. Item 7 becomes "i7", and its companions are "i7-value", "i7-result" and
    // "i7-recorded"; renaming a suffix means changing whatever looks it up.
    void row(size_t p_nItem) {
        const PageItem& stItem = m_stModel.items[p_nItem];
        const std::string strId = "i" + std::to_string(p_nItem);
        std::string strClass = "item";
        const PageItemDiff* pDiff = nullptr;
        // The diff's items run parallel to the model's, so one index serves both. The bounds check
        // leaves an item without an entry uncoloured and without a diff line.
        if (m_stRender.diff != nullptr && p_nItem < m_stRender.diff->items.size()) {
            pDiff = &m_stRender.diff->items[p_nItem];
            strClass += pDiff->state == PageItemDiff::State::Same      ? " same"
                        : pDiff->state == PageItemDiff::State::Changed ? " changed"
                                                                       : " only-here";
        }
        // Items at the top level get no depth class. Deeper ones are capped by kIndentLevels:
        // depth 2 gives depth-2, depth 6 gives depth-4.
        if (stItem.depth > 0)
            strClass += " depth-" + std::to_string(std::min(stItem.depth, kIndentLevels));
        if (stItem.disabled)
            strClass += " is-disabled";
        m_objOut << "<div class=\"" << strClass << "\" data-id=\"" << html(stItem.id) << "\">\n"
                 << "<div class=\"name\"><label for=\"" << strId << "\">" << html(itemName(stItem))
                 << "</label> <small class=\"key\">" << html(keyText(stItem)) << "</small></div>\n"
                 << "<div class=\"control\">";
        control(stItem, strId);
        m_objOut << "</div>\n";
        if (m_bLive)
            m_objOut << "<span class=\"result\" id=\"" << strId << "-result\"></span>\n";
        if (m_bRecording) {
            m_objOut << "<span class=\"result recorded\" id=\"" << strId << "-recorded\">"
                     << (stItem.currentKnown ? "recorded" : "not in the recording") << "</span>\n";
        }
        // The difference text is written only when there is one, so an item marked "same" with an
        // empty text adds no blank paragraph.
        if (pDiff != nullptr && !pDiff->text.empty())
            m_objOut << "<p class=\"diff\">" << html(pDiff->text) << "</p>\n";
        m_objOut << "</div>\n";
    }

    // Used for the rows of this page and for the items found only on the other board, so both are
    // named alike. Without a name or a known key, id 42 reads "item 42".
    static std::string itemName(const PageItem& p_stItem) {
        if (!p_stItem.name.empty())
            return p_stItem.name;
        return !p_stItem.keyName.empty() ? p_stItem.keyName : "item " + p_stItem.id;
    }

    // The id follows the key name, or the plain word "key" when the table has none: id 42 then
    // reads "key 42".
    static std::string keyText(const PageItem& p_stItem) {
        return (p_stItem.keyName.empty() ? std::string("key") : p_stItem.keyName) + " " +
               p_stItem.id;
    }

    // The value a control starts from: the current one, else the default.
    static std::string valueText(const PageItem& p_stItem) {
        // The default is passed on as the style wrote it and need not be a number, so callers put
        // the result through html(). With neither value the text is empty.
        if (p_stItem.currentKnown)
            return std::to_string(p_stItem.current);
        return p_stItem.hasDefault ? p_stItem.defaultText : "";
    }

    void control(const PageItem& p_stItem, const std::string& p_strId) {
        // The attributes every kind of control shares, built once so that id, data-key and the
        // disabled state cannot differ between the cases. data-key is the parsed number, whereas
        // the row's data-id is the id text.
        const std::string strCommon = " id=\"" + p_strId + "\" data-key=\"" +
                                      std::to_string(p_stItem.key) + "\"" +
                                      disabledAttr(p_stItem.disabled);
        // Kept apart from valueText(): when the current value is unknown the slider may stand at
        // the default, but the output beside it says "unknown" rather than passing the default off
        // as the camera's value.
        const std::string strCurrent =
            p_stItem.currentKnown ? std::to_string(p_stItem.current) : "unknown";
        switch (p_stItem.control) {
            case PageControl::Slider: {
                m_objOut << "<input type=\"range\"" << strCommon << " min=\"" << p_stItem.min
                         << "\" max=\"" << p_stItem.max << "\" step=\"" << p_stItem.step
                         << "\" value=\"" << html(valueText(p_stItem)) << "\"><output id=\""
                         << p_strId << "-value\" for=\"" << p_strId << "\">" << strCurrent
                         << "</output>";
                // A browser clamps a range input to its limits, so the thumb alone would mislead.
                // With 0 to 100 and a current value of 120 it stands at 100, while the output says
                // 120 and this note says "outside 0 to 100".
                if (p_stItem.currentKnown &&
                    (p_stItem.current < p_stItem.min || p_stItem.current > p_stItem.max)) {
                    m_objOut << "<small class=\"outside\">outside " << p_stItem.min << " to "
                             << p_stItem.max << "</small>";
                }
                return;
            }
            case PageControl::Number:
                m_objOut << "<input type=\"number\"" << strCommon;
                // Each limit is written only if the style gave it, so a number field may be
                // bounded on one side or not at all.
                if (p_stItem.hasMin)
                    m_objOut << " min=\"" << p_stItem.min << "\"";
                if (p_stItem.hasMax)
                    m_objOut << " max=\"" << p_stItem.max << "\"";
                m_objOut << " step=\"" << p_stItem.step << "\" value=\""
                         << html(valueText(p_stItem)) << "\">";
                return;
            case PageControl::Switch:
                // An unknown value also takes the checkbox: it is drawn unchecked with "unknown"
                // beside it, so the box alone does not tell Off from unknown.
                if (!p_stItem.currentKnown || p_stItem.current == 0 || p_stItem.current == 1) {
                    const bool bOn = p_stItem.currentKnown && p_stItem.current == 1;
                    m_objOut << "<input type=\"checkbox\" role=\"switch\"" << strCommon
                             << (bOn ? " checked" : "") << "><output id=\"" << p_strId
                             << "-value\" for=\"" << p_strId << "\">"
                             << (p_stItem.currentKnown ? (bOn ? "On" : "Off") : "unknown")
                             << "</output>";
                    return;
                }
                // A current value that is neither Off nor On is shown as it is, in a drop-down.
                select(p_stItem, strCommon);
                return;
            case PageControl::Select:
                select(p_stItem, strCommon);
                return;
            case PageControl::Button:
                m_objOut << "<button type=\"button\" class=\"action\"" << strCommon
                         << ">Run</button>";
                return;
            // panel() filters placeholders out through shownOnPage(), so this case draws nothing
            // and is here to complete the switch.
            case PageControl::Placeholder:
                return;
        }
    }

    // The options are the item's comboitems by name; a current value the style does not offer
    // (or an unknown one) is one option more, so the page shows what the camera holds.
    void select(const PageItem& p_stItem, const std::string& p_strCommon) {
        // The id, data-key and disabled state come in ready made from control(), which lets the
        // Select and Switch cases share this code.
        m_objOut << "<select" << p_strCommon << ">";
        bool bSelected = false;
        for (const PageOption& stOption : p_stItem.options) {
            // Options are compared by their parsed number, so "1" and "01" both match a current
            // value of 1. The test on bSelected marks only the first of them, since a drop-down
            // shows one choice.
            const bool bCurrent =
                p_stItem.currentKnown && !bSelected && stOption.value == p_stItem.current;
            bSelected = bSelected || bCurrent;
            m_objOut << "<option value=\"" << stOption.value << "\""
                     << (bCurrent ? " selected" : "") << ">" << html(stOption.name) << "</option>";
        }
        // Nothing matched, or there was no value to match. The extra option has to be selected, as
        // a browser would otherwise show the first offered option as if the camera held it. The
        // unknown case carries an empty value rather than a number.
        if (!bSelected) {
            if (p_stItem.currentKnown) {
                m_objOut << "<option class=\"not-offered\" value=\"" << p_stItem.current
                         << "\" selected>" << p_stItem.current << " (not offered)</option>";
            } else {
                m_objOut << "<option class=\"not-offered\" value=\"\" selected>(no current "
                            "value)</option>";
            }
        }
        m_objOut << "</select>";
    }

    // Outside a recording the log list is written empty; its id isp-log is where the live page's
    // entries go. The static copy keeps the pane and explains in its hint why it stays empty.
    void ispPane() {
        if (m_bRecording) {
            recordedPane();
            return;
        }
        // Live, the pane scrolls once it holds more than it shows: a keyboard reaches it too.
        m_objOut << "<aside class=\"card isp\" aria-labelledby=\"isp-heading\""
                 << (m_bLive ? " tabindex=\"0\"" : "")
                 << ">\n<h2 "
                    "id=\"isp-heading\">ISP calls</h2>\n<p class=\"hint\">"
                 << (m_bLive ? "What the library sent to the ISP for each change, newest first."
                             : "A static copy changes nothing: the live page lists here what the "
                               "library sends to the ISP for each change.")
                 << "</p>\n<div class=\"log\" role=\"log\" aria-live=\"polite\" "
                    "aria-labelledby=\"isp-heading\"><ol id=\"isp-log\"></ol></div>\n</aside>\n";
    }

    // A recording's pane: its calls, newest first, as `imgctl replay` lists them.
    void recordedPane() {
        m_objOut << "<aside class=\"card isp\" aria-labelledby=\"isp-heading\" tabindex=\"0\">\n"
                    "<h2 id=\"isp-heading\">ISP calls</h2>\n<p class=\"hint\">The recorded calls "
                    "of this channel, the newest first (GET /api/journal lists them "
                    "all).</p>\n<div class=\"log\" role=\"log\" "
                    "aria-labelledby=\"isp-heading\"><ol id=\"isp-log\">";
        // Lines are written in the order they are given, so whoever fills recordedCalls must
        // already have put the newest first.
        for (const std::string& strLine : m_stRender.recordedCalls)
            m_objOut << "<li>" << html(strLine) << "</li>";
        if (m_stRender.recordedCalls.empty())
            m_objOut << "<li>no call of this channel</li>";
        m_objOut << "</ol></div>\n</aside>\n";
    }

    // Needs a non-null diff. The counts and tab lists are taken from it as they are, giving for
    // instance "1 item differs, 2 only here, 0 only there."
    void diffSummary() {
        const PageDiff& stDiff = *m_stRender.diff;
        m_objOut << "<section class=\"card compare\" aria-labelledby=\"compare-heading\">\n<h2 "
                    "id=\"compare-heading\">Compared with another board</h2>\n"
                 << "<p id=\"diff-summary\">Compared with the board <code>"
                 << html(stDiff.otherBoard) << "</code>";
        if (!stDiff.otherModel.empty())
            m_objOut << " (sensor model <code>" << html(stDiff.otherModel) << "</code>)";
        m_objOut << ": " << stDiff.changed
                 << (stDiff.changed == 1 ? " item differs, " : " items differ, ") << stDiff.onlyHere
                 << " only here, " << stDiff.onlyThere.size() << " only there.";
        for (const std::string& strKey : stDiff.tabsOnlyHere)
            m_objOut << " Tab <code>" << html(strKey) << "</code> only here.";
        for (const std::string& strKey : stDiff.tabsOnlyThere)
            m_objOut << " Tab <code>" << html(strKey) << "</code> only there.";
        m_objOut
            << "</p>\n<p class=\"legend\"><span class=\"changed\">differs</span> <span "
               "class=\"only-here\">only on this board</span> <span class=\"only-there\">only on "
               "the other board</span></p>\n</section>\n";
    }

    // Lists the other board's items as text, without controls, because this page's camera has
    // nothing to set for them. They are not in m_stModel.items, so they get no position id, and no
    // section appears when the list is empty.
    void onlyThere() {
        const PageDiff& stDiff = *m_stRender.diff;
        if (stDiff.onlyThere.empty())
            return;
        m_objOut
            << "<section class=\"card only-there-items\" aria-labelledby=\"only-there-heading\">\n"
               "<h2 id=\"only-there-heading\">Only on the other board</h2>\n";
        for (const PageItem& stItem : stDiff.onlyThere) {
            // The item's tab index counts the other page's tabs, so it is looked up in the diff's
            // tabKeys and not in m_stModel.tabs. An index beyond that list gives an empty name.
            const std::string strTab =
                stItem.tab < stDiff.tabKeys.size() ? stDiff.tabKeys[stItem.tab] : "";
            m_objOut << "<div class=\"item only-there\" data-id=\"" << html(stItem.id)
                     << "\">\n<div class=\"name\"><span class=\"label\">" << html(itemName(stItem))
                     << "</span> <small class=\"key\">" << html(keyText(stItem))
                     << "</small></div>\n<p class=\"diff\">in the tab " << html(strTab);
            if (stItem.currentKnown)
                m_objOut << "; current " << stItem.current;
            if (!stItem.options.empty()) {
                m_objOut << "; allowed";
                for (const PageOption& stOption : stItem.options)
                    m_objOut << " " << html(stOption.index);
            }
            m_objOut << "; " << html(pageAttrsText(stItem.attrs)) << "</p>\n</div>\n";
        }
        m_objOut << "</section>\n";
    }

    const PageModel& m_stModel;
    const PageRender& m_stRender;
    const bool m_bLive;
    const bool m_bRecording;
    // Set by the first panel() call and not cleared; it decides which live panel starts visible.
    bool m_bFirstPanelDone = false;
    std::ostringstream m_objOut;
};

}  // namespace

// Joins the attributes in their given order, a blank between them: min 0 and max 100 give min="0"
// max="100". Values are not escaped here, so a caller that writes the result into markup has to
// pass it through html(), as onlyThere() does.
std::string pageAttrsText(const std::vector<PageAttr>& p_vecAttrs) {
    std::string str;
    for (const PageAttr& stAttr : p_vecAttrs)
        str += (str.empty() ? "" : " ") + stAttr.name + "=\"" + stAttr.value + "\"";
    return str;
}

// With no fallbacks the result is an empty, hidden div rather than an empty string; healthBanner()
// decides whether that div belongs on the page. The heading is also stored in data-heading, so a
// banner that starts empty still carries its wording for when it is filled.
std::string healthBannerHtml(const std::vector<HealthFallback>& p_vecFallbacks) {
    static const char kHeading[] = "The camera did not boot as it should:";
    std::string str = "<div class=\"health\" id=\"health\" role=\"alert\" data-heading=\"" +
                      html(kHeading) + "\"" + (p_vecFallbacks.empty() ? " hidden" : "") + ">";
    if (!p_vecFallbacks.empty()) {
        str += "<p><strong>" + html(kHeading) + "</strong></p><ul>";
        for (const HealthFallback& stFallback : p_vecFallbacks) {
            str += "<li data-kind=\"" + html(stFallback.kind) + "\">" + html(stFallback.text) +
                   "</li>";
        }
        str += "</ul>";
    }
    return str + "</div>\n";
}

// A fresh Renderer for each call keeps pages independent of one another. It lives only within this
// expression, so its references to both arguments stay valid throughout.
std::string renderPage(const PageModel& p_stModel, const PageRender& p_stRender) {
    return Renderer(p_stModel, p_stRender).render();
}

}  // namespace tool
