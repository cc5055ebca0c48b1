#!/usr/bin/env python3
"""Writes the dialog templates of the wizard pages as a resource script.

Every page exists in four layouts; the template name is the page name plus a
suffix for the layout:

  style 0  NAME + "Dlg2"  plain: content across the full width
  style 1  NAME + "Dlg"   side picture (1021) left, content right
  style 2  NAME + "Dlg3"  header band (1032, title 1034, subtitle 1035) on top
  style 3  NAME + "Dlg4"  full-height side picture and a white panel (1042)

The layouts share one frame per style (pictures, etched line 66, buttons 1001
and 1003); each page adds its content controls into the frame's content area.
The templates carry no words apart from fixed button captions: the program
puts the configured texts in at run time.

Control order is tab order and Z order: texts and controls in reading order,
then the buttons, then the pictures, which lie at the bottom so that the
texts drawn over them stay on top.

Usage: make_dialogs.py OUTPUT.rc
"""
import sys

FONT = 'FONT 10, "MS Shell Dlg", 0, 0, 0x1'
PAGE_STYLE = "DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU"
FULL = (280, 202)
BUTTON_W, BUTTON_H = 78, 13
FORWARD_X, CANCEL_X = 116, 198

TEXT = 1009
OVER_PICTURE = "WS_EX_TRANSPARENT"

# The header band's texts are drawn transparently over its picture
# (WS_EX_TRANSPARENT also has them painted after what lies below them). The
# white panel of style 3 clips the controls above it out of its painting, and
# the texts over it paint their own white background, so no order of
# painting can hide one under the other.


class Dialog:
    def __init__(self, name, size, style):
        self.name, self.size, self.style = name, size, style
        self.lines = []

    def control(self, text, ident, klass, styles, x, y, w, h, ex=None):
        line = f'  CONTROL "{text}", {ident}, "{klass}", {styles}, {x}, {y}, {w}, {h}'
        if ex:
            line += f", {ex}"
        self.lines.append(line)

    def text(self, ident, x, y, w, h, extra=""):
        self.control("", ident, "Static", "SS_LEFT | SS_NOPREFIX | WS_GROUP" + extra, x, y, w, h)

    def render(self):
        w, h = self.size
        head = [f"{self.name} DIALOGEX 0, 0, {w}, {h}", f"STYLE {PAGE_STYLE}", FONT, "BEGIN"]
        return "\n".join(head + self.lines + ["END", ""])


class Frame:
    """Where a style puts its pictures, line and buttons, and the content area."""

    def __init__(self, style, size):
        self.style, self.size = style, size
        w, h = size
        self.line_y = h - 25
        self.button_y = h - 17
        if style == 0:
            self.x, self.top, self.w = 12, 10, w - 24
        elif style == 2:
            self.x, self.top, self.w = 20, 44, w - 32
        else:
            self.x, self.top, self.w = 98, 10, w - 105
        self.bottom = self.line_y - 5

    def header(self, d):
        """The band's texts come first so that they lie above the band."""
        if self.style == 2:
            w = self.size[0]
            d.control("", 1034, "Static", "SS_LEFT | SS_NOPREFIX", 10, 6, w - 30, 10, OVER_PICTURE)
            d.control("", 1035, "Static", "SS_LEFT | SS_NOPREFIX", 18, 17, w - 38, 18, OVER_PICTURE)

    def buttons(self, d, forward=True, cancel=True, forward_x=FORWARD_X, cancel_x=CANCEL_X):
        shift = self.size[0] - FULL[0]  # the smaller templates keep the buttons at the right
        if forward:
            d.control("OK", 1001, "Button", "BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP",
                      forward_x + shift, self.button_y, BUTTON_W, BUTTON_H)
        if cancel:
            d.control("Cancel", 1003, "Button", "BS_PUSHBUTTON | WS_TABSTOP" + ("" if forward else " | WS_GROUP"),
                      cancel_x + shift, self.button_y, BUTTON_W, BUTTON_H)

    def pictures(self, d):
        w, h = self.size
        line_x = 90 if self.style == 3 else 0
        d.control("", 66, "Static", "SS_ETCHEDHORZ", line_x, self.line_y, w - line_x, 1)
        if self.style == 1:
            d.control("", 1021, "Static", "SS_OWNERDRAW | WS_CLIPSIBLINGS", 0, 0, 90, self.line_y)
        elif self.style == 3:
            d.control("", 1021, "Static", "SS_OWNERDRAW | WS_CLIPSIBLINGS", 0, 0, 90, h)
            d.control("", 1042, "Static", "SS_WHITERECT | WS_CLIPSIBLINGS", 90, 0, w - 90, self.line_y)
        elif self.style == 2:
            d.control("", 1032, "Static", "SS_OWNERDRAW", 0, 0, w, 36)


