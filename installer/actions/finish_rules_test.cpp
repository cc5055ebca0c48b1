/*
 * Checks the decisions made at the end of an installation, mostly through tables whose rows pair
 * inputs with the expected answer. The folder test works on real files in a temporary folder,
 * because the rule reads attributes and lists directories. Support text names, default finish
 * choices and the launch failure line come from neighbouring headers and are tested here as well,
 * without starting a program or restarting anything.
 */
#include "installer/actions/finish_rules.h"

#include <gtest/gtest.h>

#include "core/test_files.h"
#include "format/product_flags.h"
#include "installer/actions/finish_launches.h"
#include "installer/actions/support_files.h"
#include "installer/state/finish_choices.h"

namespace cavalon {
namespace {

using testing::TestFolder;

// Copies the text by its stored length, so that EXPECT_EQ compares contents and prints both sides
// on a mismatch.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

// The upgrade and downgrade rows also set the existing installation, as two cases then apply at
// once and the order of the tests has to decide. Four different texts make a wrong choice visible.
TEST(FinishRules, TheCompletionMessageIsThatOfTheFirstCaseThatApplies) {
  InstallationSettings settings;
  settings.completionUpgrade = String(L"upgraded");
  settings.completionDowngrade = String(L"downgraded");
  settings.completionReinstall = String(L"over it");
  settings.completionFirstInstall = String(L"first");
  struct Row {
    bool upgrade, downgrade, existing;
    const wchar_t* expected;
  } rows[] = {
      {false, false, false, L"first"},
      {false, false, true, L"over it"},
      {true, false, true, L"upgraded"},
      {false, true, true, L"downgraded"},
  };
  for (const Row& row : rows) {
    RunState state;
    state.isUpgrade = row.upgrade;
    state.isDowngrade = row.downgrade;
    state.existingInstall = row.existing;
    EXPECT_EQ(w(completion_message(settings, state)), row.expected);
  }
}

// The second row sets the ask flag without the restart flag and expects no restart: asking matters
// only once a restart is required. The two rows with both flags differ in silence alone, which
// turns the question into a restart.
TEST(FinishRules, TheRestartIsAskedOnlyWhereSomeoneCanAnswer) {
  const uint64_t restart = flags::kRestartRequired;
  const uint64_t ask = flags::kAskRestartInAutomaticMode;
  struct Row {
    uint64_t flags;
    bool automatic, silent;
    RestartDecision expected;
  } rows[] = {
      {0, false, false, RestartDecision::kNone},
      {ask, true, false, RestartDecision::kNone},
      {restart, false, false, RestartDecision::kAsk},
      {restart, true, false, RestartDecision::kRestart},
      {restart | ask, true, false, RestartDecision::kAsk},
      {restart | ask, true, true, RestartDecision::kRestart},  // silent answers yes
      {restart, false, true, RestartDecision::kRestart},
  };
  for (const Row& row : rows)
    EXPECT_EQ(decide_restart(row.flags, row.automatic, row.silent), row.expected)
        << row.flags << " " << row.automatic << row.silent;
}

// Four folders cover the outcomes: nothing inside, clutter only, clutter beside a real file, and a
// subfolder.
TEST(FinishRules, AFolderGoesOnlyWhenNothingButShellClutterIsLeft) {
  TestFolder dir;
  const std::wstring empty = dir.make_folder(L"empty");
  const std::wstring clutter = dir.make_folder(L"clutter");
  // Mixed letter case and the hidden and system attributes must not stop the file from counting as
  // clutter.
  dir.make_file(L"clutter\\Desktop.ini", "[.ShellClassInfo]", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  dir.make_file(L"clutter\\THUMBS.DB");
  const std::wstring content = dir.make_folder(L"content");
  dir.make_file(L"content\\desktop.ini");
  dir.make_file(L"content\\readme.txt");
  const std::wstring nested = dir.make_folder(L"nested");
  // The inner folder is empty, yet it counts as content, so its parent stays.
  dir.make_folder(L"nested\\inner");

  for (const std::wstring& folder : {empty, clutter, content, nested})
    remove_folder_if_left_empty(String(folder.c_str()));

  EXPECT_EQ(GetFileAttributesW(empty.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(clutter.c_str()), INVALID_FILE_ATTRIBUTES);
  // The desktop.ini beside readme.txt must survive: a folder that is kept loses none of its
  // clutter.
  EXPECT_NE(GetFileAttributesW((content + L"\\desktop.ini").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((nested + L"\\inner").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(holds_only_folder_clutter(String(dir.file(L"missing").c_str())));
  EXPECT_FALSE(holds_only_folder_clutter(String()));
}

// The index is the text's position in the configured list, while the number in the file name
// counts the non-empty texts from 1. In the second row "a" has index 1 and becomes readme1.txt. A
// single text at the end of the list gets no number, but one followed by an empty text does.
TEST(FinishRules, SupportTextsAreNumberedAmongTheNonEmptyOnes) {
  struct Row {
    std::vector<const char*> texts;
    std::vector<std::pair<int, const wchar_t*>> expected;
  } rows[] = {
      {{"a"}, {{0, L"readme.txt"}}},
      {{"", "a", "b"}, {{1, L"readme1.txt"}, {2, L"readme2.txt"}}},
      {{"", "a"}, {{1, L"readme.txt"}}},  // text 1 is the list's last element
      {{"a", ""}, {{0, L"readme1.txt"}}},
      {{"", ""}, {}},
      {{}, {}},
  };
  for (const Row& row : rows) {
    std::vector<String> texts;
    for (const char* t : row.texts) texts.push_back(String(t));
    const std::vector<SupportTextFile> files = support_text_files(texts, L"readme");
    // A fatal check, because the loop below indexes the expected list by the actual size.
    ASSERT_EQ(files.size(), row.expected.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].index, row.expected[i].first);
      EXPECT_EQ(w(files[i].name), row.expected[i].second);
    }
  }
  std::vector<String> one{String("x")};
  EXPECT_EQ(w(support_text_files(one, L"eula")[0].name), L"eula.txt");
}

TEST(FinishRules, WithoutASummaryPageTheConfiguredBoxesChoose) {
  InstallationSettings settings;
  settings.finishRun = String(L"app.exe");
  settings.finishOpen1 = String(L"readme.txt");
  // open2 is not configured: its box means nothing.
  const FinishChoices all = default_finish_choices(
      settings, flags::kFinishRunChecked | flags::kFinishOpen1Checked | flags::kFinishOpen2Checked);
  EXPECT_TRUE(all.run);
  EXPECT_TRUE(all.open1);
  EXPECT_FALSE(all.open2);
  EXPECT_FALSE(all.viewLog);
  // With no flag set, the configured commands alone choose nothing.
  const FinishChoices none = default_finish_choices(settings, 0);
  EXPECT_FALSE(none.run || none.open1 || none.open2 || none.viewLog);
}

// The command keeps its own quotes, and the reason follows on a second line; both lines end with
// CR LF.
TEST(FinishRules, ALaunchFailureLineNamesTheCommandAndTheReason) {
  EXPECT_EQ(w(launch_failure_line(L"Failed to launch app: ", String(L"\"C:\\A B\\x.exe\" -q"), String(L"Not found."))),
            L"Failed to launch app: \"C:\\A B\\x.exe\" -q\r\nNot found.\r\n");
}

}  // namespace
}  // namespace cavalon
