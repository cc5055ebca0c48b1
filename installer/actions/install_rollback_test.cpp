#include "installer/actions/install_rollback.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_files.h"

namespace cavalon {
namespace {

using testing::TestFolder;

String s(const std::wstring& w) { return String(w.c_str()); }

class InstallRollbackTest : public ::testing::Test {
 protected:
  std::wstring record() const { return dir / kRecoveryRecordName; }
  // The three kinds of step, made as the file loop makes them: announced
  // first, then done.
  void make_new_file(InstallRollback& r, const std::wstring& path) {
    r.temporary_file(s(path + kNewFileSuffix));
    testing::write_text(path + kNewFileSuffix, "new");
    ASSERT_TRUE(MoveFileExW((path + kNewFileSuffix).c_str(), path.c_str(), 0));
    r.new_file(s(path));
  }
  void replace_file(InstallRollback& r, const std::wstring& path) {
    r.temporary_file(s(path + kNewFileSuffix));
    r.replaced_file(s(path), s(path + kNewFileSuffix), s(path + kBackupSuffix));
    ASSERT_TRUE(MoveFileExW(path.c_str(), (path + kBackupSuffix).c_str(), 0));
    testing::write_text(path, "new");
  }
  void make_folder(InstallRollback& r, const std::wstring& folder) {
    r.new_folder(s(folder));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  TestFolder dir;
};

TEST_F(InstallRollbackTest, RollingBackPutsEveryChangeBack) {
  const std::wstring old_file = dir.make_file(L"old.txt", "old content");
  const std::wstring user_file_folder = dir / L"kept";
  InstallRollback rollback;
  rollback.begin(s(record()));
  make_folder(rollback, dir / L"made");
  make_folder(rollback, user_file_folder);
  make_new_file(rollback, dir / L"made\\new.txt");
  replace_file(rollback, old_file);
  testing::write_text(user_file_folder + L"\\user.txt", "not the run's");
  EXPECT_TRUE(testing::exists(record()));

  const RollbackReport report = rollback.roll_back();
  EXPECT_EQ(report.removedFiles, 1);
  EXPECT_EQ(report.restoredFiles, 1);
  EXPECT_EQ(report.removedFolders, 1);  // the folder with a user's file stays
  EXPECT_EQ(report.failures, 0);
  EXPECT_EQ(testing::read_text(old_file), "old content");
  EXPECT_FALSE(testing::exists(old_file + kBackupSuffix));
  EXPECT_FALSE(testing::exists(dir / L"made"));
  EXPECT_TRUE(testing::exists(user_file_folder + L"\\user.txt"));
  EXPECT_FALSE(testing::exists(record()));
  EXPECT_FALSE(rollback.active());
}

TEST_F(InstallRollbackTest, CommitKeepsTheNewFilesAndDropsBackupsAndRecord) {
  const std::wstring old_file = dir.make_file(L"old.txt", "old content");
  InstallRollback rollback;
  rollback.begin(s(record()));
  make_new_file(rollback, dir / L"new.txt");
  replace_file(rollback, old_file);
  rollback.commit();
  EXPECT_EQ(testing::read_text(old_file), "new");
  EXPECT_EQ(testing::read_text(dir / L"new.txt"), "new");
  EXPECT_FALSE(testing::exists(old_file + kBackupSuffix));
  EXPECT_FALSE(testing::exists(record()));
  // Nothing is left to undo after the commit.
  EXPECT_EQ(rollback.roll_back().removedFiles, 0);
  EXPECT_EQ(testing::read_text(dir / L"new.txt"), "new");
}

// A killed run leaves its record in any state between two steps; the next
// run reads what is on the disk to decide what each line still needs.
TEST_F(InstallRollbackTest, AKilledRunIsFinishedFromItsRecord) {
  const std::wstring not_renamed = dir / L"not-renamed.txt";
  const std::wstring existing = dir.make_file(L"existing.txt", "the old one");
  const std::wstring between = dir.make_file(L"between.txt", "old between");
  const std::wstring untouched = dir.make_file(L"untouched.txt", "untouched");
  {
    InstallRollback killed;
    killed.begin(s(record()));
    // Killed while writing its temporary file: that goes, nothing else.
    killed.temporary_file(s(not_renamed + kNewFileSuffix));
    testing::write_text(not_renamed + kNewFileSuffix, "half");
    // Renamed: the new file goes.
    make_new_file(killed, dir / L"renamed.txt");
    // Replaced: the old one comes back.
    replace_file(killed, existing);
    // Killed between the two renames of a replacement: only the backup is
    // there.
    killed.replaced_file(s(between), s(between + kNewFileSuffix), s(between + kBackupSuffix));
    ASSERT_TRUE(MoveFileExW(between.c_str(), (between + kBackupSuffix).c_str(), 0));
    // Announced, never started.
    killed.replaced_file(s(untouched), s(untouched + kNewFileSuffix), s(untouched + kBackupSuffix));
    make_folder(killed, dir / L"folder");
  }  // the process dies here: nothing is rolled back, the record stays
  // A kill in the middle of a write leaves a cut line.
  FILE* f = _wfopen(record().c_str(), L"ab");
  ASSERT_NE(f, nullptr);
  fputs("N\tC:\\half", f);
  fclose(f);

  RollbackReport report;
  ASSERT_TRUE(complete_interrupted_rollback(s(record()), &report));
  EXPECT_FALSE(testing::exists(not_renamed + kNewFileSuffix));
  EXPECT_FALSE(testing::exists(dir / L"renamed.txt"));
  EXPECT_EQ(testing::read_text(existing), "the old one");
  EXPECT_EQ(testing::read_text(between), "old between");
  EXPECT_EQ(testing::read_text(untouched), "untouched");
  EXPECT_FALSE(testing::exists(dir / L"folder"));
  EXPECT_FALSE(testing::exists(record()));
  EXPECT_EQ(report.restoredFiles, 2);
  EXPECT_EQ(report.failures, 0);
  for (const wchar_t* name : {L"existing.txt", L"between.txt", L"untouched.txt"}) {
    EXPECT_FALSE(testing::exists(dir / (std::wstring(name) + kBackupSuffix))) << name;
    EXPECT_FALSE(testing::exists(dir / (std::wstring(name) + kNewFileSuffix))) << name;
  }
  // No record: nothing to finish.
  EXPECT_FALSE(complete_interrupted_rollback(s(record())));
}

}  // namespace
}  // namespace cavalon

namespace cavalon {
namespace {

constexpr wchar_t kRegistration[] = L"Software\\Cavalon Tests\\Rollback Registration";

std::wstring read_value(const wchar_t* name) {
  wchar_t data[64] = {};
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, kRegistration, name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return L"(none)";
  return data;
}

void write_value(const wchar_t* name, const wchar_t* text) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRegistration, name, REG_SZ, text, DWORD((wcslen(text) + 1) * 2)),
            ERROR_SUCCESS);
}

