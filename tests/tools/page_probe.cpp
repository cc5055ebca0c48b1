// page_probe: shows one wizard page of the installer with a fixed
// configuration, for the layout tests and the screenshots.
//
//   page_probe PAGE STYLE [OPTION...]
//
// PAGE: language, greeting, license, license-rtf, readme, destination,
// startmenu, progress, summary, mustuninstall, supportoffer. STYLE: the
// page's layout style (0-3; other values lay out as 2).
// Options: images (button pictures), background (the gradient window behind
// the page), boxes=RODL (summary boxes shown: run, open 1, open 2, log, each
// 0 or 1), frame=N (pictureFrame), nocancel (ProductFlags bit 21), uninstall
// (the progress page of an uninstallation), report (print the page's
// layout, then close it).
//
// report prints, once the page is open, in dialog units of the page:
//   page|<client width>|<client height>|<caption>
//   control|<id>|<class>|<x>|<y>|<width>|<height>|<visible>|<enabled>|<style>|<extended style>|<text>
//   pixels|<client width>|<client height>|<logical pixels per inch>
//   list|<id>|<item height>|<font height>   (pixels) for a list box
//   link|<id>|<1 when it holds a link, else 0>|<the link's own address>
//   clipped|<id>           for a text that does not fit its control
//   picture|<id>|filled    (or "gaps") for a side picture or header band that
//                          paints its whole control
// Every page prints "result=<forward 1 or 0>" when it ends; the summary also
// "choices=<open1><run><log><open2>".
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/string.h"
#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/state/run_state.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/page_layout.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

// Number of texts per language. It must stay above the largest number in the table below, now 105,
// because set_texts indexes with those numbers unchecked.
constexpr uint32_t kTextCount = 120;

// Fills the shared settings with two languages whose texts lie interleaved: text n of language l
// is at n * 2 + l. Text 48 gives "&Next >" at 96 and "&Weiter >" at 97.
void set_texts(InstallationSettings& s) {
  s.languageCount = 2;
  s.textCount = kTextCount;
  s.languageNames = {String(L"English"), String(L"Deutsch")};
  // Creates all 240 entries as empty strings first, so a text number missing from the table is an
  // empty text and not an index past the end.
  s.texts.assign(size_t(kTextCount) * 2, String());
  const struct {
    int n;
    const wchar_t* english;
    const wchar_t* german;
  } texts[] = {
      {0, L"Cavalon Demo Setup", nullptr},
      {1, L"Welcome to the installation of Cavalon Demo.\r\n\r\nIt is recommended that you close all other "
          L"programs before continuing.",
       L"Willkommen bei der Installation von Cavalon Demo."},
      {9, L"The installed version of Cavalon Demo must be uninstalled before this version can be installed.", nullptr},
      {11, L"Setup will install Cavalon Demo in the following folder. To choose a different folder, click Browse.",
       nullptr},
      {21, L"Cavalon Demo Setup", nullptr},
      {24, L"Destination Folder", L"Zielordner"},
      {39, L"Please wait while Cavalon Demo is being installed.", nullptr},
      {42, L"Cavalon Demo has been installed successfully.", nullptr},
      {43, L"Installation Complete", nullptr},
      {44, L"Licence Agreement", nullptr},
      {45, L"I &Agree", nullptr},
      {46, L"Cancel", nullptr},
      {47, L"Please read the following licence agreement. You must accept it to install Cavalon Demo.", nullptr},
      {48, L"&Next >", L"&Weiter >"},
      {49, L"Cancel", L"Abbrechen"},
      {50, L"Read Me", nullptr},
      {51, L"Please read the following information.", nullptr},
      {52, L"B&rowse...", nullptr},
      {54, L"Installing Cavalon Demo", nullptr},
      {55, L"Cavalon Demo Uninstall", nullptr},
      {65, L"Cavalon Demo Setup", nullptr},
      {71, L"Please wait while Cavalon Demo is being removed.", nullptr},
      {82, L"Please choose the language of the installation.", L"Bitte w\u00e4hlen Sie die Sprache der Installation."},
      {83, L"Show the documentation", nullptr},
      {84, L"Start Cavalon Demo", nullptr},
      {85, L"Show the installation log", nullptr},
      {87, L"Show the release notes", nullptr},
      {88, L"Choose the Start menu folder for the shortcuts of Cavalon Demo.", nullptr},
      {89, L"Start Menu Folder", nullptr},
      {90, L"&Install", nullptr},
      {92, L"Space required:", nullptr},
      {93, L"Space available:", nullptr},
      {94, L"Language", L"Sprache"},
      {95, L"OK", nullptr},
      {103, L"Welcome", nullptr},
      {104, L"Uninstall", nullptr},
      {105, L"Visit <a>the Cavalon Demo website</a>", nullptr},
  };
  for (const auto& t : texts) {
    s.texts[size_t(t.n) * 2] = String(t.english);
    // Without a German text the English one fills both places, so a listed number is never empty
    // in the second language.
    s.texts[size_t(t.n) * 2 + 1] = String(t.german ? t.german : t.english);
  }
}