# --- the pages' content, placed into a frame's content area ---

def language(d, f):
    d.text(TEXT, f.x, f.top, f.w, 24)
    d.control("", 1017, "ListBox",
              "LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP",
              f.x, f.top + 30, f.w, f.bottom - f.top - 30)


def greeting(d, f):
    link_h = 20
    d.text(TEXT, f.x, f.top, f.w, f.bottom - f.top - link_h - 6)
    d.control("", 1040, "SysLink", "WS_TABSTOP", f.x, f.bottom - link_h, f.w, link_h)


def text_view(scroll):
    def page(d, f):
        d.text(TEXT, f.x, f.top, f.w, 24)
        d.control("", 1005, "Edit",
                  "ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP" + (" | WS_VSCROLL" if scroll else ""),
                  f.x, f.top + 28, f.w, f.bottom - f.top - 28)
    return page


def folder_choice(with_space_lines):
    def page(d, f):
        d.text(TEXT, f.x, f.top, f.w, 40)
        browse_w = 66
        d.control("", 1015, "Edit", "ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP",
                  f.x, f.top + 48, f.w - browse_w - 4, 14)
        d.control("Browse", 1013, "Button", "BS_PUSHBUTTON | WS_TABSTOP",
                  f.x + f.w - browse_w, f.top + 48, browse_w, 14)
        if with_space_lines:
            d.text(1036, f.x, f.bottom - 24, f.w, 10)
            d.text(1037, f.x, f.bottom - 12, f.w, 10)
    return page


def progress(d, f):
    small = f.size != FULL
    d.text(TEXT, f.x, f.top, f.w, 16 if small else 30)
    bar_y = f.top + (20 if small else 40)
    d.control("", 1007, "msctls_progress32", "WS_BORDER", f.x, bar_y, f.w, 11)
    d.text(1011, f.x, bar_y + 15, f.w, 16 if small else 30)


def summary(d, f):
    # The text ends above the first check box of its style (placed at run time).
    d.text(TEXT, f.x, f.top if f.style != 0 else 8, f.w, {0: 22, 1: 38, 2: 30, 3: 38}[f.style])
    for ident in (1025, 1023, 1029, 1027):
        d.control("", ident, "Button", "BS_AUTOCHECKBOX | WS_TABSTOP", f.x, f.top + 40, f.w, 9)


# page name, content, sizes that differ from the full size, has forward, has Cancel
PAGES = [
    ("Language", language, {}, True, True),
    ("Greeting", greeting, {2: (280, 152)}, True, True),
    ("License", text_view(True), {}, True, True),
    ("Readme", text_view(True), {}, True, True),
    ("ChooseDir", folder_choice(True), {}, True, True),
    ("StartMenu", folder_choice(False), {}, True, True),
    ("Progress", progress, {0: (235, 97), 2: (255, 123)}, False, True),
    ("Summary", summary, {0: (280, 114)}, True, False),
]
SUFFIX = {0: "Dlg2", 1: "Dlg", 2: "Dlg3", 3: "Dlg4"}


def page_dialog(name, content, sizes, forward, cancel, style):
    size = sizes.get(style, FULL)
    d = Dialog(name + SUFFIX[style], size, style)
    f = Frame(style, size)
    f.header(d)
    content(d, f)
    # With a single button, it stands where Cancel stands on the other pages.
    f.buttons(d, forward, cancel, forward_x=FORWARD_X if cancel else CANCEL_X)
    f.pictures(d)
    return d


def small_dialog(name, forward_caption, cancel_caption):
    """The dialogs of the family with a single layout: a text and two buttons."""
    d = Dialog(name, (269, 61), None)
    d.text(TEXT, 7, 7, 255, 26)
    d.control(forward_caption, 1001, "Button", "BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP", 105, 41, BUTTON_W, BUTTON_H)
    d.control(cancel_caption, 1003, "Button", "BS_PUSHBUTTON | WS_TABSTOP", 186, 41, BUTTON_W, BUTTON_H)
    return d


def main(path):
    out = ["// Generated by resources/art/make_dialogs.py: the wizard pages' dialog templates.", ""]
    for name, content, sizes, forward, cancel in PAGES:
        for style in (0, 1, 2, 3):
            if name == "Greeting" and style == 0:
                continue  # style 0 greets with a message box
            out.append(page_dialog(name, content, sizes, forward, cancel, style).render())
    out.append(small_dialog("MustUninstall", "Uninstall", "Cancel").render())
    out.append(small_dialog("SupportOffer", "Get Support", "Uninstall").render())
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
