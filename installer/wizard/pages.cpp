// The dialogs of the wizard's family that have a single layout: the
// must-uninstall question and the uninstaller's support offer.
#include "installer/wizard/pages.h"

#include <windows.h>

#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/page_frame.h"

namespace cavalon {
namespace {

// What one dialog shows. An empty accept or decline leaves the label that the template gives the
// button.
struct TwoButtonTexts {
  String caption, text, accept, decline;
};

// Fills the dialog from the TwoButtonTexts behind lparam and ends it with the id of the button
// pressed. Other commands fall through to FALSE and leave it open.
INT_PTR CALLBACK two_button_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The pointer is used only during this message, while the caller of the modal dialog still
      // holds the texts.
      const auto* texts = reinterpret_cast<const TwoButtonTexts*>(lparam);
      SetWindowTextW(dialog, texts->caption.wide());
      SetDlgItemTextW(dialog, kPageTextControl, texts->text.wide());
      if (!texts->accept.empty()) SetDlgItemTextW(dialog, kForwardButton, texts->accept.wide());
      if (!texts->decline.empty()) SetDlgItemTextW(dialog, kCancelButton, texts->decline.wide());
      centreOnBackground(dialog);
      SetForegroundWindow(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = page_command(dialog, wparam);
      if (id == kForwardButton || id == kCancelButton) {
        EndDialog(dialog, id);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(dialog, kCancelButton);
      return TRUE;
  }
  return FALSE;
}

int show_two_button_dialog(const wchar_t* name, const TwoButtonTexts& texts) {
  const INT_PTR result = DialogBoxParamW(run_settings().instance, name, page_owner(), two_button_procedure,
                                         reinterpret_cast<LPARAM>(&texts));
  // DialogBoxParamW gives 0 or -1 when the dialog cannot be made. Everything but the forward
  // button is therefore turned into the cancel id, so a failure is never taken for consent.
  return result == kForwardButton ? kForwardButton : kCancelButton;
}

}  // namespace

int showMustUninstallDialog() {
  const TwoButtonTexts texts{configText(21), configText(9), configText(104), configText(49)};
  return show_two_button_dialog(L"MustUninstall", texts);
}

int showSupportOfferDialog(const String& caption, const String& text, const String& acceptLabel,
                           const String& declineLabel) {
  // The temporary lives until the full expression ends, which is after the modal dialog has
  // closed, so the procedure's pointer to it stays valid.
  return show_two_button_dialog(L"SupportOffer", TwoButtonTexts{caption, text, acceptLabel, declineLabel});
}

}  // namespace cavalon
