// The message boxes in this process under Wine: a thread timer (which the
// box's own message loop runs) looks at the box, records what it shows and
// presses a button, so no test can hang on a box nobody answers.
#include "installer/wizard/message_box.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "installer/startup/configuration.h"
#include "installer/startup/run_settings.h"
#include "installer/wizard/background_window.h"

namespace cavalon {
namespace {

std::wstring text_of(HWND window) {
  wchar_t text[512];
  const int n = GetWindowTextW(window, text, 512);
  return std::wstring(text, n > 0 ? n : 0);
}

struct SeenBox {
  bool seen = false;
  std::wstring caption;
  std::wstring message;
  std::vector<std::pair<int, std::wstring>> buttons;  // id, label
  HWND owner = nullptr;
  RECT place = {};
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

  static BoxAnswerer* current_;
  UINT_PTR timer_ = 0;
  int button_ = IDOK;
  int ticks_ = 0;
  SeenBox seen_;
};
BoxAnswerer* BoxAnswerer::current_ = nullptr;

std::wstring label(const SeenBox& box, int id) {
  for (const auto& [button, text] : box.buttons)
    if (button == id) return text;
  return L"<none>";
}

class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = installation_settings();
    saved_run_ = run_settings();
    InstallationSettings& s = installation_settings();
    s = InstallationSettings();
    s.languageCount = 1;
    s.textCount = 110;
    s.texts.assign(110, String());
    s.texts[21] = L"Setup Failure";
    s.texts[49] = L"Stop";
    s.texts[79] = L"Sure";
    s.texts[80] = L"Never";
    s.texts[100] = L"Again";
    RunSettings& run = run_settings();
    run.silentMode = false;
    run.automaticMode = false;
    run.instance = GetModuleHandleW(nullptr);
  }
  void TearDown() override {
    closeBackgroundWindow();
    installation_settings() = saved_settings_;
    run_settings() = saved_run_;
  }

  InstallationSettings saved_settings_;
  RunSettings saved_run_;
};

TEST_F(MessageBoxTest, ButtonsCarryTheConfiguredTextsAndTheAnswerIsTheButtonPressed) {
  struct Case {
    UINT type;
    int press;
    int expected;
    std::vector<std::pair<int, std::wstring>> labels;
  } cases[] = {
      {MB_YESNO, IDNO, IDNO, {{IDYES, L"Sure"}, {IDNO, L"Never"}}},
      {MB_YESNOCANCEL, IDCANCEL, IDCANCEL, {{IDYES, L"Sure"}, {IDNO, L"Never"}, {IDCANCEL, L"Stop"}}},
      {MB_RETRYCANCEL, IDRETRY, IDRETRY, {{IDRETRY, L"Again"}, {IDCANCEL, L"Stop"}}},
      {MB_OKCANCEL, IDOK, IDOK, {{IDOK, L"OK"}, {IDCANCEL, L"Stop"}}},
  };
  for (const Case& c : cases) {
    BoxAnswerer answerer(c.press);
    EXPECT_EQ(messageBox(L"Question?", L"Caption", c.type), c.expected) << c.type;
    ASSERT_TRUE(answerer.seen().seen) << c.type;
    for (const auto& [id, text] : c.labels) EXPECT_EQ(label(answerer.seen(), id), text) << c.type << "/" << id;
  }
}

TEST_F(MessageBoxTest, AnEmptyConfiguredTextKeepsTheSystemLabel) {
  installation_settings().texts[80].clear();
  BoxAnswerer answerer(IDYES);
  EXPECT_TRUE(askYesNo(L"Go?", L"Caption"));
  EXPECT_EQ(label(answerer.seen(), IDYES), L"Sure");
  EXPECT_FALSE(label(answerer.seen(), IDNO).empty());
}

TEST_F(MessageBoxTest, QuestionsAnswerTrueForOkAndYesOnly) {
  {
    BoxAnswerer answerer(IDCANCEL);
    EXPECT_FALSE(askOkCancel(L"Go?", L"Caption"));
  }
  {
    BoxAnswerer answerer(IDOK);
    EXPECT_TRUE(askOkCancel("Go?", "Caption"));
  }
  {
    BoxAnswerer answerer(IDNO);
    EXPECT_FALSE(askYesNo("Go?", "Caption"));
  }
}

TEST_F(MessageBoxTest, SilentModeShowsNothingAndAnswersOkAndYes) {
  run_settings().silentMode = true;
  installation_settings().ProductFlags |= uint64_t(1) << 35;
  BoxAnswerer answerer(IDNO);
  EXPECT_EQ(messageBox(L"Text", L"Caption", MB_YESNO), IDOK);
  EXPECT_TRUE(askYesNo(L"Text", L"Caption"));
  EXPECT_TRUE(askOkCancel(L"Text", L"Caption"));
  errorBox(L"Failure");
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_FALSE(answerer.seen().seen);
}

TEST_F(MessageBoxTest, ErrorBoxesInAutomaticModeNeedTheirFlag) {
  run_settings().automaticMode = true;
  {
    BoxAnswerer answerer(IDOK);
    errorBox(L"Failure");
    errorBoxFormat("Failure %d", 1);
    EXPECT_FALSE(answerer.seen().seen);
  }
  installation_settings().ProductFlags |= uint64_t(1) << 35;
  BoxAnswerer answerer(IDOK);
  errorBox(L"Failure");
  EXPECT_TRUE(answerer.seen().seen);
}

TEST_F(MessageBoxTest, ErrorBoxesUseTextTwentyOneOrErrorAsTheirCaption) {
  {
    BoxAnswerer answerer(IDOK);
    errorBoxFormat(L"Cannot open %ls (%d).", L"C:\\a.txt", 5);
    EXPECT_EQ(answerer.seen().caption, L"Setup Failure");
    EXPECT_EQ(answerer.seen().message, L"Cannot open C:\\a.txt (5).");
  }
  installation_settings().texts[21].clear();
  {
    BoxAnswerer answerer(IDOK);
    errorBoxFormat("Code %d", 7);
    EXPECT_EQ(answerer.seen().caption, L"Error");
    EXPECT_EQ(answerer.seen().message, L"Code 7");
  }
  BoxAnswerer answerer(IDOK);
  errorBox(L"");
  errorBox("");
  EXPECT_FALSE(answerer.seen().seen);
}

TEST_F(MessageBoxTest, AnEmptyCaptionBecomesTheProgramTitle) {
  run_settings().programTitle = L"Demo Setup Program";
  BoxAnswerer answerer(IDOK);
  messageBox(L"Text", L"", MB_OK);
  EXPECT_EQ(answerer.seen().caption, L"Demo Setup Program");
}

TEST_F(MessageBoxTest, BoxesAreOwnedByAndCentredOnTheBackgroundWindow) {
  installation_settings().taskbarText = L"Background";
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  const HWND background = wizard_windows().backgroundWindow;
  ASSERT_TRUE(background);
  SetWindowPos(background, nullptr, 100, 50, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  for (int round = 0; round < 2; ++round) {  // the second box is dressed as well
    BoxAnswerer answerer(IDOK);
    messageBox(L"Centred?", L"Caption", MB_OK);
    const RECT& r = answerer.seen().place;
    EXPECT_EQ(answerer.seen().owner, background);
    EXPECT_NEAR((r.left + r.right) / 2, 400, 1) << round;
    EXPECT_NEAR((r.top + r.bottom) / 2, 250, 1) << round;
  }
}

}  // namespace
}  // namespace cavalon