// Plain text of the license page, and also what the readme page shows.
constexpr char kLicence[] =
    "Cavalon Demo Licence\r\n\r\n1. You may install this demo product on any number of computers.\r\n"
    "2. The demo product comes without any warranty.\r\n3. Be kind to the people who use it.\r\n";
constexpr char kRtfLicence[] =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20{\\b Cavalon Demo Licence}\\par\\par "
    "1. You may install this demo product on any number of computers.\\par "
    "2. The demo product comes without any warranty.\\par "
    "3. See https://example.invalid/licence for the full text.\\par}";

// --- the report ---

struct Report {
  // Set by the "report" option. The state is global because a timer callback gets no pointer of
  // its own; run() and on_report_timer share it.
  bool on = false;
  // Counts only the timer rounds in which a visible page was found, so a page that is slow to open
  // still gets its full waiting time.
  int ticks = 0;
  bool done = false;
} report;

// Takes at most 1023 characters; a longer text is cut there, both in the report and when text_fits
// measures it.
std::wstring text_of(HWND window) {
  wchar_t text[1024];
  const int n = GetWindowTextW(window, text, 1024);
  return std::wstring(text, n > 0 ? n : 0);
}
std::wstring class_of(HWND window) {
  wchar_t name[64];
  const int n = GetClassNameW(window, name, 64);
  return std::wstring(name, n > 0 ? n : 0);
}
void print(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
}
// Keeps a record on one output line by writing line breaks as the two characters \r or \n.
// Backslashes and bars pass unchanged.
std::wstring escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else out += c;
  }
  return out;
}

// Eight digits with leading zeros. The cast keeps a style with the top bit set from being
// formatted as a negative number.
std::wstring hex(LONG value) {
  wchar_t text[16];
  swprintf(text, 16, L"%08lX", static_cast<unsigned long>(value));
  return text;
}

// Pixels to dialog units of `page`, rounded as the dialog manager rounds the
// other way.
struct Units {
  // Pixels for 4 horizontal and for 8 vertical dialog units. MulDiv rounds to the nearest: with x
  // = 6, 75 pixels are 50 units; with y = 13, 26 pixels are 16.
  int x = 4, y = 8;
  int du_x(int pixels) const { return MulDiv(pixels, 4, x); }
  int du_y(int pixels) const { return MulDiv(pixels, 8, y); }
};
Units units_of(HWND page) {
  // Mapping exactly 4 by 8 units returns the base units of the page's own font without rounding,
  // so right and bottom can serve directly as the divisors in Units.
  RECT r = {0, 0, 4, 8};
  MapDialogRect(page, &r);
  return Units{int(r.right), int(r.bottom)};
}