// The registration of an earlier version comes back, in the run and after a
// kill; a key that a fresh installation made goes again.
TEST_F(InstallRollbackTest, ARegistryKeyComesBackAsItWas) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegistration);
  write_value(L"DisplayVersion", L"1.0");
  {
    InstallRollback rollback;
    rollback.begin(s(record()));
    rollback.registry_key(HKEY_CURRENT_USER, String(kRegistration), 0);
    write_value(L"DisplayVersion", L"2.0");
    write_value(L"Added", L"by version 2");
    rollback.roll_back();
  }
  EXPECT_EQ(read_value(L"DisplayVersion"), L"1.0");
  EXPECT_EQ(read_value(L"Added"), L"(none)");

  {
    InstallRollback killed;
    killed.begin(s(record()));
    killed.registry_key(HKEY_CURRENT_USER, String(kRegistration), 0);
    write_value(L"DisplayVersion", L"2.0");
  }  // killed: the record stays
  ASSERT_TRUE(complete_interrupted_rollback(s(record())));
  EXPECT_EQ(read_value(L"DisplayVersion"), L"1.0");

  RegDeleteTreeW(HKEY_CURRENT_USER, kRegistration);
  {
    InstallRollback fresh;
    fresh.begin(s(record()));
    fresh.registry_key(HKEY_CURRENT_USER, String(kRegistration), 0);
    write_value(L"DisplayVersion", L"2.0");
    fresh.roll_back();
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRegistration, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  if (key) RegCloseKey(key);
}

}  // namespace
}  // namespace cavalon
