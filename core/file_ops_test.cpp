#include "core/file_ops.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/file.h"
#include "core/test_files.h"
#include "core/test_support.h"

namespace cavalon {
namespace {

using testing::exists;
using testing::read_text;
using testing::TestFolder;

std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

std::wstring short_name_of(const std::wstring& path) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : path;
}

std::wstring nt_name(const std::wstring& path) { return L"\\??\\" + path; }

std::string narrow(const std::wstring& text) {
  String out;
  from_utf16(text.c_str(), int32_t(text.size()), out, 65001);
  return std::string(out.bytes(), size_t(out.length()));
}

// --- delete_file ---

TEST(DeleteFileTest, FlagTable) {
  TestFolder temp;
  enum Setup { Missing, MissingFolder, Plain, ReadOnly, Empty };
  const struct Row {
    const char* what;
    Setup setup;
    uint32_t flags;
    bool result;
    DWORD error;  // checked when the result is false
    bool remains;
  } rows[] = {
      {"missing", Missing, 0, false, ERROR_FILE_NOT_FOUND, false},
      {"missing, counts as deleted", Missing, DeleteFlags::MissingIsSuccess, true, 0, false},
      {"missing folder, counts as deleted", MissingFolder, DeleteFlags::MissingIsSuccess, true, 0, false},
      {"missing, fallback schedules nothing", Missing, DeleteFlags::RebootFallback, false, ERROR_FILE_NOT_FOUND, false},
      {"missing folder, fallback schedules nothing", MissingFolder, DeleteFlags::RebootFallback, false,
       ERROR_PATH_NOT_FOUND, false},
      {"plain", Plain, 0, true, 0, false},
      {"read-only is cleared", ReadOnly, 0, true, 0, false},
      {"read-only kept", ReadOnly, DeleteFlags::KeepReadOnly, false, ERROR_ACCESS_DENIED, true},
      {"only if empty, has content", Plain, DeleteFlags::OnlyIfEmpty, false, 0, true},
      {"only if empty, is empty", Empty, DeleteFlags::OnlyIfEmpty, true, 0, false},
      {"only if empty, missing", Missing, DeleteFlags::OnlyIfEmpty, false, ERROR_FILE_NOT_FOUND, false},
  };
  testing::PendingRenamesGuard guard;
  const std::wstring pending_before = testing::pending_renames();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::wstring path = temp / L"victim.txt";
    if (row.setup == MissingFolder) path = temp / L"no folder\\victim.txt";
    if (row.setup == Plain) temp.make_file(L"victim.txt", "content");
    if (row.setup == ReadOnly) temp.make_file(L"victim.txt", "content", FILE_ATTRIBUTE_READONLY);
    if (row.setup == Empty) temp.make_file(L"victim.txt", "");

    SetLastError(kErrorScheduledForRestart);  // left over from an earlier deferral
    const bool result = delete_file(path.c_str(), row.flags);
    const DWORD error = GetLastError();
    EXPECT_EQ(result, row.result);
    if (!row.result) {
      EXPECT_EQ(error, row.error);
    }
    EXPECT_NE(error, kErrorScheduledForRestart);
    EXPECT_EQ(exists(path), row.remains);
    testing::remove_all(path);
  }
  EXPECT_EQ(testing::pending_renames(), pending_before);
}

TEST(DeleteFileTest, BlankNamesAreInvalid) {
  for (const wchar_t* name : {L"", L"  ", L"\t"}) {
    EXPECT_FALSE(delete_file(name, DeleteFlags::MissingIsSuccess));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(delete_file(static_cast<const wchar_t*>(nullptr), 0));
  EXPECT_FALSE(delete_file("", DeleteFlags::MissingIsSuccess));
}

TEST(DeleteFileTest, PathTextNamesReachTheSameFile) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"\u00e9t\u00e9 \u03a9.txt");
  String marked;
  from_utf16(path.c_str(), int32_t(path.size()), marked, 65001);
  marked.insert(0, "|", 1);
  EXPECT_TRUE(delete_file(marked.bytes(), 0));
  EXPECT_FALSE(exists(path));
}

// Wine's shell deletes where Windows recycles; both take the file away.
TEST(DeleteFileTest, ToRecycleBinGoesThroughTheShell) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"unwanted.txt", "x", FILE_ATTRIBUTE_READONLY);
  SetLastError(kErrorScheduledForRestart);
  EXPECT_TRUE(delete_file(path.c_str(), DeleteFlags::ToRecycleBin));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(delete_file(path.c_str(), DeleteFlags::ToRecycleBin));
  EXPECT_NE(GetLastError(), 0u);
}

