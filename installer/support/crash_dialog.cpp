/*
 * Shows the crash report dialog from a template assembled in memory and returns what the user
 * chose. The caller's stack holds one state object; its address travels through the dialog's start
 * parameter into the window, and the dialog procedure writes the choice into it. The dialog is
 * modal, so the state outlives the messages that use it. The report is kept in two forms, UTF-16
 * for display and the original bytes for the clipboard.
 */
#include "installer/support/crash_dialog.h"

#include <cstring>
#include <vector>

namespace cavalon {
namespace {

constexpr wchar_t kTitle[] = L"Illegal Operation";
constexpr wchar_t kApology[] =
    L"We apologize for the inconvenience, but the program has performed an illegal operation and must close.  "
    L"Please report this problem to %ls by clicking the \"Inform Us\" button below.";

// A dialog template in memory: the header, then one item after another,
// each on a DWORD boundary.
class DialogTemplate {
 public:
  // The order of these parts is fixed by the template format: header, menu, class, title, then
  // point size and face name, which DS_SETFONT makes mandatory. The item count starts at zero and
  // grows with each item() call.
  DialogTemplate(const wchar_t* title, short width, short height) {
    DLGTEMPLATE header = {};
    header.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header.dwExtendedStyle = WS_EX_TOPMOST;
    header.cx = width;
    header.cy = height;
    add(&header, sizeof header);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard class
    text(title);
    words_.push_back(8);  // point size, with the face name below
    text(L"MS Shell Dlg");
  }

  // `kind`: 0x80 button, 0x81 edit, 0x82 static.
  void item(WORD kind, int id, DWORD style, short x, short y, short cx, short cy, const wchar_t* caption = L"") {
    // Counted in 16-bit words, an even size is a DWORD boundary. With this file's title the parts
    // before the first item take 9 + 2 + 18 + 1 + 13 = 43 words, so one word of padding follows.
    if (words_.size() % 2) words_.push_back(0);
    DLGITEMTEMPLATE item = {};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = WORD(id);
    add(&item, sizeof item);
    // Announces that the class is given as a number rather than by name.
    words_.push_back(0xFFFF);
    words_.push_back(kind);
    text(caption);
    words_.push_back(0);  // no creation data
    // The header is found anew through data(), as the appends above may have moved the buffer.
    ++reinterpret_cast<DLGTEMPLATE*>(words_.data())->cdit;
  }

  // Valid until the next item() call or the end of this object.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  // The size must be a multiple of two bytes; an odd one would lose room for its last byte.
  void add(const void* data, size_t size) {
    const size_t at = words_.size();
    words_.resize(at + size / sizeof(WORD));
    std::memcpy(words_.data() + at, data, size);
  }
  void text(const wchar_t* s) {
    for (; *s; ++s) words_.push_back(WORD(*s));
    words_.push_back(0);
  }
  std::vector<WORD> words_;
};

struct DialogState {
  // Borrowed from the caller, not copied.
  const String* report;  // 8-bit
  String reportWide;
  String apology;
  bool canSend;
  CrashDialogChoice choice;
};

String item_text(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthW(item);
  String text;
  text.set_wide_length(length);
  const int got = GetWindowTextW(item, text.wide_data(), length + 1);
  // The length asked for beforehand may be larger than the text really copied, so the string is
  // cut to the latter, and to empty on failure.
  text.set_wide_length(got > 0 ? got : 0);
  return text;
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetDlgItemTextW(dialog, kCrashApology, state->apology.wide());
      // Zero asks for the largest limit the control allows instead of its default.
      SendDlgItemMessageW(dialog, kCrashReportBox, EM_SETLIMITTEXT, 0, 0);
      SetDlgItemTextW(dialog, kCrashReportBox, state->reportWide.wide());
      EnableWindow(GetDlgItem(dialog, kCrashInformUs), state->canSend);
      SetFocus(GetDlgItem(dialog, state->canSend ? kCrashEmail : kCrashClose));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kCrashInformUs:
          if (!state->canSend) return TRUE;
          state->choice.send = true;
          state->choice.email = item_text(dialog, kCrashEmail);
          state->choice.email.trim_w();
          state->choice.comments = item_text(dialog, kCrashComments);
          EndDialog(dialog, 1);
          return TRUE;
        case kCrashCopy:
          (void)copy_to_clipboard(dialog, *state->report);
          return TRUE;
        case kCrashClose:
        // Esc arrives as this command.
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool copy_to_clipboard(HWND owner, const String& bytes) {
  if (!OpenClipboard(owner)) return false;
  // Also makes the owner window the clipboard's owner, which SetClipboardData relies on.
  EmptyClipboard();
  bool placed = false;
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes.length()) + 1)) {
    if (void* target = GlobalLock(memory)) {
      // The extra byte is the terminating zero that CF_TEXT requires.
      std::memcpy(target, bytes.bytes(), size_t(bytes.length()) + 1);
      GlobalUnlock(memory);
      placed = SetClipboardData(CF_TEXT, memory) != nullptr;
    }
    if (!placed) GlobalFree(memory);  // the clipboard owns it only once placed
  }
  CloseClipboard();
  return placed;
}

CrashDialogChoice show_crash_dialog(const String& report, const String& support_name, bool can_send) {
  DialogState state{&report, String(), String::format(kApology, support_name.wide()), can_send, {}};
  to_utf16(report.bytes(), report.length(), state.reportWide);

  // Sizes are in dialog units: a margin of 7 on both sides of 326 makes 340. Items are reached by
  // Tab in the order they are added.
  DialogTemplate dialog(kTitle, 340, 282);
  dialog.item(0x82, kCrashApology, SS_LEFT, 7, 7, 326, 26);
  dialog.item(
      0x81, kCrashReportBox,
      ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP,
      7, 36, 326, 140);
  dialog.item(0x82, kCrashEmailLabel, SS_LEFT, 7, 182, 326, 9, L"Your e-mail address (optional):");
  dialog.item(0x81, kCrashEmail, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 192, 326, 13);
  dialog.item(0x82, kCrashCommentsLabel, SS_LEFT, 7, 210, 326, 9, L"Comments (optional):");
  dialog.item(0x81, kCrashComments, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
              7, 220, 326, 36);
  dialog.item(0x80, kCrashInformUs, BS_PUSHBUTTON | WS_TABSTOP, 7, 262, 80, 14, L"Inform Us");
  dialog.item(0x80, kCrashCopy, BS_PUSHBUTTON | WS_TABSTOP, 130, 262, 80, 14, L"Copy");
  dialog.item(0x80, kCrashClose, BS_DEFPUSHBUTTON | WS_TABSTOP, 253, 262, 80, 14, L"Close");

  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
  // If the dialog cannot be created, the choice keeps its defaults and nothing is sent.
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), nullptr, dialog_procedure,
                          reinterpret_cast<LPARAM>(&state));
  return state.choice;
}

}  // namespace cavalon
