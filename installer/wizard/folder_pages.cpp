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

constexpr int kMaxFolderLength = 259;
constexpr int kDestinationText = 11, kDestinationCaptionText = 24, kNextText = 48, kInstallText = 90;
constexpr int kCancelText = 49, kBrowseText = 52, kRequiredLabelText = 92, kFreeLabelText = 93;
constexpr int kStartMenuText = 88, kStartMenuCaptionText = 89;

struct FolderPage {
  String* folder = nullptr;
  RequiredSpaceEstimate requiredSpace = nullptr;
};

String edit_text(HWND page) {
  wchar_t text[kMaxFolderLength + 1] = {};
  const int n = GetDlgItemTextW(page, kFolderEditControl, text, kMaxFolderLength + 1);
  return String(text, n);
}

void set_folder_edit(HWND page, const String& folder) {
  SendDlgItemMessageW(page, kFolderEditControl, EM_LIMITTEXT, kMaxFolderLength, 0);
  String shown = folder;
  if (shown.wide_length() > kMaxFolderLength) shown.truncate_w(kMaxFolderLength);
  SetDlgItemTextW(page, kFolderEditControl, shown.wide());
}

// "D:\Programs\App" -> "D:\"; empty for a path without a drive letter.
String drive_root(const String& folder) {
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

  const int64_t free = root.empty() || !drive_exists(root.wide()) ? -1 : free_bytes(root.wide());
  String free_line;
  if (free >= 0) {
    String free_size = byte_size_text(free);
    free_size.to_wide();
    free_line = configText(kFreeLabelText);
    free_line.append(L" ").append(free_size.wide());
  }
  frame.set_text(kSpaceFreeControl, free_line.wide());
}

void browse_destination(HWND page) {
  String chosen;
  if (browse_for_folder(page, configText(kDestinationText).wide(), edit_text(page).wide(), chosen))
    set_folder_edit(page, chosen);
}

String start_menu_root() {
  wchar_t folder[MAX_PATH] = {};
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
  prefix.ensure_trailing(L'\\');
  if (!chosen.starts_with(prefix.wide(), true)) return;
  chosen.erase_w(0, prefix.wide_length());
  set_folder_edit(page, chosen);
}

void check_start_menu_text(HWND page) {
  EnableWindow(GetDlgItem(page, kForwardButton), start_menu_text_acceptable(edit_text(page).wide()));
}

INT_PTR CALLBACK destination_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<FolderPage*>(frame->data());
    frame->set_config_text(kPageTextControl, kDestinationText);
    set_folder_edit(page, *state->folder);
    SetDlgItemTextW(page, kBrowseButton, configText(kBrowseText).wide());
    const bool start_menu_follows = (installation_settings().ProductFlags & flags::kStartMenuPage) != 0;
    frame->set_button_text(kForwardButton, start_menu_follows ? kNextText : kInstallText);
    frame->set_button_text(kCancelButton, kCancelText);
    show_space(*frame, *state);
    frame->finish_opening(kDestinationCaptionText, kFolderEditControl);
    return FALSE;
  }
  PageFrame* frame = PageFrame::of(page);
  if (!frame) return FALSE;
  INT_PTR result = 0;
  if (frame->common_message(message, wparam, lparam, &result)) return result;
  auto* state = static_cast<FolderPage*>(frame->data());
  switch (message) {
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kFolderEditControl && HIWORD(wparam) == EN_CHANGE) {
        show_space(*frame, *state);
        return TRUE;
      }
      if (id == kBrowseButton) {
        browse_destination(page);
        return TRUE;
      }
      if (id == kForwardButton) {
        *state->folder = edit_text(page);
        EndDialog(page, kForwardButton);
        return TRUE;
      }
      if (id == kCancelButton) {
        EndDialog(page, kCancelButton);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(page, kCancelButton);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK start_menu_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<FolderPage*>(frame->data());
    frame->set_config_text(kPageTextControl, kStartMenuText);
    set_folder_edit(page, *state->folder);
    SetDlgItemTextW(page, kBrowseButton, configText(kBrowseText).wide());
    frame->set_button_text(kForwardButton, kInstallText);
    frame->set_button_text(kCancelButton, kCancelText);
    check_start_menu_text(page);
    frame->finish_opening(kStartMenuCaptionText, 0);
    SetFocus(GetDlgItem(page, kFolderEditControl));
    return FALSE;
  }
  PageFrame* frame = PageFrame::of(page);
  if (!frame) return FALSE;
  INT_PTR result = 0;
  if (frame->common_message(message, wparam, lparam, &result)) return result;
  auto* state = static_cast<FolderPage*>(frame->data());
  switch (message) {
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kFolderEditControl && HIWORD(wparam) == EN_CHANGE) {
        check_start_menu_text(page);
        return TRUE;
      }
      if (id == kBrowseButton) {
        browse_start_menu(page);
        return TRUE;
      }
      if (id == kForwardButton) {
        *state->folder = edit_text(page);
        EndDialog(page, kForwardButton);
        return TRUE;
      }
      if (id == kCancelButton) {
        EndDialog(page, kCancelButton);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(page, kCancelButton);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

bool showDestinationPage(String& folder, RequiredSpaceEstimate requiredSpace) {
  FolderPage state{&folder, requiredSpace};
  PageFrame frame(installation_settings().pageStyles[kDestinationPage], &state);
  return showPage(L"ChooseDir", frame.style(), destination_procedure, reinterpret_cast<LPARAM>(&frame)) ==
         kForwardButton;
}

bool showStartMenuPage(String& folder) {
  FolderPage state{&folder, nullptr};
  PageFrame frame(installation_settings().pageStyles[kStartMenuPage], &state);
  return showPage(L"StartMenu", frame.style(), start_menu_procedure, reinterpret_cast<LPARAM>(&frame)) ==
         kForwardButton;
}

}  // namespace cavalon