// The shell expands patterns and takes folders whole; one name must still
// mean one file, as it does for the immediate deletion.
TEST(DeleteFileTest, ToRecycleBinTakesOneExistingFileOnly) {
  TestFolder temp;
  const std::wstring a = temp.make_file(L"a.txt"), b = temp.make_file(L"b.txt");
  temp.make_folder(L"sub");
  const std::wstring inner = temp.make_file(L"sub\\inner.txt");
  const struct Row {
    const char* what;
    std::wstring name;
    uint32_t flags;
    bool result;
    DWORD error;
  } rows[] = {
      {"star pattern", temp / L"*.txt", 0, false, ERROR_INVALID_NAME},
      {"question-mark pattern", temp / L"?.txt", DeleteFlags::MissingIsSuccess, false, ERROR_INVALID_NAME},
      {"a folder", temp / L"sub", 0, false, ERROR_ACCESS_DENIED},
      {"a folder, missing counts as deleted", temp / L"sub", DeleteFlags::MissingIsSuccess, false,
       ERROR_ACCESS_DENIED},
      {"missing file", temp / L"none.txt", 0, false, ERROR_FILE_NOT_FOUND},
      {"missing folder", temp / L"none\\none.txt", 0, false, ERROR_PATH_NOT_FOUND},
      {"missing, counts as deleted", temp / L"none.txt", DeleteFlags::MissingIsSuccess, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetLastError(kErrorScheduledForRestart);
    EXPECT_EQ(delete_file(row.name.c_str(), DeleteFlags::ToRecycleBin | row.flags), row.result);
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    EXPECT_TRUE(exists(inner));
  }
}

TEST(DeleteFileTest, AtRebootSchedulesWithTheSystemAndLeavesTheFile) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"in use.dll", "old", FILE_ATTRIBUTE_READONLY);
  testing::PendingRenamesGuard guard;
  ASSERT_TRUE(delete_file(path.c_str(), DeleteFlags::AtReboot));
  EXPECT_EQ(GetLastError(), kErrorScheduledForRestart);
  EXPECT_EQ(read_text(path), "old");
  // The read-only attribute is gone, so the restart can delete it.
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  const auto pending = testing::pending_rename_pairs();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().first, nt_name(path));
  EXPECT_EQ(pending.back().second, L"");
}

TEST(DeleteFileTest, RebootFallbackSchedulesALockedFile) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"locked.dll", "old");
  testing::PendingRenamesGuard guard;
  const HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(delete_file(path.c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(delete_file(path.c_str(), DeleteFlags::RebootFallback));
  EXPECT_EQ(GetLastError(), kErrorScheduledForRestart);
  CloseHandle(lock);
  EXPECT_TRUE(exists(path));
  const auto pending = testing::pending_rename_pairs();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().first, nt_name(path));
}

// --- move_file ---

TEST(MoveFileTest, OntoItselfTouchesNothing) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"Long File Name.txt", "keep me", FILE_ATTRIBUTE_READONLY);
  std::wstring other_case = path;
  for (wchar_t& c : other_case) c = wchar_t(towupper(c));
  // Another spelling of the same file must never be cleared out of the way.
  for (const std::wstring& destination : {path, other_case, short_name_of(path)}) {
    SCOPED_TRACE(narrow(destination));
    for (const uint32_t flags : {0u, uint32_t(MoveFlags::NoOverwrite), uint32_t(MoveFlags::RefuseReadOnly)}) {
      SetLastError(kErrorScheduledForRestart);
      EXPECT_EQ(move_file(path.c_str(), destination.c_str(), flags), !(flags & MoveFlags::RefuseReadOnly) ||
                                                                         destination == path);
      EXPECT_NE(GetLastError(), kErrorScheduledForRestart);
      EXPECT_EQ(read_text(path), "keep me");
      EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    }
  }
  testing::PendingRenamesGuard guard;
  const std::wstring pending_before = testing::pending_renames();
  EXPECT_TRUE(move_file(path.c_str(), path.c_str(), MoveFlags::AtReboot));
  EXPECT_EQ(testing::pending_renames(), pending_before);
}

TEST(MoveFileTest, OntoAnotherNameOfAFileHeldOpenByOthersTouchesNothing) {
  TestFolder temp;
  const std::wstring path = temp.make_file(L"Shared Log File.txt", "keep me");
  // A writer that lets everyone in, deletion included, as log writers and
  // scanners do: the file must still be known as the destination itself.
  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::wstring short_name = short_name_of(path);
  ASSERT_NE(short_name, path);
  EXPECT_TRUE(same_file(path.c_str(), short_name.c_str()));
  EXPECT_TRUE(move_file(path.c_str(), short_name.c_str(), 0));
  CloseHandle(writer);
  EXPECT_EQ(read_text(path), "keep me");
}

