// BoxAnswerer: answers the next message box of the calling thread in a
// test. A thread timer (which the box's own message loop runs) looks at the
// box, records what it shows and presses a button, so no test can hang on a
// box nobody answers.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace cavalon {

namespace box_answerer_detail {
inline std::wstring text_of(HWND window) {
  wchar_t text[512];
  const int n = GetWindowTextW(window, text, 512);
  return std::wstring(text, n > 0 ? n : 0);
}
}  // namespace box_answerer_detail

struct SeenBox {
  bool seen = false;
  std::wstring caption;
  std::wstring message;
  std::vector<std::pair<int, std::wstring>> buttons;  // id, label
  HWND owner = nullptr;
  RECT place = {};
  // The label of button `id`, "<none>" when the box has no such button.
  std::wstring label(int id) const {
    for (const auto& [button, text] : buttons)
      if (button == id) return text;
    return L"<none>";
  }
};

// Answers the next box of this thread with `button`.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(int button) {
    current_ = this;
    button_ = button;
    timer_ = SetTimer(nullptr, 0, 30, on_timer);
  }
  ~BoxAnswerer() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  const SeenBox& seen() const { return seen_; }

 private:
  static BOOL CALLBACK find_box(HWND window, LPARAM found) {
    wchar_t name[16];
    if (GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
      *reinterpret_cast<HWND*>(found) = window;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
    using box_answerer_detail::text_of;
    BoxAnswerer* self = current_;
    if (!self || self->seen_.seen) return;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_box, reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    // Wait for the box's own fitting of its buttons, posted when it opened.
    if (++self->ticks_ < 3) return;
    SeenBox& seen = self->seen_;
    seen.seen = true;
    seen.caption = text_of(box);
    seen.message = text_of(GetDlgItem(box, 0xFFFF));
    seen.owner = GetWindow(box, GW_OWNER);
    GetWindowRect(box, &seen.place);
    for (const int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
      const HWND button = GetDlgItem(box, id);
      if (button) seen.buttons.push_back({id, text_of(button)});
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(self->button_, BN_CLICKED), 0);
  }

  static inline BoxAnswerer* current_ = nullptr;
  UINT_PTR timer_ = 0;
  int button_ = IDOK;
  int ticks_ = 0;
  SeenBox seen_;
};

}  // namespace cavalon
