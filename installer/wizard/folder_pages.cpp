// The destination and Start-menu pages: a folder typed or chosen with a
// browser. The destination page shows the space the installation needs on
// the typed drive and the space free there while the user types; the
// Start-menu page lets the user go forward only with a usable folder name.
#include <windows.h>
#include <shlobj.h>

#include "core/drives.h"
#include "core/folder_browser.h"
#include "core/paths.h"
#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

// MAX_PATH (260) less the terminating null.
constexpr int kMaxFolderLength = 259;
constexpr int kDestinationText = 11, kDestinationCaptionText = 24, kNextText = 48, kInstallText = 90;
constexpr int kCancelText = 49, kBrowseText = 52, kRequiredLabelText = 92, kFreeLabelText = 93;
constexpr int kStartMenuText = 88, kStartMenuCaptionText = 89;

struct FolderPage;

// What makes the two pages differ.
struct FolderPageKind {
  int pageText, captionText;
  int focusPosted;                         // posted focus request, 0 for none
  void (*refresh)(PageFrame&, const FolderPage&);  // at opening and whenever the text changes
  void (*browse)(HWND page);
};

// Reaches the dialog procedure through PageFrame's data pointer. The folder points to the caller's
// string and is written only when the user goes forward; requiredSpace may be null.
struct FolderPage {
  const FolderPageKind* kind = nullptr;
  String* folder = nullptr;
  RequiredSpaceEstimate requiredSpace = nullptr;
};

String edit_text(HWND page) {
  wchar_t text[kMaxFolderLength + 1] = {};
  // The count leaves out the terminator, so the buffer is one character longer than the longest
  // text.
  const int n = GetDlgItemTextW(page, kFolderEditControl, text, kMaxFolderLength + 1);
  return String(text, n);
}

void set_folder_edit(HWND page, const String& folder) {
  // The limit holds for typing and pasting only, not for text set by the program, so the folder is
  // also cut by hand below.
  SendDlgItemMessageW(page, kFolderEditControl, EM_LIMITTEXT, kMaxFolderLength, 0);
  String shown = folder;
  if (shown.wide_length() > kMaxFolderLength) shown.truncate_w(kMaxFolderLength);
  SetDlgItemTextW(page, kFolderEditControl, shown.wide());
}

// "D:\Programs\App" -> "D:\"; empty for a path without a drive letter.
String drive_root(const String& folder) {
  // The length is checked first, so both characters exist. A network path such as "\\server\share"
  // has no colon in second place and gives an empty root.
  if (folder.wide_length() < 2 || !is_letter(folder.char_at(0)) || folder.char_at(1) != L':') return String();
  const wchar_t root[] = {folder.char_at(0), L':', L'\\', 0};
  return String(root);
}

void show_space(PageFrame& frame, const FolderPage& state) {
  const String folder = edit_text(frame.window());
  const String root = drive_root(folder);
  const uint64_t required = state.requiredSpace ? state.requiredSpace(folder.wide()) : 0;
  String required_line = configText(kRequiredLabelText);
  String size = byte_size_text(int64_t(required));
  size.to_wide();
  required_line.append(L" ").append(size.wide());
  frame.set_text(kSpaceRequiredControl, required_line.wide());

  // -1 means unknown, which differs from a full drive with 0 bytes free. Typing "D" gives no root
  // and so -1; "D:" gives the root "D:\", and the drive is asked for its space only if it exists.
  const int64_t free = root.empty() || !drive_exists(root.wide()) ? -1 : free_bytes(root.wide());
  String free_line;
  if (free >= 0) {
    String free_size = byte_size_text(free);
    free_size.to_wide();
    free_line = configText(kFreeLabelText);
    free_line.append(L" ").append(free_size.wide());
  }
  // Set even when empty, so that the figure of a drive typed earlier does not stay on the page.
  frame.set_text(kSpaceFreeControl, free_line.wide());
}

void browse_destination(HWND page) {
  String chosen;
  if (browse_for_folder(page, configText(kDestinationText).wide(), edit_text(page).wide(), chosen))
    set_folder_edit(page, chosen);
}

String start_menu_root() {
  wchar_t folder[MAX_PATH] = {};
  // An empty result tells browse_start_menu to give up before it opens the browser.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, folder))) return String();
  return String(folder);
}