TEST(MoveFileTest, FlagTable) {
  TestFolder temp;
  const struct Row {
    const char* what;
    bool destination_exists;
    DWORD destination_attributes;
    const wchar_t* destination;  // relative to the test folder unless RelativeToSource
    uint32_t flags;
    bool result;
    DWORD error;
    const wchar_t* lands_at;  // where the source's content is afterwards
  } rows[] = {
      {"to a new name", false, 0, L"b.txt", 0, true, 0, L"b.txt"},
      {"replaces", true, FILE_ATTRIBUTE_NORMAL, L"b.txt", 0, true, 0, L"b.txt"},
      {"replaces a read-only file", true, FILE_ATTRIBUTE_READONLY, L"b.txt", 0, true, 0, L"b.txt"},
      {"refuses to overwrite", true, FILE_ATTRIBUTE_NORMAL, L"b.txt", MoveFlags::NoOverwrite, false,
       ERROR_FILE_EXISTS, L"a.txt"},
      {"destination must exist", false, 0, L"b.txt", MoveFlags::DestinationMustExist, false, ERROR_FILE_NOT_FOUND,
       L"a.txt"},
      {"destination exists as required", true, FILE_ATTRIBUTE_NORMAL, L"b.txt", MoveFlags::DestinationMustExist,
       true, 0, L"b.txt"},
      {"refuses a read-only destination", true, FILE_ATTRIBUTE_READONLY, L"b.txt", MoveFlags::RefuseReadOnly, false,
       ERROR_ACCESS_DENIED, L"a.txt"},
      {"missing folder", false, 0, L"sub\\b.txt", 0, false, ERROR_PATH_NOT_FOUND, L"a.txt"},
      {"creates the folder", false, 0, L"sub\\deeper\\b.txt", MoveFlags::CreateFolder, true, 0,
       L"sub\\deeper\\b.txt"},
      {"into a folder", false, 0, L"sub", MoveFlags::IntoFolder, true, 0, L"sub\\a.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::remove_all(temp / L"b.txt");
    testing::remove_all(temp / L"sub");
    const std::wstring source = temp.make_file(L"a.txt", "source");
    if (row.destination_exists) temp.make_file(row.destination, "old", row.destination_attributes);
    std::wstring destination = temp / row.destination;
    if (row.flags & MoveFlags::IntoFolder) CreateDirectoryW(destination.c_str(), nullptr);

    SetLastError(kErrorScheduledForRestart);
    const bool result = move_file(source.c_str(), destination.c_str(), row.flags);
    const DWORD error = GetLastError();
    EXPECT_EQ(result, row.result);
    if (!result) {
      EXPECT_EQ(error, row.error);
    }
    EXPECT_NE(error, kErrorScheduledForRestart);
    EXPECT_EQ(read_text(temp / row.lands_at), "source");
    if (result) {
      EXPECT_FALSE(exists(source));
    }
    if (!result && row.destination_exists) {
      EXPECT_EQ(read_text(destination), "old");
    }
  }
}

// The file being replaced goes only when its successor takes its place: a
// move that cannot happen leaves it as it was.
TEST(MoveFileTest, AMoveThatFailsKeepsTheFileItWouldReplace) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"new.dll", "new");
  const std::wstring destination = temp.make_file(L"app.dll", "old", FILE_ATTRIBUTE_READONLY);
  // A reader that shares reading and writing but not deletion, as scanners do.
  const HANDLE reader = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(move_file(source.c_str(), destination.c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  EXPECT_EQ(read_text(destination), "old");
  EXPECT_EQ(read_text(source), "new");
  ASSERT_TRUE(move_file(source.c_str(), destination.c_str(), 0));
  EXPECT_EQ(read_text(destination), "new");
  EXPECT_FALSE(exists(source));
}

TEST(MoveFileTest, RelativeToSourceResolvesAgainstTheSourcesFolder) {
  TestFolder temp;
  const std::wstring source = temp.make_folder(L"from") + L"\\a.txt";
  testing::write_text(source, "source");
  const struct {
    const wchar_t* destination;
    const wchar_t* lands_at;
  } rows[] = {
      {L"b.txt", L"from\\b.txt"},
      {L"..\\c.txt", L"c.txt"},
      {L"sub\\d.txt", L"sub\\d.txt"},  // the source is now in the test folder itself
  };
  std::wstring current = source;
  for (const auto& row : rows) {
    ASSERT_TRUE(move_file(current.c_str(), row.destination, MoveFlags::RelativeToSource | MoveFlags::CreateFolder))
        << GetLastError() << narrow(row.destination);
    current = temp / row.lands_at;
    EXPECT_EQ(read_text(current), "source");
  }
}

TEST(MoveFileTest, MissingOrBlankSource) {
  TestFolder temp;
  const std::wstring folder = temp.make_folder(L"a folder");
  EXPECT_FALSE(move_file((temp / L"nothing.txt").c_str(), (temp / L"b.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(move_file(folder.c_str(), (temp / L"b").c_str(), 0));  // a folder is no file
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(exists(folder));
  EXPECT_FALSE(move_file(L" ", (temp / L"b.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  const std::wstring source = temp.make_file(L"a.txt");
  EXPECT_FALSE(move_file(source.c_str(), L"", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(exists(source));
}

TEST(MoveFileTest, AtRebootSchedulesAReplacingMove) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"new.dll", "new");
  const std::wstring destination = temp.make_file(L"app.dll", "old");
  testing::PendingRenamesGuard guard;
  ASSERT_TRUE(move_file(source.c_str(), destination.c_str(), MoveFlags::AtReboot));
  EXPECT_EQ(GetLastError(), kErrorScheduledForRestart);
  // Nothing happens before the restart, not even the removal of the old file.
  EXPECT_EQ(read_text(source), "new");
  EXPECT_EQ(read_text(destination), "old");
  const auto pending = testing::pending_rename_pairs();
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().first, nt_name(source));
  EXPECT_EQ(pending.back().second, L"!" + nt_name(destination));
}

TEST(MoveFileTest, PathTextNames) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"\u03a9.txt", "omega");
  String from, to;
  from_utf16(source.c_str(), int32_t(source.size()), from, 65001);
  from.insert(0, "|", 1);
  const std::wstring target = temp / L"\u03a9\u03a9.txt";
  from_utf16(target.c_str(), int32_t(target.size()), to, 65001);
  to.insert(0, "|", 1);
  ASSERT_TRUE(move_file(from.bytes(), to.bytes(), 0));
  EXPECT_EQ(read_text(target), "omega");
}

// --- copy_file ---

TEST(CopyFileTest, UniqueNameNumbersTheCopy) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"source.txt", "data");
  const std::wstring folder = temp.make_folder(L"x.d");
  const struct {
    const wchar_t* taken;  // names that exist already
    const wchar_t* asked;
    const wchar_t* copy;
  } rows[] = {
      {L"", L"free.txt", L"free.txt"},
      {L"report.txt", L"report.txt", L"report2.txt"},
      {L"page.txt|page2.txt|page3.txt", L"page.txt", L"page4.txt"},
      {L"v7.log", L"v7.log", L"v8.log"},
      {L"readme", L"readme", L"readme2"},
      {L"x.d\\notes", L"x.d\\notes", L"x.d\\notes2"},  // a dot in the folder is no extension
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(narrow(row.asked));
    std::wstring taken = row.taken;
    for (size_t start = 0; !taken.empty() && start <= taken.size();) {
      const size_t bar = taken.find(L'|', start);
      temp.make_file(taken.substr(start, bar - start), "taken");
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    ASSERT_TRUE(copy_file(source.c_str(), (temp / row.asked).c_str(), CopyFlags::UniqueName)) << GetLastError();
    EXPECT_EQ(read_text(temp / row.copy), "data");
    if (!taken.empty()) {
      EXPECT_EQ(read_text(temp / row.asked), "taken");
    }
  }
}

TEST(CopyFileTest, FlagTable) {
  TestFolder temp;
  const struct Row {
    const char* what;
    const char* existing;  // destination content before, nullptr when missing
    const wchar_t* destination;
    uint32_t flags;
    bool result;
    DWORD error;
    const wchar_t* lands_at;
  } rows[] = {
      {"new", nullptr, L"b.txt", 0, true, 0, L"b.txt"},
      {"overwrites", "old", L"b.txt", 0, true, 0, L"b.txt"},
      {"no overwrite", "old", L"b.txt", CopyFlags::NoOverwrite, false, ERROR_FILE_EXISTS, nullptr},
      {"only if empty: has content", "old", L"b.txt", CopyFlags::OnlyIfEmpty, false, 0, nullptr},
      {"only if empty: empty", "", L"b.txt", CopyFlags::OnlyIfEmpty, true, 0, L"b.txt"},
      {"only if empty: missing", nullptr, L"b.txt", CopyFlags::OnlyIfEmpty, true, 0, L"b.txt"},
      {"missing folder", nullptr, L"sub\\b.txt", 0, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"creates the folder", nullptr, L"sub\\deep\\b.txt", CopyFlags::CreateFolder, true, 0, L"sub\\deep\\b.txt"},
      {"into a folder", nullptr, L"sub", CopyFlags::IntoFolder | CopyFlags::CreateFolder, true, 0, L"sub\\a.txt"},
  };
  const std::wstring source = temp.make_file(L"a.txt", "source");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::remove_all(temp / L"b.txt");
    testing::remove_all(temp / L"sub");
    if (row.existing) temp.make_file(row.destination, row.existing);
    SetLastError(kErrorScheduledForRestart);
    const bool result = copy_file(source.c_str(), (temp / row.destination).c_str(), row.flags);
    const DWORD error = GetLastError();
    EXPECT_EQ(result, row.result);
    if (!result) {
      EXPECT_EQ(error, row.error);
    }
    if (row.lands_at) {
      EXPECT_EQ(read_text(temp / row.lands_at), "source");
    }
    if (row.existing && !result) {
      EXPECT_EQ(read_text(temp / row.destination), row.existing);
    }
    EXPECT_EQ(read_text(source), "source");
  }
}

TEST(CopyFileTest, CreationTimeIsCopiedOnRequest) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"a.txt", "source");
  SYSTEMTIME when = {2001, 2, 0, 3, 4, 5, 6, 0};
  FILETIME creation;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &creation));
  const HANDLE file = CreateFileW(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(SetFileTime(file, &creation, nullptr, nullptr));
  CloseHandle(file);

  const auto creation_of = [](const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return (uint64_t(data.ftCreationTime.dwHighDateTime) << 32) | data.ftCreationTime.dwLowDateTime;
  };
  const uint64_t wanted = (uint64_t(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
  ASSERT_TRUE(copy_file(source.c_str(), (temp / L"timed.txt").c_str(), CopyFlags::CopyCreationTime));
  if (creation_of(source) != wanted) GTEST_SKIP() << "this file system keeps no creation times";
  EXPECT_EQ(creation_of(temp / L"timed.txt"), wanted);
  ASSERT_TRUE(copy_file(source.c_str(), (temp / L"plain.txt").c_str(), 0));
  EXPECT_NE(creation_of(temp / L"plain.txt"), wanted);
}

std::wstring dacl_text(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return L"<none>";
  wchar_t* text = nullptr;
  std::wstring out = L"<none>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    out = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return out;
}

TEST(CopyFileTest, SecurityIsCopiedOnRequest) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"a.txt", "source");
  // Protected: only Everyone may read; nothing inherited from the folder.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)", SDDL_REVISION_1, &wanted,
                                                                   nullptr));
  ASSERT_TRUE(SetFileSecurityW(source.c_str(), DACL_SECURITY_INFORMATION, wanted));
  LocalFree(wanted);
  const std::wstring source_dacl = dacl_text(source);
  ASSERT_TRUE(copy_file(source.c_str(), (temp / L"secured.txt").c_str(), CopyFlags::CopySecurity)) << GetLastError();
  if (source_dacl != L"D:P(A;;FR;;;WD)")
    GTEST_SKIP() << "this file system keeps no access-control lists as set: " << narrow(source_dacl);
  EXPECT_EQ(dacl_text(temp / L"secured.txt"), source_dacl);
  ASSERT_TRUE(copy_file(source.c_str(), (temp / L"plain.txt").c_str(), 0));
  EXPECT_NE(dacl_text(temp / L"plain.txt"), source_dacl);
}

