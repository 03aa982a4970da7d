"""The settings page as the tests of imgctl page and of the browser read it: a parser of the
parts they look at, and the checks of a page against the pruned style it shows."""
import html.parser
import os
import re
import xml.etree.ElementTree as ET

from imgctl_support import check, item_ids, key_names

class PageParser(html.parser.HTMLParser):
    """The parts of a settings page the tests look at: the tab panels (sections with data-key)
    with their headings and item rows (each with its label, the key shown beside it, its
    controls, the values shown in its outputs and what a comparison says of it), the rows of
    items only on the other board, the scheme selector, the buttons, the banner of the boot's
    fallbacks, the elements used, and what links out."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tabs = []        # [(key, [row])]
        self.headings = []    # the panels' headings, in order
        self.only_there = []  # [row]
        self.tags = set()
        self.outside = []     # attributes that could fetch or run something
        self.summary = ""
        self.schemes = []     # the scheme selector's options: [(value, text, selected)]
        self.buttons = {}     # the header's buttons: {id: (text, disabled)}
        self.tab_links = []   # the tab strip's entries: the panels they lead to
        self.panel_ids = []
        # The banner of the boot's fallbacks: {"role", "hidden", "items": [(kind, text)]}, or
        # None when the page has none.
        self.banner = None
        self._row = None
        self._row_divs = 0
        self._text = None     # [what, text] being collected
        self._select = None
        self._in_tab = False
        self._in_only_there = False

    def _start_text(self, what):
        self._text = [what, ""]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        self.tags.add(tag)
        for name, value in attrs:
            # Only links to a place of the page itself stay inside it.
            if name in ("src", "action", "formaction", "srcset", "poster") or \
                    name.startswith("on") or (name == "href" and not value.startswith("#")):
                self.outside.append((tag, name, value))
        if tag == "section":
            self._in_only_there = "only-there-items" in classes
            self._in_tab = "tab" in classes
            if self._in_tab:
                self.tabs.append((a.get("data-key"), []))
                self.panel_ids.append(a.get("id"))
        elif tag == "div" and self._row is not None:
            self._row_divs += 1
        elif tag == "div" and "item" in classes:
            self._row = {"id": a.get("data-id"), "class": classes, "label": None,
                         "label_for": None, "key": None, "controls": [], "outputs": {},
                         "diff": None}
            self._row_divs = 0
        elif tag == "h2" and self._in_tab:
            self._start_text("heading")
        elif tag == "label" and self._row is not None:
            self._row["label_for"] = a.get("for")
            self._start_text("label")
        elif tag == "span" and self._row is not None and "label" in classes:
            self._start_text("label")
        elif tag == "small" and self._row is not None and "key" in classes:
            self._start_text("key")
        elif tag == "p" and self._row is not None and "diff" in classes:
            self._start_text("diff")
        elif tag == "output" and self._row is not None:
            self._start_text(("output", a.get("for")))
        elif tag == "select" and a.get("id") == "scheme":
            self._select = {"kind": "scheme", "options": []}
        elif tag == "select" and self._row is not None:
            self._select = {"kind": "select", "id": a.get("id"), "key": a.get("data-key"),
                            "disabled": "disabled" in a, "options": []}
            self._row["controls"].append(self._select)
        elif tag == "option" and self._select is not None:
            self._select["options"].append({"value": a.get("value"), "selected": "selected" in a,
                                            "offered": "not-offered" not in classes, "text": ""})
            self._start_text("option")
        elif tag == "input" and self._row is not None:
            self._row["controls"].append({
                "kind": "switch" if a.get("role") == "switch" else a.get("type"),
                "id": a.get("id"), "key": a.get("data-key"), "value": a.get("value"),
                "min": a.get("min"), "max": a.get("max"), "step": a.get("step"),
                "checked": "checked" in a, "disabled": "disabled" in a})
        elif tag == "button" and self._row is not None:
            self._row["controls"].append({"kind": "button", "id": a.get("id"),
                                          "key": a.get("data-key"), "disabled": "disabled" in a})
        elif tag == "button" and a.get("id") in ("save", "reset-last", "reset-factory"):
            self.buttons[a["id"]] = ["", "disabled" in a]
            self._start_text(("button", a["id"]))
        elif tag == "a" and (a.get("href") or "").startswith("#panel-"):
            self.tab_links.append(a["href"][1:])
        elif tag == "p" and a.get("id") == "diff-summary":
            self._start_text("summary")
        elif tag == "div" and a.get("id") == "health":
            self.banner = {"role": a.get("role"), "hidden": "hidden" in a, "items": []}
        elif tag == "li" and self.banner is not None and a.get("data-kind"):
            self._start_text(("banner", a["data-kind"]))

    def handle_endtag(self, tag):
        if self._text is not None and tag in ("h2", "label", "span", "small", "p", "output",
                                              "option", "button", "li"):
            what, text = self._text
            self._text = None
            if what == "heading":
                self.headings.append(text)
            elif what == "summary":
                self.summary = text
            elif what == "option":
                self._select["options"][-1]["text"] = text
            elif isinstance(what, tuple) and what[0] == "output":
                self._row["outputs"][what[1]] = text
            elif isinstance(what, tuple) and what[0] == "button":
                self.buttons[what[1]][0] = text
            elif isinstance(what, tuple) and what[0] == "banner":
                self.banner["items"].append((what[1], text))
            else:
                self._row[what] = text
        if tag == "section":
            self._in_tab = self._in_only_there = False
        elif tag == "select" and self._select is not None:
            if self._select["kind"] == "scheme":
                self.schemes = [(o["value"], o["text"], o["selected"])
                                for o in self._select["options"]]
            self._select = None
        elif tag == "div" and self._row is not None:
            if self._row_divs > 0:
                self._row_divs -= 1
                return
            if "only-there" in self._row["class"]:
                self.only_there.append(self._row)
            elif self.tabs and not self._in_only_there:
                self.tabs[-1][1].append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._text is not None:
            self._text[1] += data


def parse_page(text):
    parser = PageParser()
    parser.feed(text)
    parser.close()
    return parser


def boot_facts(env, board):
    """The current scheme's values on a first boot of the board, as the shell's "all" says, and
    the number of user schemes its boot summary gives."""
    rc, out, _ = env.run(["shell", "--board", board, "--time", "07:30"], "all\nquit\n")
    check(rc == 0, "the shell on %s ended with %d" % (board, rc), out)
    schemes = re.search(r"schemes +(\d+) user schemes", out)
    check(schemes is not None, "the boot summary gives no scheme count", out)
    return {int(k): int(v) for k, v in re.findall(r"\((\d+),(-?\d+)\)", out)}, \
        int(schemes.group(1))


def pruned_style(env, board):
    rc, out, err = env.run(["style", "--board", board])
    check(rc == 0, "style ended with %d: %s" % (rc, err), out)
    return ET.fromstring(out.encode())


def flagged(element, name, value):
    return element.get(name) == value


def hidden(element):
    return flagged(element, "hidden", "1")


def disabled(element):
    return flagged(element, "disabled", "1") or flagged(element, "enable", "0")


def shown_items(tab):
    """The items of a tab the page shows, in document order, each with whether it is disabled:
    all but placeholders and hidden ones; an item inside a hidden or disabled item (or tab) is
    hidden or disabled too."""
    shown = []

    def walk(element, off, still):
        for child in element:
            if child.get("id") is None:
                walk(child, off, still)
                continue
            child_off, child_still = off or hidden(child), still or disabled(child)
            if not child_off and child.get("type") != "placeholder":
                shown.append((child, child_still))
            walk(child, child_off, child_still)

    walk(tab, hidden(tab), disabled(tab))
    return shown


def check_control(what, row, item, current, static):
    """The one control of an item's row holds the current value as the style describes it: a
    slider with the style's min, max and step, a drop-down of the comboitems' names, a switch
    for exactly Off/On, a button for a user action."""
    check(len(row["controls"]) == 1, what + "%d controls" % len(row["controls"]))
    control = row["controls"][0]
    check(control["key"] == str(int(item.get("id"))), what + "data-key %r" % control["key"])
    check(row["label_for"] == control["id"], what + "the label is not the control's")
    if static:
        check(control["disabled"], what + "a control of the static copy is not disabled")
    combos = [(c.get("index"), c.get("name") or c.get("index"))
              for c in item if c.get("index") is not None]
    kind = item.get("type")
    if kind == "button":
        check(control["kind"] == "button", what + "a %s, not a button" % control["kind"])
    elif combos == [("0", "Off"), ("1", "On")] and current in (0, 1):
        check(control["kind"] == "switch", what + "a %s, not a switch" % control["kind"])
        check(control["checked"] == (current == 1), what + "the switch is not %d" % current)
        check(row["outputs"].get(control["id"]) == ("On" if current else "Off"),
              what + "the switch's state %r" % row["outputs"].get(control["id"]))
    elif combos:
        check(control["kind"] == "select", what + "a %s, not a drop-down" % control["kind"])
        offered = [(o["value"], o["text"]) for o in control["options"] if o["offered"]]
        check(offered == combos, what + "options %s, comboitems %s" % (offered, combos))
        extra = [o["value"] for o in control["options"] if not o["offered"]]
        # A current value the style does not offer is shown as one option more.
        want_extra = [] if str(current) in [c for c, _ in combos] else [str(current)]
        check(extra == want_extra, what + "the options beyond the style: %s" % extra)
        selected = [o["value"] for o in control["options"] if o["selected"]]
        check(selected == [str(current)], what + "selected %s" % selected)
    elif kind == "slider":
        check(control["kind"] == "range", what + "a %s, not a slider" % control["kind"])
        check((control["min"], control["max"], control["step"]) ==
              (item.get("min"), item.get("max"), item.get("step") or "1"),
              what + "min/max/step %s/%s/%s" % (control["min"], control["max"], control["step"]))
        check(control["value"] == str(current), what + "the slider holds %r" % control["value"])
        check(row["outputs"].get(control["id"]) == str(current),
              what + "the number beside it shows %r" % row["outputs"].get(control["id"]))
    else:
        check(control["kind"] == "number" and control["value"] == str(current),
              what + "the field holds %r" % control.get("value"))


def check_page(env, page, style, values, key_names, static=True):
    """The page shows the pruned style: a panel per tab not hidden, in order, headed by the
    tab's name; a row per item shown in document order, labelled by its name, with its key's
    name and number beside it and exactly one control holding the current value; the rows of
    disabled items (or of a disabled tab) are marked."""
    tabs = [t for t in style if not hidden(t)]
    check([t for t, _ in page.tabs] == [t.get("key") for t in tabs],
          "the panels %s are not the tabs %s" % ([t for t, _ in page.tabs],
                                                 [t.get("key") for t in tabs]))
    check(page.headings == [t.get("name") or t.get("key") for t in tabs],
          "the panels' headings %s" % page.headings)
    for (key, rows), tab in zip(page.tabs, tabs):
        items = shown_items(tab)
        check([r["id"] for r in rows] == [i.get("id") for i, _ in items],
              "tab %s: the rows %s are not the items %s" % (key, [r["id"] for r in rows],
                                                           [i.get("id") for i, _ in items]))
        for row, (item, still) in zip(rows, items):
            what = "tab %s, item %s: " % (key, item.get("id"))
            ident = int(item.get("id"))
            check(row["label"] == item.get("name"), what + "label %r" % row["label"])
            want_key = "%s %s" % (key_names.get(ident, "key"), item.get("id"))
            check(row["key"] == want_key, what + "key %r, not %r" % (row["key"], want_key))
            check(("is-disabled" in row["class"]) == still,
                  what + "marked disabled: %s" % ("is-disabled" in row["class"]))
            check_control(what, row, item, values[ident], static)


def check_header(page, schemes, current, static=True):
    """The header's scheme selector offers the user schemes with the current one selected; the
    scheme buttons are there (disabled on a static copy)."""
    check(page.schemes == [(str(i), "Scheme %d" % i, i == current) for i in range(schemes)],
          "the scheme selector: %s" % page.schemes)
    want = {"save": "Save", "reset-last": "Reset to last saved", "reset-factory": "Factory reset"}
    check({k: v[0] for k, v in page.buttons.items()} == want, "the buttons %s" % page.buttons)
    check(all(v[1] == static for v in page.buttons.values()), "the buttons' disabled state")


def check_self_contained(page, text):
    check(not page.outside, "the page links out or runs something: %s" % page.outside[:3])
    for tag in ("script", "link", "img", "iframe", "object", "embed", "base", "form"):
        check(tag not in page.tags, "the page has a <%s> element" % tag)
    check("http://" not in text and "https://" not in text, "the page names a web address")


def check_pruned_absent(env, page, board):
    """What the pruning removes from the merged style is not on the page: the placeholder items
    KEY_EMPTY1 and KEY_EMPTY2, and the comboitems the sensor's ranges do not allow."""
    ids = {r["id"] for _, rows in page.tabs for r in rows}
    for name in ("KEY_EMPTY1", "KEY_EMPTY2"):
        check(item_ids(env)[name] not in ids, "the placeholder item %s is on the page" % name)
    base = ET.parse(os.path.join(board, "Style.xml")).getroot()
    with open(os.path.join(board, "sensor.model")) as f:
        ranges = {int(m.group(1)): [int(v) for v in m.group(2).split(",")]
                  for m in re.finditer(r"^range (\d+) kind=0 .*items=([-\d,]+)", f.read(), re.M)}
    removed = 0
    for _, rows in page.tabs:
        for row in rows:
            control = row["controls"][0]
            if int(row["id"]) not in ranges or control["kind"] not in ("select", "switch"):
                continue
            offered = {0, 1} if control["kind"] == "switch" else \
                {int(o["value"]) for o in control["options"] if o["offered"]}
            allowed = set(ranges[int(row["id"])])
            for item in base.iter():
                if item.get("id") == row["id"]:
                    for c in item:
                        if c.get("index") is not None and int(c.get("index")) not in allowed:
                            check(int(c.get("index")) not in offered,
                                  "item %s offers %s, which the sensor does not allow"
                                  % (row["id"], c.get("index")))
                            removed += 1
    check(removed >= 3, "the test saw only %d pruned comboitems" % removed)