// The Start-menu browser starts in the Programs folder (at the typed
// subfolder) and gives back the part below it; a folder elsewhere is no
// Start-menu folder and changes nothing.
void browse_start_menu(HWND page) {
  const String root = start_menu_root();
  if (root.empty()) return;
  const String start = path::join(root.wide(), edit_text(page).wide());
  String chosen;
  if (!browse_for_folder(page, configText(kStartMenuText).wide(), start.wide(), chosen)) return;
  String prefix = root;
  // With the backslash a neighbour such as "Programs2" does not pass as a folder below "Programs".
  // After the prefix is erased, "...\Programs\Tools\App" leaves "Tools\App" for the edit field.
  prefix.ensure_trailing(L'\\');
  if (!chosen.starts_with(prefix.wide(), true)) return;
  chosen.erase_w(0, prefix.wide_length());
  set_folder_edit(page, chosen);
}

// Disabling the button is what keeps an unusable name from being accepted, so this has to run
// after every change of the text.
void check_start_menu_text(HWND page) {
  EnableWindow(GetDlgItem(page, kForwardButton), start_menu_text_acceptable(edit_text(page).wide()));
}

void refresh_start_menu_page(PageFrame& frame, const FolderPage&) { check_start_menu_text(frame.window()); }

// Both kinds are single objects known by their address: forward_text compares pointers, so a copy
// of this one would get the wrong button text.
constexpr FolderPageKind kDestinationKind = {kDestinationText, kDestinationCaptionText, kFolderEditControl, show_space,
                                             browse_destination};
constexpr FolderPageKind kStartMenuKind = {kStartMenuText, kStartMenuCaptionText, 0, refresh_start_menu_page,
                                           browse_start_menu};

int forward_text(const FolderPageKind& kind) {
  // The destination page's forward button says "Next" when the Start-menu page follows.
  const bool start_menu_follows = (installation_settings().ProductFlags & flags::kStartMenuPage) != 0;
  // Only the destination page can have another folder page after it; in the other cases going
  // forward starts the installation, and the button says so.
  return &kind == &kDestinationKind && start_menu_follows ? kNextText : kInstallText;
}

// Serves both pages; what differs comes from the FolderPageKind in the state. Until WM_INITDIALOG
// has attached the frame there is no state to work with, so that message is handled before
// PageFrame::take.
INT_PTR CALLBACK folder_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<FolderPage*>(frame->data());
    const FolderPageKind& kind = *state->kind;
    frame->set_config_text(kPageTextControl, kind.pageText);
    // Has to come before the refresh below, which reads the folder back from the edit field.
    set_folder_edit(page, *state->folder);
    SetDlgItemTextW(page, kBrowseButton, configText(kBrowseText).wide());
    frame->set_button_text(kForwardButton, forward_text(kind));
    frame->set_button_text(kCancelButton, kCancelText);
    kind.refresh(*frame, *state);
    frame->finish_opening(kind.captionText, kind.focusPosted);
    SetFocus(GetDlgItem(page, kFolderEditControl));
    // FALSE keeps the focus just set; TRUE would let the dialog manager move it to its default
    // control.
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  // Without a frame the message needs no more work here, and result holds the answer to give.
  if (!frame) return result;
  auto* state = static_cast<FolderPage*>(frame->data());
  if (message == WM_COMMAND) {
    const int id = page_command(page, wparam);
    // Comes for typed text, and the browse functions rely on it too: they only set the edit text
    // and do not refresh the page themselves.
    if (id == kFolderEditControl && HIWORD(wparam) == EN_CHANGE) {
      state->kind->refresh(*frame, *state);
      return TRUE;
    }
    if (id == kBrowseButton) {
      state->kind->browse(page);
      return TRUE;
    }
    // No return here: the text is stored while the edit field still exists, then end_with_button
    // below handles the same click. Cancel skips this line, so the caller's folder stays as it
    // was.
    if (id == kForwardButton) *state->folder = edit_text(page);
  }
  return frame->end_with_button(message, wparam);
}

bool show_folder_page(const wchar_t* name, PageIndex index, const FolderPageKind& kind, String& folder,
                      RequiredSpaceEstimate required_space) {
  // State and frame live on this stack frame and are used by address, which works because showPage
  // returns only when the page has ended.
  FolderPage state{&kind, &folder, required_space};
  PageFrame frame(installation_settings().pageStyles[index], &state);
  return showPage(name, frame.style(), folder_procedure, reinterpret_cast<LPARAM>(&frame)) == kForwardButton;
}

}  // namespace

bool showDestinationPage(String& folder, RequiredSpaceEstimate requiredSpace) {
  return show_folder_page(L"ChooseDir", kDestinationPage, kDestinationKind, folder, requiredSpace);
}

bool showStartMenuPage(String& folder) {
  // No estimate is needed, since the refresh function of this kind does not look at the state.
  return show_folder_page(L"StartMenu", kStartMenuPage, kStartMenuKind, folder, nullptr);
}

}  // namespace cavalon