// The lock another program holds on the source, released during the copy's
// first wait: the test decides when, not a clock.
HANDLE g_copy_lock = INVALID_HANDLE_VALUE;
std::vector<uint32_t> g_copy_waits;
void release_copy_lock() {
  if (g_copy_lock != INVALID_HANDLE_VALUE) CloseHandle(g_copy_lock);
  g_copy_lock = INVALID_HANDLE_VALUE;
}
struct LockReleasedOnWait {
  LockReleasedOnWait() {
    g_copy_waits.clear();
    FileRetryWaitForTesting::set([](uint32_t milliseconds) {
      g_copy_waits.push_back(milliseconds);
      release_copy_lock();
    });
  }
  ~LockReleasedOnWait() {
    FileRetryWaitForTesting::set(nullptr);
    release_copy_lock();
  }
};

TEST(CopyFileTest, RetryOutlastsABriefLock) {
  TestFolder temp;
  const std::wstring source = temp.make_file(L"a.txt", "source");
  LockReleasedOnWait waits;
  DWORD error = 0;
  const auto locked_copy = [&](uint32_t flags) {
    g_copy_waits.clear();
    g_copy_lock = CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool copied = copy_file(source.c_str(), (temp / L"b.txt").c_str(), flags);
    error = GetLastError();
    release_copy_lock();
    return copied;
  };
  EXPECT_FALSE(locked_copy(0));
  EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(g_copy_waits.empty()) << "no retry without the flag";
  EXPECT_TRUE(locked_copy(CopyFlags::Retry));
  EXPECT_EQ(g_copy_waits, std::vector<uint32_t>{100}) << "one wait of 100 ms, then the copy";
  EXPECT_EQ(read_text(temp / L"b.txt"), "source");
}