// Whether the text of a static text, button or check box fits its control.
bool text_fits(HWND control) {
  const std::wstring name = class_of(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const std::wstring text = text_of(control);
  // Nothing can be cut off in an empty or hidden control, so it counts as fitting and gets no
  // "clipped" line.
  if (text.empty() || !IsWindowVisible(control)) return true;
  const bool is_static = _wcsicmp(name.c_str(), L"Static") == 0;
  const bool is_button = _wcsicmp(name.c_str(), L"Button") == 0;
  if (!is_static && !is_button) return true;
  // Only plain left-aligned statics are measured. Centred, right-aligned, picture and owner-drawn
  // ones are reported as fitting without a look.
  if (is_static && (style & SS_TYPEMASK) != SS_LEFT) return true;
  RECT client;
  GetClientRect(control, &client);
  const HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  // The client width is the wrapping width. DrawTextW then makes the height grow with the lines
  // and widens the rectangle only for a word longer than a line, which is why both edges are
  // compared afterwards.
  RECT need = {0, 0, client.right, 0};
  // An ampersand takes no room unless the static has SS_NOPREFIX, so the measurement has to treat
  // it as the control does.
  const UINT prefix = (is_static && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
  bool fits = true;
  if (is_static) {
    DrawTextW(dc, text.c_str(), int(text.size()), &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | prefix);
    fits = need.bottom <= client.bottom && need.right <= client.right;
  } else {
    need.right = 0;
    DrawTextW(dc, text.c_str(), int(text.size()), &need, DT_CALCRECT | DT_SINGLELINE);
    const LONG type = style & BS_TYPEMASK;
    // Room a push button needs beside its label: both edges and 4 pixels. With an edge of 2 that
    // is 8, so a 60 pixel label needs a client width of 68.
    int extra = 2 * GetSystemMetrics(SM_CXEDGE) + 4;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
      extra = GetSystemMetrics(SM_CXMENUCHECK) + 4;
    } else {
      BUTTON_IMAGELIST images = {};
      int w = 0, h = 0;
      // A button picture stands beside the label and takes width from it. A 16 pixel image with
      // margins of 2 and 2 raises an allowance of 8 to 28. Buttons without an image list keep the
      // plain allowance.
      if (SendMessageW(control, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images)) && images.himl &&
          ImageList_GetIconSize(images.himl, &w, &h))
        extra += w + images.margin.left + images.margin.right;
    }
    fits = need.right + extra <= client.right && need.bottom <= client.bottom;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return fits;
}

// Paints the picture control into a bitmap of its size and looks at the
// corners and the middle: all of them must be painted.
bool picture_fills(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  const int w = client.right, h = client.bottom;
  // A control without area counts as not filled, and no bitmap is made for it.
  if (w <= 0 || h <= 0) return false;
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, not from the new memory DC: that one still holds its initial
  // monochrome bitmap and would yield a bitmap without colours.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  // A test point that still has this colour after painting was left out by the control. A test
  // picture must therefore not use pure magenta at those points.
  const COLORREF marker = RGB(255, 0, 255);
  const HBRUSH brush = CreateSolidBrush(marker);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  // Lets the control draw into the bitmap instead of the screen, so windows lying over the page do
  // not change the result.
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  bool filled = true;
  // The last pixels are w - 1 and h - 1: a 200 by 40 control is tested at x 0 and 199, y 0 and 39,
  // and at (100, 20).
  for (const POINT p : {POINT{0, 0}, POINT{w - 1, 0}, POINT{0, h - 1}, POINT{w - 1, h - 1}, POINT{w / 2, h / 2}})
    if (GetPixel(dc, p.x, p.y) == marker) filled = false;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return filled;
}

// Writes the page line, then one pass over the direct children, then the clipped and picture
// lines. print and printf share the stdout buffer, so their lines keep this order.
void print_report(HWND page) {
  const Units units = units_of(page);
  RECT client;
  GetClientRect(page, &client);
  print(L"page|" + std::to_wstring(units.du_x(client.right)) + L"|" + std::to_wstring(units.du_y(client.bottom)) +
        L"|" + escaped(text_of(page)) + L"\n");
  const HDC dc = GetDC(page);
  std::printf("pixels|%ld|%ld|%d\n", long(client.right), long(client.bottom), GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(page, dc);
  std::vector<int> clipped, pictures;
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    // The rectangle is passed as two points, which turns screen coordinates into client
    // coordinates of the page, the origin the dialog units count from.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    const int id = GetDlgCtrlID(child);
    // Position and size are rounded separately, so x plus width can differ by one from the rounded
    // right edge. The text comes last, so that a bar inside it does not shift the other fields.
    print(L"control|" + std::to_wstring(id) + L"|" + class_of(child) + L"|" + std::to_wstring(units.du_x(r.left)) +
          L"|" + std::to_wstring(units.du_y(r.top)) + L"|" + std::to_wstring(units.du_x(r.right - r.left)) + L"|" +
          std::to_wstring(units.du_y(r.bottom - r.top)) + L"|" + (IsWindowVisible(child) ? L"1" : L"0") + L"|" +
          (IsWindowEnabled(child) ? L"1" : L"0") + L"|" + hex(GetWindowLongW(child, GWL_STYLE)) + L"|" +
          hex(GetWindowLongW(child, GWL_EXSTYLE)) + L"|" + escaped(text_of(child)) + L"\n");
    if (!text_fits(child)) clipped.push_back(id);
    if (id == kSidePictureControl || id == kHeaderBandControl) pictures.push_back(id);
    if (_wcsicmp(class_of(child).c_str(), L"SysLink") == 0) {
      LITEM item = {};
      item.mask = LIF_ITEMINDEX | LIF_URL;
      item.iLink = 0;
      // Asks for the first link only. The call fails when the control holds none; a 1 with nothing
      // after it means a link without an address of its own.
      const bool found = SendMessageW(child, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) != 0;
      print(L"link|" + std::to_wstring(id) + L"|" + (found ? L"1|" + std::wstring(item.szUrl) : L"0|") + L"\n");
    }
    if (_wcsicmp(class_of(child).c_str(), L"ListBox") == 0) {
      const HDC list_dc = GetDC(child);
      // Measures the font of the page, not one asked from the list box, so the line sets the item
      // height against the page's text height.
      const HGDIOBJ old = SelectObject(list_dc, reinterpret_cast<HGDIOBJ>(SendMessageW(page, WM_GETFONT, 0, 0)));
      TEXTMETRICW metrics = {};
      GetTextMetricsW(list_dc, &metrics);
      SelectObject(list_dc, old);
      ReleaseDC(child, list_dc);
      std::printf("list|%d|%d|%ld\n", id, int(SendMessageW(child, LB_GETITEMHEIGHT, 0, 0)), long(metrics.tmHeight));
    }
  }
  for (int id : clipped) std::printf("clipped|%d\n", id);
  for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    if (id == kSidePictureControl || id == kHeaderBandControl)
      std::printf("picture|%d|%s\n", id, picture_fills(child) ? "filled" : "gaps");
  }
  std::fflush(stdout);
}

