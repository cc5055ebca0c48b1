// Button dressing shared by the wizard pages and the message boxes: one of
// the program's 64 x 64 button pictures (with alpha) scaled to the button,
// left of its text, and a blank put before the text.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

namespace cavalon {

// Bitmap resources of the program.
enum WizardBitmap : int {
  kSidePictureBitmap = 2,
  kHeaderBandBitmap = 3,
  kForwardButtonBitmap = 4,  // forward, OK, Yes
  kCancelButtonBitmap = 5,   // Cancel, No
  kBrowseButtonBitmap = 6,
  kRetryButtonBitmap = 7,
};

// Owns the image lists given to buttons; destroy it only after the buttons.
class ButtonImages {
 public:
  ButtonImages() = default;
  ButtonImages(const ButtonImages&) = delete;
  ButtonImages& operator=(const ButtonImages&) = delete;
  ~ButtonImages() { clear(); }
  void clear();
  void keep(HIMAGELIST list) { lists_.push_back(list); }

 private:
  std::vector<HIMAGELIST> lists_;
};

// Puts bitmap resource `bitmap` of `instance` on button, scaled to fit its
// height, then prefixes the button text with a blank. False, and the button
// unchanged, when the picture cannot be loaded or the button refuses it.
[[nodiscard]] bool dress_button(HWND button, HINSTANCE instance, int bitmap, ButtonImages& images);

// The picture of a 32-bit bitmap with straight alpha scaled to side x side
// by averaging (colours weighted by their alpha, so edges keep their colour).
// Returns a new 32-bit DIB section or null.
HBITMAP scale_button_picture(HBITMAP picture, int side);

}  // namespace cavalon