// --- same_file ---

TEST(SameFileTest, NamesOfOneFile) {
  TestFolder temp;
  const std::wstring a = temp.make_file(L"A Long Name.txt", "same size");
  const std::wstring b = temp.make_file(L"other.txt", "same size");
  const std::wstring dotted = temp.path() + L"\\.\\A Long Name.txt";
  EXPECT_TRUE(same_file(a.c_str(), a.c_str()));
  EXPECT_TRUE(same_file(a.c_str(), short_name_of(a).c_str()));
  EXPECT_TRUE(same_file(a.c_str(), dotted.c_str()));
  EXPECT_FALSE(same_file(a.c_str(), b.c_str()));
  EXPECT_FALSE(same_file(a.c_str(), (temp / L"missing.txt").c_str()));
  EXPECT_TRUE(same_file(L"C:\\no such\\file", L"C:\\no such\\file"));  // identical text
}

// --- remove_folder ---

TEST(RemoveFolderTest, DriveRootsAndShortPathsAreRefused) {
  for (const wchar_t* path : {L"C:\\", L"C:", L"C", L"", L"\\\\"}) {
    SetLastError(0);
    EXPECT_FALSE(remove_folder(path, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
  }
  EXPECT_FALSE(remove_folder("C:\\", 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
}

TEST(RemoveFolderTest, ShellClutterGoesFirstUnlessKept) {
  TestFolder temp;
  for (const uint32_t flags : {0u, kKeepFolderClutter}) {
    const std::wstring folder = temp.make_folder(L"shown");
    temp.make_file(L"shown\\desktop.ini", "[.ShellClassInfo]", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                              FILE_ATTRIBUTE_READONLY);
    temp.make_file(L"shown\\Thumbs.db", "cache", FILE_ATTRIBUTE_HIDDEN);
    const bool removed = remove_folder((folder + L"\\").c_str(), flags);
    EXPECT_EQ(removed, flags == 0);
    if (!removed) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    }
    EXPECT_EQ(exists(folder), flags != 0);
  }
}

TEST(RemoveFolderTest, OtherContentStaysAndMissingIsPathNotFound) {
  TestFolder temp;
  const std::wstring folder = temp.make_folder(L"full");
  temp.make_file(L"full\\data.txt");
  EXPECT_FALSE(remove_folder(folder.c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(exists(temp / L"full\\data.txt"));
  EXPECT_FALSE(remove_folder((temp / L"missing").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// --- canonical folders ---

TEST(CanonicalFolderTest, OneFormPerFolderAndRootsKnown) {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring win(windows);
  struct Case {
    std::wstring input;
    std::wstring canonical;  // compared without regard to case
    bool root;
  };
  const Case cases[] = {
      {L"C:\\", L"C:", true},
      {L"C:", L"C:", true},
      {L"  c:\\.\\  ", L"C:", true},
      {L"\\\\?\\C:\\", L"C:", true},
      {L"\\\\.\\C:\\", L"C:", true},
      {L"C:\\x\\..\\" + win.substr(3) + L"\\", win, false},
      {L"\\\\?\\" + win + L"\\", win, false},
      {L"C:\\Program Files\\App\\.\\", L"C:\\Program Files\\App", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.input));
    const String canonical = canonical_folder(c.input.c_str());
    EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, canonical.wide(), -1, c.canonical.c_str(), -1),
              CSTR_EQUAL)
        << narrow(canonical.wide());
    EXPECT_EQ(is_root_folder(canonical), c.root);
  }
  // Shares: the text alone decides, nothing is asked of the network.
  for (const wchar_t* root : {L"\\\\server\\share", L"\\\\server", L""}) EXPECT_TRUE(is_root_folder(String(root)));
  EXPECT_FALSE(is_root_folder(String(L"\\\\server\\share\\app")));
}

// --- remove_folder_tree ---

std::wstring known_folder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
  return buffer;
}

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return buffer;
}

TEST(RemoveFolderTreeTest, RefusesSystemFoldersAndDriveRoots) {
  wchar_t windows[MAX_PATH], system[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring profile = known_folder(CSIDL_PROFILE);
  const std::wstring profiles = profile.substr(0, profile.rfind(L'\\'));
  const std::wstring program_files_32 = known_folder(CSIDL_PROGRAM_FILESX86);
  const std::wstring common_files_32 = known_folder(CSIDL_PROGRAM_FILES_COMMONX86);
  const std::wstring program_files_64 = environment(L"ProgramW6432");
  const std::wstring common_files_64 = environment(L"CommonProgramW6432");
  ASSERT_FALSE(program_files_32.empty());
  ASSERT_FALSE(profile.empty());

  // A canary in each folder shows that nothing there was touched.
  std::wstring canary_folders[] = {windows, system, program_files_32, common_files_32, profiles};
  for (const std::wstring& folder : canary_folders) testing::write_text(folder + L"\\cavalon-canary.txt", "alive");

  std::wstring upper_windows = windows;
  for (wchar_t& c : upper_windows) c = wchar_t(towupper(c));
  const std::wstring refused[] = {
      windows,
      std::wstring(windows) + L"\\",
      L"  " + upper_windows + L"  ",
      system,
      std::wstring(system) + L"\\..",
      std::wstring(system) + L"\\.\\..\\system32",
      program_files_32,
      short_name_of(program_files_32),
      common_files_32,
      program_files_64.empty() ? program_files_32 : program_files_64,
      common_files_64.empty() ? common_files_32 : common_files_64,
      profiles,
      profile + L"\\..",
      L"C:\\",
      L"C:\\.",
      L"C:\\\\",
      L"  C:\\  ",
      L"C:\\windows\\..",
      L"C:",
      L"\\\\?\\C:\\",
      L"\\\\?\\" + std::wstring(windows),
      L"\\\\.\\C:\\",
  };
  for (const std::wstring& path : refused) {
    SCOPED_TRACE(narrow(path));
    EXPECT_TRUE(is_protected_folder(path.c_str()));
    SetLastError(0);
    EXPECT_FALSE(remove_folder_tree(path.c_str(), DeleteFlags::MissingIsSuccess));
    EXPECT_NE(GetLastError(), 0u);
  }
  // Their subfolders are anybody's.
  for (const std::wstring& path : {std::wstring(windows) + L"\\Temp", program_files_32 + L"\\App", profile,
                                   std::wstring(L"C:\\App")})
    EXPECT_FALSE(is_protected_folder(path.c_str())) << narrow(path);
  // Relative names are taken from the current folder.
  const String saved = current_folder();
  ASSERT_TRUE(set_current_folder(system));
  EXPECT_FALSE(remove_folder_tree(L"..\\system32", 0));
  EXPECT_FALSE(remove_folder_tree(L"drivers\\..", 0));
  ASSERT_TRUE(set_current_folder(saved.wide()));

  for (const std::wstring& folder : canary_folders) {
    const std::wstring canary = folder + L"\\cavalon-canary.txt";
    EXPECT_EQ(read_text(canary), "alive");
    DeleteFileW(canary.c_str());
  }
}

TEST(RemoveFolderTreeTest, RemovesEverythingBelow) {
  TestFolder temp;
  const std::wstring root = temp.make_folder(L"app");
  temp.make_folder(L"app\\bin");
  temp.make_folder(L"app\\bin\\plugins");
  temp.make_folder(L"app\\empty");
  temp.make_file(L"app\\readme.txt");
  temp.make_file(L"app\\bin\\app.exe", "MZ", FILE_ATTRIBUTE_READONLY);
  temp.make_file(L"app\\bin\\plugins\\one.dll", "MZ", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  temp.make_file(L"app\\bin\\desktop.ini", "[x]", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  SetLastError(kErrorScheduledForRestart);
  EXPECT_TRUE(remove_folder_tree(root.c_str(), 0));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(exists(root));
  EXPECT_TRUE(exists(temp.path()));
}

TEST(RemoveFolderTreeTest, KeptReadOnlyFileFailsButTheRestGoes) {
  TestFolder temp;
  const std::wstring root = temp.make_folder(L"app");
  temp.make_folder(L"app\\a");
  temp.make_folder(L"app\\z");
  temp.make_file(L"app\\a\\one.txt");
  temp.make_file(L"app\\m-locked.txt", "x", FILE_ATTRIBUTE_READONLY);
  temp.make_file(L"app\\z\\two.txt");
  EXPECT_FALSE(remove_folder_tree(root.c_str(), DeleteFlags::KeepReadOnly));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(exists(temp / L"app\\m-locked.txt"));
  EXPECT_FALSE(exists(temp / L"app\\a"));
  EXPECT_FALSE(exists(temp / L"app\\z"));
}

// Wine starts host programs too, but cannot wait for them.
bool run_host_command(std::wstring command, const std::wstring& in_folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, in_folder.c_str(), &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}
// Up to two minutes: a host program started under load takes its time, and
// a link that seems never to come would skip the test.
DWORD attributes_once_changed(const std::wstring& path, DWORD before) {
  DWORD attributes = before;
  for (int i = 0; i < 2400 && attributes == before; ++i) {
    Sleep(50);
    attributes = GetFileAttributesW(path.c_str());
  }
  return attributes;
}
// Wine shows a host symbolic link to a folder as a linked folder (directory
// and reparse point), and the host's ln makes one; the link is polled for.
// False when no linked folder appeared.
bool make_folder_link(const std::wstring& in_folder, const std::wstring& target, const std::wstring& link) {
  if (!run_host_command(L"Z:\\bin\\ln -s " + target + L" " + link, in_folder)) return false;
  const DWORD attributes = attributes_once_changed(in_folder + L"\\" + link, INVALID_FILE_ATTRIBUTES);
  const DWORD linked = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & linked) == linked;
}
// Wine cannot remove a link it shows, so the host does, while the link still
// leads somewhere (a dangling one no longer shows).
void remove_folder_link(const std::wstring& in_folder, const std::wstring& link) {
  const std::wstring path = in_folder + L"\\" + link;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && run_host_command(L"Z:\\bin\\rm -f " + link, in_folder))
    attributes_once_changed(path, attributes);
}

TEST(RemoveFolderTreeTest, LinkedFoldersGoAsLinksAndWhatTheyPointToStays) {
  TestFolder temp;
  temp.make_folder(L"kept");
  const std::wstring precious = temp.make_file(L"kept\\precious.txt", "keep");
  temp.make_folder(L"tree");
  const std::wstring own = temp.make_file(L"tree\\own.txt");
  if (!make_folder_link(temp.path(), L"kept", L"top_link") || !make_folder_link(temp / L"tree", L"../kept", L"inner"))
    GTEST_SKIP() << "no folder links on this system";

  // Windows removes a link as a link; Wine 8 cannot remove one at all and
  // says so. Either way what it points to stays.
  const bool top = remove_folder_tree((temp / L"top_link").c_str(), 0);
  EXPECT_EQ(read_text(precious), "keep");
  EXPECT_EQ(top, !exists(temp / L"top_link"));

  const bool tree = remove_folder_tree((temp / L"tree").c_str(), 0);
  EXPECT_EQ(read_text(precious), "keep");
  EXPECT_FALSE(exists(own));
  EXPECT_EQ(tree, !exists(temp / L"tree"));
  remove_folder_link(temp.path(), L"top_link");
  remove_folder_link(temp / L"tree", L"inner");
}

TEST(RemoveFolderTreeTest, MissingTreeCountsAsRemoved) {
  TestFolder temp;
  EXPECT_TRUE(remove_folder_tree((temp / L"never there").c_str(), 0));
}

TEST(RemoveFolderTreeTest, FolderHeldOpenByPendingDeletionIsLeftAfterTheWait) {
  TestFolder temp;
  const std::wstring root = temp.make_folder(L"app");
  const std::wstring file = temp.make_file(L"app\\in use.txt");
  // Another program's handle that allows deletion: the delete succeeds, yet
  // the name stays until the handle is closed.
  const HANDLE other = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(remove_folder_tree(root.c_str(), 0));
  EXPECT_TRUE(exists(root));
  CloseHandle(other);
  EXPECT_TRUE(remove_folder_tree(root.c_str(), 0));
  EXPECT_FALSE(exists(root));
}

TEST(RemoveFolderTreeTest, FolderFreedDuringTheWaitIsRemoved) {
  TestFolder temp;
  const std::wstring root = temp.make_folder(L"app");
  const std::wstring file = temp.make_file(L"app\\in use.txt");
  const HANDLE other = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  std::thread closer([other] {
    Sleep(300);
    CloseHandle(other);
  });
  EXPECT_TRUE(remove_folder_tree(root.c_str(), 0));
  closer.join();
  EXPECT_FALSE(exists(root));
}

int dispatched = 0;
LRESULT CALLBACK counting_window(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_APP) ++dispatched;
  return DefWindowProcW(window, message, w_param, l_param);
}

TEST(RemoveFolderTreeTest, PumpMessagesDispatchesWhileWorking) {
  const HWND window = testing_support::make_message_window(L"cavalon-pump-test", counting_window);
  ASSERT_NE(window, nullptr);
  TestFolder temp;
  for (const uint32_t flags : {0u, uint32_t(DeleteFlags::PumpMessages)}) {
    dispatched = 0;
    temp.make_folder(L"app");
    temp.make_file(L"app\\a.txt");
    PostMessageW(window, WM_APP, 0, 0);
    PostQuitMessage(7);
    EXPECT_TRUE(remove_folder_tree((temp / L"app").c_str(), flags));
    EXPECT_EQ(dispatched, flags ? 1 : 0);
    // The quit request survives for the program's own loop.
    MSG message;
    bool quit = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) quit = message.wParam == 7;
      else DispatchMessageW(&message);
    }
    EXPECT_TRUE(quit);
  }
  DestroyWindow(window);
}

// --- current folder ---

TEST(CurrentFolderTest, LongFolderNeedsTheSecondRead) {
  TestFolder temp;
  std::wstring deep = temp.path();
  while (deep.size() < 140) {
    deep += L"\\a rather long folder name";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  const String saved = current_folder();
  ASSERT_TRUE(set_current_folder(deep.c_str()));
  EXPECT_EQ(w(current_folder()), deep);
  ASSERT_TRUE(set_current_folder(saved.wide()));
  EXPECT_EQ(w(current_folder()), w(saved));
}

TEST(CurrentFolderTest, NarrowFormMarksNonAnsiNames) {
  TestFolder temp;
  const std::wstring folder = temp.make_folder(L"\u03a9\u4e2d");
  const String saved = current_folder();
  ASSERT_TRUE(set_current_folder(folder.c_str()));
  const String narrow = current_folder_narrow();
  EXPECT_EQ(narrow.byte_at(0), '|');
  ASSERT_TRUE(set_current_folder(saved.wide()));
  ASSERT_TRUE(set_current_folder(narrow.bytes()));
  EXPECT_EQ(w(current_folder()), folder);
  ASSERT_TRUE(set_current_folder(saved.wide()));
}

}  // namespace
}  // namespace cavalon