// "#32770" is the window class of system dialogs. Returning FALSE ends the enumeration at the
// first visible one; the caller's handle stays null when there is none.
BOOL CALLBACK find_page(HWND window, LPARAM found) {
  if (class_of(window) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK on_report_timer(HWND, UINT, UINT_PTR, DWORD) {
  if (!report.on || report.done) return;
  HWND page = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), find_page, reinterpret_cast<LPARAM>(&page));
  // A few rounds after it appears: the page's posted focus request and the
  // rich-edit's delayed focus have run by then.
  if (!page || ++report.ticks < 8) return;
  // Set before the report and the close, since the timer goes on firing while the page shuts down;
  // a second round would print again. It also ends the loop of the progress page.
  report.done = true;
  print_report(page);
  // Posted, not sent, so the page closes from its own message loop after this callback has
  // returned.
  PostMessageW(page, WM_CLOSE, 0, 0);
}

// 48 * 1,048,576 = 50,331,648, whatever folder is asked about, so the figure on the page does not
// depend on the machine.
uint64_t demo_required_space(const wchar_t*) { return 48u << 20; }

// Fills the shared settings, applies the options, starts the report timer and only then shows the
// page, because the page calls return after the page has ended.
int run(int argc, wchar_t** argv) {
  if (argc < 3) return 3;
  RunSettings& run = run_settings();
  InstallationSettings& s = mutable_installation_settings();
  run.instance = GetModuleHandleW(nullptr);
  run.smallIcon = static_cast<HICON>(LoadImageW(run.instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
  run.largeIcon = static_cast<HICON>(LoadImageW(run.instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  const std::wstring page = argv[1];
  const uint32_t style = uint32_t(wcstoul(argv[2], nullptr, 10));
  // Every page gets the style, so the page named on the command line need not be mapped to its own
  // entry.
  for (uint32_t& each : s.pageStyles) each = style;
  set_texts(s);
  // Assigned as a whole, so it must come before the option loop, where "nocancel" adds its bit.
  // The casts are needed because both shifts go beyond 32 bits.
  s.ProductFlags = (uint64_t(1) << 52) | (uint64_t(1) << 34);
  s.greetingLink = String("https://example.invalid/cavalon-demo");
  s.pictureFrame = 0;
  setWizardCaption(String(L"Cavalon Demo 2.0"));
  bool background = false, uninstallation = false;
  bool shown[4] = {true, true, true, true};
  // Options may come in any order, and unknown words are passed over without an error.
  for (int i = 3; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"images") s.ProductFlags2 |= 0x400;
    if (arg == L"report") report.on = true;
    if (arg == L"background") background = true;
    if (arg == L"nocancel") s.ProductFlags |= uint64_t(1) << 21;
    if (arg == L"uninstall") uninstallation = true;
    if (arg.rfind(L"frame=", 0) == 0) s.pictureFrame = uint8_t(_wtoi(arg.c_str() + 6));
    // Six characters of "boxes=" and four digits make 10; with another length all boxes stay
    // shown. "boxes=1011" hides only the first open box.
    if (arg.rfind(L"boxes=", 0) == 0 && arg.size() == 10)
      for (int b = 0; b < 4; ++b) shown[b] = arg[6 + size_t(b)] == L'1';
  }
  if (background) {
    s.taskbarText = L"Cavalon Demo Setup";
    s.titleFont = "Arial";
    s.titleSize = 1.6;
    s.titleColor = RGB(255, 255, 255);
    s.titleShadow = 60;
    s.titlePosition = 1;
    s.topColor = RGB(20, 60, 150);
    s.bottomColor = RGB(0, 0, 30);
    createBackgroundWindow(run.instance, false);
  }
  // A timer without a window is delivered through the thread's queue, so whichever message loop
  // runs, a modal page's too, calls the callback. That is how the report can run while the page
  // call below blocks.
  SetTimer(nullptr, 0, 50, on_report_timer);

  bool forward = false;
  if (page == L"language") {
    forward = showLanguagePage();
  } else if (page == L"greeting") {
    forward = showGreetingPage();
  } else if (page == L"license" || page == L"license-rtf") {
    forward = showLicensePage(String(page == L"license" ? kLicence : kRtfLicence));
  } else if (page == L"readme") {
    forward = showReadmePage(String(kLicence));
  } else if (page == L"destination") {
    String folder(L"C:\\Program Files\\Cavalon Demo");
    forward = showDestinationPage(folder, demo_required_space);
    // Printed whether the page went forward or not; it is what the variable holds after the page.
    print(L"folder=" + std::wstring(folder.wide()) + L"\n");
  } else if (page == L"startmenu") {
    String folder(L"Cavalon Demo");
    forward = showStartMenuPage(folder);
    print(L"folder=" + std::wstring(folder.wide()) + L"\n");
  } else if (page == L"progress") {
    // Unlike the other pages this one returns at once, so the messages have to be pumped here.
    // Position and status text are fixed to give the page the same content each run.
    openProgressPage(uninstallation);
    SendDlgItemMessageW(wizard_windows().progressWindow, kProgressBarControl, PBM_SETPOS, 40, 0);
    SetDlgItemTextW(wizard_windows().progressWindow, kProgressStatusControl, L"C:\\Program Files\\Cavalon Demo\\demo.exe");
    // The page stays until the report closes it or the run is cancelled.
    MSG message;
    // GetMessageW blocks, but the 50 ms timer keeps waking it, so the first two conditions are
    // checked again soon after they change. forward stays false here, so this page ends with
    // "result=0".
    while (wizard_windows().progressWindow && !report.done && GetMessageW(&message, nullptr, 0, 0)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    closeProgressPage();
  } else if (page == L"summary") {
    SummaryOptions options;
    options.showRun = shown[0];
    options.showOpenFirst = shown[1];
    options.showOpenSecond = shown[2];
    options.showViewLog = shown[3];
    options.runChecked = true;
    const SummaryChoices c = showSummaryPage(options);
    forward = true;
    // The order differs from that of "boxes=": here run is second and the log third, so a summary
    // with only the log chosen prints 0010.
    std::printf("choices=%d%d%d%d\n", c.openFirst, c.run, c.viewLog, c.openSecond);
  } else if (page == L"mustuninstall") {
    forward = showMustUninstallDialog() == kMustUninstallChoice;
  } else if (page == L"supportoffer") {
    forward = showSupportOfferDialog(String(L"Cavalon Demo Uninstall"),
                                     String(L"Do you need help with Cavalon Demo? Our support team can help."),
                                     String(L"Get Support"), String(L"Uninstall")) == kSupportOfferAccept;
  } else {
    std::fprintf(stderr, "unknown page\n");
    return 3;
  }
  // Reached when no dialog was visible for eight timer rounds, also when the page ended sooner
  // than that. The result line still follows and the exit code stays 0.
  if (report.on && !report.done) std::printf("error=no page was shown (%lu)\n", GetLastError());
  std::printf("result=%d\n", forward ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace cavalon

// The exit code is 3 for too few arguments or an unknown page and otherwise 0, so a test has to
// read the outcome of a page from the output.
int wmain(int argc, wchar_t** argv) { return cavalon::run(argc, argv); }
