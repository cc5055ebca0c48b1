// The message boxes in this process under Wine, answered by BoxAnswerer.
#include "installer/wizard/message_box.h"

#include <gtest/gtest.h>
#include <windows.h>


#include "installer/state/configuration.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/box_answerer_for_testing.h"

namespace cavalon {
namespace {

// Gives every test the same known settings. The boxes read process-wide records, so both are saved
// here and put back afterwards; otherwise one test's flags or texts would leak into the next.
class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = mutable_installation_settings();
    saved_run_ = run_settings();
    InstallationSettings& s = mutable_installation_settings();
    // Starting from a default record clears whatever ProductFlags bits and title an earlier user
    // of the process had set.
    s = InstallationSettings();
    s.languageCount = 1;
    s.textCount = 110;
    // The list has to reach past 100, the highest text number the boxes use. The labels chosen
    // below differ from the system's own, so a relabelled button can be told from an untouched
    // one.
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
    // The window goes first, while the settings it was created under are still in place.
    closeBackgroundWindow();
    mutable_installation_settings() = saved_settings_;
    run_settings() = saved_run_;
  }

  InstallationSettings saved_settings_;
  RunSettings saved_run_;
};

// Runs one box per button set. Text 79 must land on Yes, 80 on No, 49 on Cancel and 100 on Retry,
// while OK has no configured text and keeps the system's.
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
    // The answerer must exist before the call, because messageBox does not return until the box
    // has been answered.
    BoxAnswerer answerer(c.press);
    EXPECT_EQ(messageBox(L"Question?", L"Caption", c.type), c.expected) << c.type;
    // Without a box there are no labels to compare, so the test stops here.
    ASSERT_TRUE(answerer.seen().seen) << c.type;
    for (const auto& [id, text] : c.labels) EXPECT_EQ(answerer.seen().label(id), text) << c.type << "/" << id;
  }
}

TEST_F(MessageBoxTest, AnEmptyConfiguredTextKeepsTheSystemLabel) {
  mutable_installation_settings().texts[80].clear();
  BoxAnswerer answerer(IDYES);
  EXPECT_TRUE(askYesNo(L"Go?", L"Caption"));
  EXPECT_EQ(answerer.seen().label(IDYES), L"Sure");
  // The system's label depends on its language, so the test asks just that there is one.
  EXPECT_FALSE(answerer.seen().label(IDNO).empty());
}

TEST_F(MessageBoxTest, TheGreetingDressingLeavesTheLabelsAlone) {
  BoxAnswerer answerer(IDCANCEL);
  EXPECT_EQ(messageBox(L"Welcome", L"Greeting", MB_OKCANCEL, nullptr, BoxDressing::kGreeting), IDCANCEL);
  EXPECT_EQ(answerer.seen().label(IDOK), L"OK");
  // Text 49 is set to "Stop" by the fixture, so any other label shows that the Cancel button was
  // not relabelled.
  EXPECT_NE(answerer.seen().label(IDCANCEL), L"Stop");
}

// The three calls also mix the UTF-16 and the 8-bit forms. Each block ends its answerer before the
// next one starts.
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
  // Bit 35 lets error boxes through automaticMode; it is set here to show that it does not
  // override silentMode.
  mutable_installation_settings().ProductFlags |= uint64_t(1) << 35;
  BoxAnswerer answerer(IDNO);
  // The silent answer is IDOK (1) even for a Yes/No box, so a caller of messageBox that compares
  // with IDYES alone would take it for No. askYesNo accounts for this.
  EXPECT_EQ(messageBox(L"Text", L"Caption", MB_YESNO), IDOK);
  EXPECT_TRUE(askYesNo(L"Text", L"Caption"));
  EXPECT_TRUE(askOkCancel(L"Text", L"Caption"));
  errorBox(L"Failure");
  // Dispatches what is still queued, so that anything pending has had its turn before the check
  // that no box appeared.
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
  // The same call now gets through: automaticMode is still on and the flag is the single change.
  mutable_installation_settings().ProductFlags |= uint64_t(1) << 35;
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
  // With text 21 empty the caption falls back to the fixed word, and the 8-bit format takes the
  // same route.
  mutable_installation_settings().texts[21].clear();
  {
    BoxAnswerer answerer(IDOK);
    errorBoxFormat("Code %d", 7);
    EXPECT_EQ(answerer.seen().caption, L"Error");
    EXPECT_EQ(answerer.seen().message, L"Code 7");
  }
  BoxAnswerer answerer(IDOK);
  // Both forms drop an empty text before any box is made, so this answerer sees nothing.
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
  mutable_installation_settings().taskbarText = L"Background";
  createBackgroundWindow(GetModuleHandleW(nullptr), false);
  const HWND background = wizard_windows().backgroundWindow;
  ASSERT_TRUE(background);
  // From 100, 50 with a size of 600 by 400 the centre is at 400, 250, the point expected below.
  SetWindowPos(background, nullptr, 100, 50, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
  for (int round = 0; round < 2; ++round) {  // the second box is dressed as well
    BoxAnswerer answerer(IDOK);
    messageBox(L"Centred?", L"Caption", MB_OK);
    const RECT& r = answerer.seen().place;
    EXPECT_EQ(answerer.seen().owner, background);
    // One pixel of tolerance covers the halving of an odd width or height.
    EXPECT_NEAR((r.left + r.right) / 2, 400, 1) << round;
    EXPECT_NEAR((r.top + r.bottom) / 2, 250, 1) << round;
  }
}

}  // namespace
}  // namespace cavalon
