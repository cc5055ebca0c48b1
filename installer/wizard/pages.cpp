#include "installer/wizard/pages.h"

#include <windows.h>

#include <vector>

#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"

namespace cavalon {

bool showLanguagePage() { return true; }
bool showGreetingPage() { return true; }
bool showLicensePage(const String&) { return true; }
bool showReadmePage(const String&) { return true; }
bool showDestinationPage(String&) { return true; }
bool showStartMenuPage(String&) { return true; }
void openProgressPage() {}
void closeProgressPage() {}

namespace {

constexpr int kTextControl = 1009;

// Builds a dialog template in memory: 269 x 61 dialog units, a text and two
// buttons, in the family's font.
class DialogTemplate {
 public:
  DialogTemplate() {
    DLGTEMPLATE head = {};
    head.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    head.cdit = 3;
    head.cx = 269;
    head.cy = 61;
    put(&head, sizeof head);
    word(0);  // no menu
    word(0);  // default class
    text(L"");
    word(8);
    text(L"MS Shell Dlg");
    item(kTextControl, 0x0082 /* static */, SS_LEFT, 7, 7, 255, 26);
    item(kMustUninstallChoice, 0x0080 /* button */, BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 40, 55, 14);
    item(kMustUninstallCancel, 0x0080, BS_PUSHBUTTON | WS_TABSTOP, 207, 40, 55, 14);
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void put(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void word(WORD w) { put(&w, sizeof w); }
  void text(const wchar_t* s) { put(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
  void align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  void item(WORD id, WORD window_class, DWORD style, short x, short y, short cx, short cy) {
    align();
    DLGITEMTEMPLATE entry = {};
    entry.style = style | WS_CHILD | WS_VISIBLE;
    entry.x = x;
    entry.y = y;
    entry.cx = cx;
    entry.cy = cy;
    entry.id = id;
    put(&entry, sizeof entry);
    word(0xFFFF);
    word(window_class);
    text(L"");
    word(0);  // no creation data
  }
  std::vector<unsigned char> bytes_;
};

INT_PTR CALLBACK must_uninstall_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(dialog, configText(21).wide());
      SetDlgItemTextW(dialog, kTextControl, configText(9).wide());
      SetDlgItemTextW(dialog, kMustUninstallChoice, configText(104).wide());
      SetDlgItemTextW(dialog, kMustUninstallCancel, configText(49).wide());
      centreOnBackground(dialog);
      SetForegroundWindow(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == kMustUninstallChoice || LOWORD(wparam) == kMustUninstallCancel) {
        EndDialog(dialog, LOWORD(wparam));
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, kMustUninstallCancel);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, kMustUninstallCancel);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int showMustUninstallDialog() {
  static const DialogTemplate kTemplate;
  const INT_PTR result = DialogBoxIndirectParamW(run_settings().instance, kTemplate.get(),
                                                 wizard_windows().backgroundWindow, must_uninstall_procedure, 0);
  return result == kMustUninstallChoice ? kMustUninstallChoice : kMustUninstallCancel;
}

}  // namespace cavalon