def banner_kinds(page):
    """The fallbacks a page's banner names, by kind, in order; [] when it has none or it is
    hidden. A banner that shows is an alert and names something."""
    if page.banner is None or page.banner["hidden"]:
        check(page.banner is None or not page.banner["items"],
              "a hidden banner names fallbacks: %s" % page.banner)
        return []
    check(page.banner["role"] == "alert" and page.banner["items"] and
          all(text.strip() for _, text in page.banner["items"]),
          "the banner is no alert naming its fallbacks: %s" % page.banner)
    return [kind for kind, _ in page.banner["items"]]


def check_static_page(env, text, board):
    """The whole check of a board's static page: the pruned style with the boot's values,
    the header, nothing pruned, self-contained, no banner of fallbacks (a fresh boot)."""
    page = parse_page(text)
    check(page.banner is None, "a fresh boot's static page has a banner: %s" % page.banner)
    values, schemes = boot_facts(env, board)
    check_page(env, page, pruned_style(env, board), values, key_names(env))
    check_header(page, schemes, 0)
    check_self_contained(page, text)
    check(page.tab_links == page.panel_ids and len(set(page.panel_ids)) == len(page.tabs),
          "the tab strip leads to %s, the panels are %s" % (page.tab_links, page.panel_ids))
    return page
