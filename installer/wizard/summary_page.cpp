// The summary page at the end of an installation: the success text and up
// to four check boxes for what is done after the page closes.
#include <windows.h>

#include "format/product_flags.h"
#include "installer/state/configuration.h"
#include "installer/wizard/page_frame.h"
#include "installer/wizard/pages.h"

namespace cavalon {
namespace {

// These and the constants in the next line are configText numbers, not control ids.
constexpr int kSummaryText = 42, kSummaryCaptionText = 43, kOkText = 95;
constexpr int kRunText = 84, kOpenFirstText = 83, kOpenSecondText = 87, kViewLogText = 85;

// ProductFlags2 bits 2-4: the boxes for finishRun, finishOpen1 and finishOpen2 start checked.
constexpr uint32_t kRunCheckedFlag = 0x4, kOpenFirstCheckedFlag = 0x8, kOpenSecondCheckedFlag = 0x10;

// Travels as the frame's data pointer: the options go in to the dialog procedure and the choices
// come back out.
struct SummaryPage {
  SummaryOptions options;
  SummaryChoices choices;
};

struct BoxSetup {
  int id;
  int text;
  bool shown;
  bool checked;
};

// Prepares the four boxes while the page opens. The rows must keep the order of kSummaryBoxOrder,
// since `shown` and `places` are matched to them by index alone; swapping two rows would put boxes
// in each other's places.
void place_boxes(PageFrame& frame, const SummaryOptions& options) {
  const BoxSetup boxes[4] = {{kRunBox, kRunText, options.showRun, options.runChecked},
                             {kOpenFirstBox, kOpenFirstText, options.showOpenFirst, options.openFirstChecked},
                             {kOpenSecondBox, kOpenSecondText, options.showOpenSecond, options.openSecondChecked},
                             {kViewLogBox, kViewLogText, options.showViewLog, false}};
  const bool shown[4] = {boxes[0].shown, boxes[1].shown, boxes[2].shown, boxes[3].shown};
  const std::vector<SummaryBoxPlace> places = summary_box_places(frame.style(), shown);
  const HWND page = frame.window();
  for (int i = 0; i < 4; ++i) {
    const HWND box = GetDlgItem(page, boxes[i].id);
    // A template without this control simply does not offer the box.
    if (!box) continue;
    if (!boxes[i].shown) {
      // Hidden and disabled: the dialog manager's Tab passes it by.
      ShowWindow(box, SW_HIDE);
      EnableWindow(box, FALSE);
      continue;
    }
    const DialogRect& at = places[size_t(i)].place;
    // MapDialogRect converts corners, not sizes, so the size is taken from the mapped corners
    // afterwards. In style 1 the first box (98, 52, 177, 9) goes in as 98, 52, 275, 61.
    RECT r = {at.x, at.y, at.x + at.width, at.y + at.height};
    MapDialogRect(page, &r);
    MoveWindow(box, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    SetWindowTextW(box, configText(boxes[i].text).wide());
    SendMessageW(box, BM_SETCHECK, boxes[i].checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// A hidden box counts as unchecked, whatever its initial check was meant to be. IsWindowVisible
// also requires the page itself to be visible, so this has to be asked before the dialog is ended.
bool checked(HWND page, int id) {
  HWND box = GetDlgItem(page, id);
  return box && IsWindowVisible(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

INT_PTR CALLBACK summary_procedure(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    PageFrame* frame = PageFrame::attach(page, lparam);
    auto* state = static_cast<SummaryPage*>(frame->data());
    frame->set_config_text(kPageTextControl, kSummaryText);
    frame->set_button_text(kForwardButton, kOkText);
    place_boxes(*frame, state->options);
    frame->finish_opening(kSummaryCaptionText, 0);
    // The focus is set by hand, and FALSE keeps the dialog manager from moving it to its own
    // default control.
    SetFocus(GetDlgItem(page, kForwardButton));
    return FALSE;
  }
  INT_PTR result = FALSE;
  PageFrame* frame = PageFrame::take(page, message, wparam, lparam, &result);
  if (!frame) return result;
  auto* state = static_cast<SummaryPage*>(frame->data());
  switch (message) {
    case WM_COMMAND: {
      const int id = page_command(page, wparam);
      if (id == kForwardButton) {
        // Filled by position in the field order of SummaryChoices (first document, run, log,
        // second document), which is not the order on the screen. The boxes are read before
        // EndDialog, while they are still visible.
        state->choices = SummaryChoices{checked(page, kOpenFirstBox), checked(page, kRunBox),
                                        checked(page, kViewLogBox), checked(page, kOpenSecondBox)};
        EndDialog(page, kForwardButton);
        return TRUE;
      }
      if (id == kCancelButton) {  // Escape: as closing the window
        state->choices = SummaryChoices{};
        EndDialog(page, kCancelButton);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      state->choices = SummaryChoices{};
      EndDialog(page, kCancelButton);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Whether a box is shown and whether it starts checked are decided independently, so runChecked
// can be true while showRun is false; place_boxes then hides the box without checking it. Example:
// ProductFlags2 = 0x14 starts the run and second-document boxes checked and the first-document box
// unchecked.
SummaryOptions summary_options(const InstallationSettings& settings) {
  SummaryOptions options;
  options.showRun = !settings.finishRun.empty();
  options.showOpenFirst = !settings.finishOpen1.empty();
  options.showOpenSecond = !settings.finishOpen2.empty();
  options.showViewLog = (settings.ProductFlags & flags::kViewLogChoice) != 0;
  options.runChecked = (settings.ProductFlags2 & kRunCheckedFlag) != 0;
  options.openFirstChecked = (settings.ProductFlags2 & kOpenFirstCheckedFlag) != 0;
  options.openSecondChecked = (settings.ProductFlags2 & kOpenSecondCheckedFlag) != 0;
  return options;
}

// `state` and `frame` live on this stack frame, which works because showPage returns only when the
// page is finished with them. Any result but the forward button, a failure to open included,
// yields no choices, so nothing is run or opened that the user did not confirm.
SummaryChoices showSummaryPage(const SummaryOptions& options) {
  SummaryPage state;
  state.options = options;
  PageFrame frame(installation_settings().pageStyles[kSummaryPage], &state);
  if (showPage(L"Summary", frame.style(), summary_procedure, reinterpret_cast<LPARAM>(&frame)) != kForwardButton)
    return SummaryChoices{};
  return state.choices;
}

}  // namespace cavalon
