/*
 * Exercises File on real files: how opening fails and retries, how names are turned into paths,
 * and how reads, writes, seeks, times and identity behave. Tests that touch the disk mostly work
 * in a ScratchFolder of their own and check results through a second route, such as a direct
 * system call or ScratchFolder::read. The checks in FileModesTest run twice, once on the file and
 * once on its memory image, and so hold both to the same results and messages. Retry waits go to a
 * replaceable hook that is global, so a test that sets it has to put it back.
 */
#include "core/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

using F = FileOpenFlags;

// The String's own length is used, so zeros inside the text take part in the comparison.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
// Bytes are copied as they are, without conversion, which lets file contents and messages be
// compared alike.
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

String utf8_path(const std::wstring& wide) {
  return marked_path_text(wide.c_str());
}

// Records the waits between open retries instead of sleeping.
std::vector<uint32_t> g_waits;
// Keeps the recording hook in place for its own lifetime. The list is cleared on construction and
// not on destruction; since g_waits is shared, two of these must not overlap.
struct RecordedWaits {
  RecordedWaits() {
    g_waits.clear();
    FileRetryWaitForTesting::set([](uint32_t ms) { g_waits.push_back(ms); });
  }
  ~RecordedWaits() { FileRetryWaitForTesting::set(nullptr); }
};

// Returns a letter from Q to Y that has no drive, or 0 when they are all in use, which callers
// have to check. In the mask from GetLogicalDrives bit 0 is A, so Q is tested as bit 16.
wchar_t missing_drive_letter() {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter)
    if (!(drives & (1u << (letter - L'A')))) return letter;
  return 0;
}

// Pins the text for each code. 23, -1 and 1000 lie outside the known range and must give the text
// of code 1 instead of failing.
TEST(FileErrorTest, FixedMessages) {
  struct Case {
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {0, "Success."},
      {1, "An unknown error occurred."},
      {2, "The filename is invalid."},
      {3, "The file was not found."},
      {4, "The directory does not exist."},
      {5, "The file is locked by another application."},
      {6, "Failed to read the file into memory."},
      {7, "Failed to write data to the file."},
      {8, "Too many files are already open."},
      {9, "An invalid parameter was used."},
      {10, "The file already exists."},
      {11, "Too many indexed files exist."},
      {12, "Access denied."},
      {13, "The file's Read-Only attribute is set."},
      {14, "The file's contents are corrupted."},
      {15, "Deletion failed."},
      {16, "The file is too large to load into memory."},
      {17, "Aborted by the user."},
      {18, "Failed to create the directory."},
      {19, "The network path is not valid."},
      {20, "The device is not ready (usually because no disk is inserted)."},
      {21, "The drive does not exist."},
      {22, "Erasure verification failed."},
      {23, "An unknown error occurred."},
      {-1, "An unknown error occurred."},
      {1000, "An unknown error occurred."},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(file_error_message(c.code), c.message) << c.code;
    String expected;
    // The wide message is compared with the converted narrow one, so the two forms cannot drift
    // apart.
    to_utf16(c.message, kUpToZero, expected);
    EXPECT_EQ(w(file_error_message_wide(c.code)), w(expected)) << c.code;
  }
}

// ----------------------------------------------------------- open errors

TEST(FileOpenTest, ErrorCodesForRealPaths) {
  ScratchFolder folder;
  const std::wstring existing = folder.write(L"existing.txt", "data");
  const std::wstring read_only = folder.write(L"read-only.txt", "data");
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  const wchar_t drive = missing_drive_letter();
  // Without a free letter the missing-drive case could not be built, so the test stops here.
  ASSERT_NE(drive, 0);
  const std::wstring on_missing_drive = std::wstring(1, drive) + L":\\folder\\file.txt";

  // One attempt to open and its outcome. system_error is compared only when a failure is expected.
  struct Case {
    const char* what;
    std::wstring name;
    uint32_t flags;
    FileError expected;
    DWORD system_error;
  };
  // A missing folder and a missing drive give the same system error, ERROR_PATH_NOT_FOUND, yet
  // must be told apart as FolderMissing and NoSuchDrive. The read-only file opens here because
  // NoWrite asks for no write access.
  const Case cases[] = {
      {"missing file", folder.file(L"missing.txt"), F::OpenExisting, FileError::NotFound, ERROR_FILE_NOT_FOUND},
      {"missing folder", folder.file(L"no folder\\x.txt"), F::OpenExisting, FileError::FolderMissing,
       ERROR_PATH_NOT_FOUND},
      {"missing folder, create", folder.file(L"no folder\\x.txt"), F::CreateAlways, FileError::FolderMissing,
       ERROR_PATH_NOT_FOUND},
      {"missing drive", on_missing_drive, F::OpenExisting, FileError::NoSuchDrive, ERROR_PATH_NOT_FOUND},
      {"folder opened as a file", folder.path(), F::OpenExisting, FileError::AccessDenied, ERROR_ACCESS_DENIED},
      {"invalid character", folder.file(L"a<b.txt"), F::CreateAlways, FileError::InvalidName, ERROR_INVALID_NAME},
      {"create new over existing", existing, F::CreateNew, FileError::AlreadyExists, ERROR_FILE_EXISTS},
      {"blank name", L"  ", F::OpenExisting, FileError::InvalidName, ERROR_INVALID_NAME},
      {"read-only for reading", read_only, F::OpenExisting | F::NoWrite, FileError::Success, 0},
      {"existing", existing, F::OpenExisting, FileError::Success, 0},
  };
  for (const Case& c : cases) {
    File file;
    const FileError result = file.open_wide(c.name.c_str(), c.flags);
    // Read straight after the open, before the checks below make calls that could change it.
    const DWORD error = GetLastError();
    EXPECT_EQ(int(result), int(c.expected)) << c.what;
    if (c.expected != FileError::Success) {
      EXPECT_EQ(error, c.system_error) << c.what;
      EXPECT_FALSE(file.is_open()) << c.what;
      EXPECT_EQ(b(file.error_message()), file_error_message(c.expected)) << c.what;
      // Even after a failed open the object keeps the path it tried. Invalid names are left out of
      // this comparison.
      if (c.expected != FileError::InvalidName) {
        EXPECT_EQ(w(file.wide_path()), c.name) << c.what;
      }
    } else {
      EXPECT_TRUE(file.is_open()) << c.what;
    }
  }
  // DeleteFileW refuses read-only files, so the attribute comes off before the scratch folder goes
  // out of scope.
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileOpenTest, ReadOnlyFileOpenedForWriting) {
  ScratchFolder folder;
  const std::wstring read_only = folder.write(L"read-only.txt", "data");
  const std::wstring writable = folder.write(L"writable.txt", "data");
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  File file;
  // Without NoWrite the open asks for write access too, which the attribute forbids.
  const FileError result = file.open_wide(read_only.c_str(), F::OpenExisting);
  if (result == FileError::Success) {
    // Wine run as root opens read-only files for writing: the Unix
    // permissions it maps the attribute to do not bind root.
    std::printf("note: the system opened a read-only file for writing (Wine as root)\n");
  } else {
    EXPECT_EQ(int(result), int(FileError::ReadOnly));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(b(file.error_message()), "The file's Read-Only attribute is set.");
  }
  // What access denied becomes depends on the attribute and on the access asked for.
  EXPECT_EQ(int(file_error_for_open(ERROR_ACCESS_DENIED, String(read_only.c_str()), true)), int(FileError::ReadOnly));
  // Choosing the result may involve further system calls on the path, but the caller must still
  // find the original error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // The same file without write access wanted: the attribute cannot be the reason, so the plain
  // AccessDenied stays. The next check is the reverse, write access on a file that lacks the
  // attribute.
  EXPECT_EQ(int(file_error_for_open(ERROR_ACCESS_DENIED, String(read_only.c_str()), false)),
            int(FileError::AccessDenied));
  EXPECT_EQ(int(file_error_for_open(ERROR_ACCESS_DENIED, String(writable.c_str()), true)),
            int(FileError::AccessDenied));
  // In the branch where the open succeeded the file is still open; it is closed before its
  // attribute is changed.
  file.close();
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileOpenTest, SystemErrorsMapToFileErrors) {
  const String path(L"C:\\x.txt");
  const wchar_t drive = missing_drive_letter();
  const String on_missing_drive = String::format(L"%lc:\\x.txt", drive);
  struct Case {
    DWORD error;
    const String* path;
    FileError expected;
  };
  // The mapping is tested with made-up errors, because most of them are hard to cause with real
  // files. ERROR_PATH_NOT_FOUND appears twice and gives a different result for the drive that does
  // not exist. ERROR_DISK_FULL stands for errors without a FileError of their own, which become
  // Unknown.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, &path, FileError::NotFound},
      {ERROR_PATH_NOT_FOUND, &path, FileError::FolderMissing},
      {ERROR_PATH_NOT_FOUND, &on_missing_drive, FileError::NoSuchDrive},
      {ERROR_INVALID_DRIVE, &path, FileError::NoSuchDrive},
      {ERROR_TOO_MANY_OPEN_FILES, &path, FileError::TooManyOpen},
      {ERROR_NOT_READY, &path, FileError::NotReady},
      {ERROR_SHARING_VIOLATION, &path, FileError::Locked},
      {ERROR_REM_NOT_LIST, &path, FileError::BadNetworkPath},
      {ERROR_BAD_NETPATH, &path, FileError::BadNetworkPath},
      {ERROR_NETNAME_DELETED, &path, FileError::BadNetworkPath},
      {ERROR_NETWORK_ACCESS_DENIED, &path, FileError::BadNetworkPath},
      {ERROR_BAD_NET_NAME, &path, FileError::BadNetworkPath},
      {ERROR_NO_NETWORK, &path, FileError::BadNetworkPath},
      {ERROR_BAD_PATHNAME, &path, FileError::BadNetworkPath},
      {ERROR_FILE_EXISTS, &path, FileError::AlreadyExists},
      {ERROR_INVALID_PARAMETER, &path, FileError::InvalidParameter},
      {ERROR_INVALID_NAME, &path, FileError::InvalidName},
      {ERROR_DISK_FULL, &path, FileError::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int(file_error_for_open(c.error, *c.path, false)), int(c.expected)) << c.error;
    // The code passed in must be the last error afterwards, whatever was looked up to choose the
    // result.
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(FileOpenTest, EmptyNarrowNameIsInvalid) {
  File file;
  EXPECT_EQ(int(file.open("", F::OpenExisting)), int(FileError::InvalidName));
  // The cast gives null the type const char*, so it is the narrow overload that is tested.
  EXPECT_EQ(int(file.open(static_cast<const char*>(nullptr), F::OpenExisting)), int(FileError::InvalidName));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
}

TEST(FileOpenTest, LockedFileIsRetriedThenReportedAsLocked) {
  ScratchFolder folder;
  const std::wstring name = folder.write(L"locked.txt", "data");
  // A share mode of 0 makes every further open of this file fail with ERROR_SHARING_VIOLATION
  // while holder is open.
  HANDLE holder = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  struct Case {
    const char* what;
    uint32_t flags;
    std::vector<uint32_t> waits;
  };
  // The waits show the number of attempts, which is one more than the number of entries. By
  // default five waits of 100 ms make six attempts. With RetryOnce the first wait is 150 ms, and
  // two sharing retries of 100 ms follow, four attempts in all. Both flags together leave just the
  // single 150 ms retry.
  const Case cases[] = {
      {"default: six attempts", F::OpenExisting, {100, 100, 100, 100, 100}},
      {"retry once, then two sharing retries", F::OpenExisting | F::RetryOnce, {150, 100, 100}},
      {"no sharing retry", F::OpenExisting | F::NoSharingRetry, {}},
      {"retry once without sharing retries", F::OpenExisting | F::RetryOnce | F::NoSharingRetry, {150}},
  };
  for (const Case& c : cases) {
    RecordedWaits waits;
    File file;
    // NoWrite shows that even a plain read is kept out by the holder.
    EXPECT_EQ(int(file.open_wide(name.c_str(), c.flags | F::NoWrite)), int(FileError::Locked)) << c.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << c.what;
    EXPECT_EQ(g_waits, c.waits) << c.what;
  }
  {
    RecordedWaits waits;
    File file;
    // A missing file is no sharing problem, so the sharing retries do not run and the single wait
    // comes from RetryOnce.
    EXPECT_EQ(int(file.open_wide(folder.file(L"gone.txt").c_str(), F::OpenExisting | F::RetryOnce)),
              int(FileError::NotFound));
    EXPECT_EQ(g_waits, std::vector<uint32_t>{150}) << "any failure is retried once";
  }
  // The holder lets go while we wait: the retry succeeds.
  {
    // A lambda without a capture can reach a static but not the local holder.
    static HANDLE s_holder;
    s_holder = holder;
    // Runs in place of the first wait: the first attempt fails, this closes the blocking handle,
    // and the second attempt gets in.
    FileRetryWaitForTesting::set([](uint32_t) {
      CloseHandle(s_holder);
      s_holder = nullptr;
    });
    File file;
    EXPECT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting)), int(FileError::Success));
    FileRetryWaitForTesting::set(nullptr);
    // Null proves that a wait took place, so the open did not succeed at its first attempt. It
    // also shows that the handle is closed and needs no clean-up.
    EXPECT_EQ(s_holder, nullptr);
  }
}

TEST(FileOpenTest, ReadSharingImpliesWriteSharingWithoutWriteAccess) {
  ScratchFolder folder;
  const std::wstring name = folder.write(L"shared.txt", "data");
  File reader;
  // Comparing with 0 means FileError::Success, as in the tests that follow. The flags ask for
  // ShareRead only; NoWrite is what widens the sharing to writers.
  ASSERT_EQ(int(reader.open_wide(name.c_str(), F::OpenExisting | F::NoWrite | F::ShareRead)), 0);
  // A writer elsewhere gets in because the reader's sharing was widened.
  HANDLE writer = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The writer itself has to share reading, since the reader is still open; what remains to be
  // decided is whether the reader lets it write.
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  File exclusive;
  // CreateAlways without NoWrite keeps write access, so here the sharing is not widened.
  ASSERT_EQ(int(exclusive.open_wide(folder.file(L"other.txt").c_str(), F::CreateAlways | F::ShareRead)), 0);
  // This handle shares both reading and writing, so a refusal can only come from what the first
  // one does not share.
  HANDLE second = CreateFileW(folder.file(L"other.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE) << "with write access, ShareRead alone does not share writing";
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
}

TEST(FileOpenTest, MarkedUtf8PathsOpenFilesWithNonAsciiNames) {
  ScratchFolder folder;
  // Accented Latin, Chinese and Cyrillic letters in one name: no single-byte code page holds them
  // all, so a detour through such a code page would lose some.
  const std::wstring wide_name = folder.file(L"caf\u00E9 \u4E2D\u6587 \u0436.txt");
  {
    // Made with a direct system call, so the name on disk does not depend on the class under test.
    HANDLE h = CreateFileW(wide_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(h, "hello", 5, &written, nullptr);
    CloseHandle(h);
  }
  const String narrow = utf8_path(wide_name);
  // The leading '|' is the mark that tells a UTF-8 path from other narrow text.
  ASSERT_EQ(narrow.byte_at(0), '|');
  File file;
  ASSERT_EQ(int(file.open(narrow.bytes(), F::OpenExisting | F::NoWrite)), 0);
  // path() gives back the marked text as it was passed in, while wide_path() holds the UTF-16 form
  // used for the file.
  EXPECT_EQ(b(file.path()), b(narrow));
  EXPECT_EQ(w(file.wide_path()), wide_name);
  String content;
  ASSERT_TRUE(file.read_all(content));
  EXPECT_EQ(b(content), "hello");
  file.close();

  // Creating through a marked path makes the file with the UTF-16 name.
  const std::wstring created = folder.file(L"\u00FCber.txt");
  File writer;
  ASSERT_EQ(int(writer.open(utf8_path(created).bytes(), F::CreateAlways)), 0);
  writer.close();
  EXPECT_TRUE(ScratchFolder::exists(created));

  // A wide name is kept in both forms too.
  File wide_open;
  ASSERT_EQ(int(wide_open.open_wide(wide_name.c_str(), F::OpenExisting | F::NoWrite)), 0);
  // The narrow form is made from the wide name here, and converting it back must lose nothing.
  EXPECT_EQ(w(path::to_wide(wide_open.path())), wide_name);
}

TEST(FileOpenDeathTest, RequiredFileThatCannotBeOpenedEndsTheProgram) {
  // Nothing is created: the child process of a death test leaves without clean-up.
  const String narrow = wide_to_path_text(path::join(temp_folder().wide(), L"cavalon-missing\\needed.dat").wide());
  // EXPECT_EXIT runs the block in a child process and matches what that writes to stderr. The
  // display function prints there, so the pattern can check the whole message from "^" to "$". The
  // folder is missing as well as the file, hence the directory message and not the one for a
  // missing file.
  EXPECT_EXIT(
      {
        set_fatal_display([](const char* message) { std::fprintf(stderr, "DISPLAY[%s]", message); });
        File file;
        (void)file.open_required(narrow.bytes(), F::OpenExisting);
      },
      testing::ExitedWithCode(1),
      "^DISPLAY\\[Failed to open required file:\r\n.*needed.dat\r\n\r\nThe directory does not exist.\\]$");
}

// ------------------------------------------------------------- name kinds

TEST(FileOpenTest, NameKindsMakeTemporaryFiles) {
  ScratchFolder folder;
  const std::wstring temp = w(temp_folder());
  // The meaning of name changes with kind: it is empty, a folder, a path whose folder is used, or
  // an extension without its dot.
  struct Case {
    const char* what;
    uint32_t kind;
    std::wstring name;
    std::wstring expected_folder;
    const wchar_t* extension;
  };
  // The folder "new" does not exist beforehand, so that case also needs the open to create it.
  const Case cases[] = {
      {"in the temporary folder", F::TempInTempFolder, L"", temp, L".tmp"},
      {"in a given folder", F::TempInFolder, folder.path(), folder.path(), L".tmp"},
      {"in a new given folder", F::TempInFolder, folder.file(L"new"), folder.file(L"new"), L".tmp"},
      {"beside a path", F::TempBesidePath, folder.file(L"x.txt"), folder.path(), L".tmp"},
      {"with an extension", F::TempWithExtension, L"log", temp, L".log"},
  };
  for (const Case& c : cases) {
    File file;
    // OpenExisting succeeds although the test made no such file: the name kind has already created
    // it.
    ASSERT_EQ(int(file.open_wide(c.name.c_str(), c.kind | F::OpenExisting)), 0) << c.what;
    const std::wstring made = w(file.wide_path());
    EXPECT_EQ(w(path::parent(made.c_str())), c.expected_folder) << c.what;
    // Each extension in the table has four characters with its dot, so the last four are compared.
    EXPECT_EQ(made.substr(made.size() - 4), c.extension) << c.what;
    EXPECT_EQ(w(path::file_name(made.c_str())).substr(0, 3), L"KVT") << c.what;
    EXPECT_TRUE(file.write("x", 1)) << c.what;
    // The file was opened without share flags, so it is closed before it is read by another route.
    file.close();
    EXPECT_EQ(ScratchFolder::read(made), "x") << c.what;
    // Some of these files lie in the system's temporary folder, outside the scratch folder, so
    // each is deleted by hand.
    DeleteFileW(made.c_str());
  }
}

TEST(FileOpenTest, RelativeToTempFolderAndCloseAfterOpen) {
  // The process id keeps two test runs at the same time from using the same file.
  const std::wstring name = L"cavalon-relative-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  File file;
  // The open succeeds and creates the file, yet the object ends up closed; only its path is still
  // there to ask for.
  ASSERT_EQ(int(file.open_wide(name.c_str(), F::RelativeToTemp | F::CreateAlways | F::CloseAfterOpen)), 0);
  EXPECT_FALSE(file.is_open());
  const std::wstring expected = w(temp_folder()) + L"\\" + name;
  EXPECT_EQ(w(file.wide_path()), expected);
  EXPECT_TRUE(ScratchFolder::exists(expected));
  DeleteFileW(expected.c_str());

  // The unused name-kind values mean "the name is the path".
  ScratchFolder folder;
  const std::wstring plain = folder.file(L"plain.txt");
  File other;
  ASSERT_EQ(int(other.open_wide(plain.c_str(), 0xC0000000u | F::CreateAlways)), 0);
  EXPECT_EQ(w(other.wide_path()), plain);
}

// ---------------------------------------------------------- reads, writes

// The same checks run against the file and against its memory image.
class FileModesTest : public testing::TestWithParam<bool> {
 protected:
  // True selects the memory image. The tests add this to their other flags and are otherwise the
  // same for both modes.
  uint32_t mode() const { return GetParam() ? F::LoadIntoMemory : 0; }
  // gtest builds a new fixture for each test and parameter, so the runs do not see each other's
  // files.
  ScratchFolder folder_;
};
// Bool() supplies false and true, so each TEST_P below runs once on the file and once in memory.
INSTANTIATE_TEST_SUITE_P(FileAndMemory, FileModesTest, testing::Bool());

TEST_P(FileModesTest, ReadResultsAndMessages) {
  const std::wstring name = folder_.write(L"r.bin", "0123456789");
  File file;
  ASSERT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting | F::NoWrite | mode())), 0);
  EXPECT_EQ(file.in_memory(), GetParam());
  char buffer[16] = {};

  // A length of 0 is fine for read_exact, while read_some further down reports it as an illegal
  // block size.
  EXPECT_TRUE(file.read_exact(buffer, 0));
  EXPECT_FALSE(file.read_exact(buffer, -1));
  EXPECT_EQ(b(file.error_message()), "Illegal block size -1");
  EXPECT_FALSE(file.read_exact(nullptr, 4));
  EXPECT_EQ(b(file.error_message()), "read(NULL)");
  // Reading starts at "0", which shows that the refused calls above did not move the position.
  ASSERT_TRUE(file.read_exact(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file.read_some(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(file.read_some(nullptr, 3), 0);
  EXPECT_EQ(b(file.error_message()), "NULL block pointer");
  EXPECT_EQ(file.read_some(buffer, 0), 0);
  EXPECT_EQ(b(file.error_message()), "Illegal block size 0");
  EXPECT_FALSE(file.read_exact(buffer, 5));  // three bytes are left
  EXPECT_EQ(b(file.error_message()), "Read past end of file");
  // Seven bytes had been read and three were left. The failed read_exact used those up, so the
  // position is now 10 and nothing more comes.
  EXPECT_EQ(file.read_some(buffer, 5), 0);  // at the end

  // The length comes before the offset: 2 bytes from position 8 are "89".
  EXPECT_TRUE(file.read_at(buffer, 2, 8));
  EXPECT_EQ(std::string(buffer, 2), "89");
  String range;
  // Here the start comes first: 5 bytes from position 2.
  EXPECT_TRUE(file.read_range_into(range, 2, 5));
  EXPECT_EQ(b(range), "23456");
  // 6 + 5 is 11, past the 10 bytes there are. The call fails as a whole and empties the string
  // instead of returning the four bytes that exist.
  EXPECT_FALSE(file.read_range_into(range, 6, 5));
  EXPECT_TRUE(range.empty());
  EXPECT_FALSE(file.read_range_into(range, -1, 2));
  String all;
  EXPECT_TRUE(file.read_all(all));
  EXPECT_EQ(b(all), "0123456789");
  EXPECT_EQ(file.size(), 10);
  // read_all delivers the file from its beginning, wherever the position was, and leaves it at the
  // end.
  EXPECT_EQ(file.tell(), 10);

  // The memory image obeys NoWrite too, although changing memory would need no access to the file.
  EXPECT_FALSE(file.write("x", 1));
  EXPECT_EQ(b(file.error_message()), "Write access denied");
}

TEST_P(FileModesTest, DetectEncoding) {
  // position_after is where reading goes on: behind the mark when one is found, otherwise back at
  // start.
  struct Case {
    std::string bytes;
    int64_t start;
    TextEncoding expected;
    int64_t position_after;
  };
  // The mark is looked for at the current position and not at the start of the file: from 1 a
  // two-byte mark ends at 3, from 2 a three-byte one at 5. Two bytes of the UTF-8 mark are not
  // enough and nothing is consumed. The first literal is split because "a" is a hex digit and
  // would join the \xFE before it.
  const Case cases[] = {
      {"\xFF\xFE" "a\0", 0, TextEncoding::Utf16LE, 2},
      {"\xFE\xFF\0a", 0, TextEncoding::Utf16BE, 2},
      {"\xEF\xBB\xBFx", 0, TextEncoding::Utf8, 3},
      {"\xEF\xBB\x41", 0, TextEncoding::None, 0},
      {"\xEF\xBB", 0, TextEncoding::None, 0},
      {"a", 0, TextEncoding::None, 0},
      {"", 0, TextEncoding::None, 0},
      {"plain text", 0, TextEncoding::None, 0},
      {"x\xFF\xFE", 1, TextEncoding::Utf16LE, 3},
      {"xy\xEF\xBB\xBF", 2, TextEncoding::Utf8, 5},
      {"xyz", 2, TextEncoding::None, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring name = folder_.write(L"enc" + std::to_wstring(n++) + L".txt", c.bytes);
    File file;
    ASSERT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting | F::NoWrite | mode())), 0);
    ASSERT_TRUE(file.seek_begin(c.start));
    // n has already been counted up, so a failure shows the case's index plus one.
    EXPECT_EQ(int(file.detect_encoding()), int(c.expected)) << n;
    EXPECT_EQ(file.tell(), c.position_after) << n;
  }
}

TEST_P(FileModesTest, WritesSeeksAndTruncation) {
  const std::wstring name = folder_.write(L"w.bin", "abcdef");
  File file;
  ASSERT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting | mode())), 0);
  ASSERT_TRUE(file.seek_begin(2));
  // The text is now "abXYef" and the position 4.
  ASSERT_TRUE(file.write("XY", 2));
  EXPECT_EQ(file.tell(), 4);
  ASSERT_TRUE(file.seek_end(1));  // past the end: the gap is filled with zeros
  // One past the end is position 7, so the zero goes to 6, "Z" to 7, and the size becomes 8.
  ASSERT_TRUE(file.write("Z", 1));
  EXPECT_EQ(file.size(), 8);
  ASSERT_TRUE(file.seek_current(-3));
  EXPECT_EQ(file.tell(), 5);
  // Cuts at the current position: 8 - 3 is 5, which leaves "abXYe".
  ASSERT_TRUE(file.truncate());
  EXPECT_EQ(file.size(), 5);
  String all;
  ASSERT_TRUE(file.read_all(all));
  EXPECT_EQ(b(all), "abXYe");
  // A seek to before the start is refused and the position stays at 5, where read_all had left it.
  EXPECT_FALSE(file.seek_current(-100));
  EXPECT_EQ(file.tell(), 5);

  EXPECT_TRUE(file.write("", 0));
  EXPECT_FALSE(file.write("x", -1));
  EXPECT_EQ(b(file.error_message()), "Illegal write size");
  EXPECT_EQ(file.size(), 5);

  // Two bytes replace five, so the rest of the old contents has to go as well.
  ASSERT_TRUE(file.write_all_replacing(String("12")));
  file.close();
  // Read from the disk after closing: in memory mode too, the changes must have reached the file
  // by then.
  EXPECT_EQ(ScratchFolder::read(name), "12");
}

TEST(FileTest, ClosedFileFailsWithInvalidHandle) {
  File file;
  char buffer[4];
  // Each operation is wrapped so that false means failure, whatever value it uses itself: 0 for
  // read_some, -1 for tell and size.
  struct Case {
    const char* what;
    bool (*operation)(File&, char*);
  };
  const Case cases[] = {
      {"read_exact", [](File& f, char* p) { return f.read_exact(p, 4); }},
      {"read_some", [](File& f, char* p) { return f.read_some(p, 4) != 0; }},
      {"write", [](File& f, char* p) { return f.write(p, 4); }},
      {"seek_begin", [](File& f, char*) { return f.seek_begin(0); }},
      {"tell", [](File& f, char*) { return f.tell() != -1; }},
      {"size", [](File& f, char*) { return f.size() != -1; }},
      {"truncate", [](File& f, char*) { return f.truncate(); }},
      {"flush", [](File& f, char*) { return f.flush(); }},
      {"set_write_time", [](File& f, char*) { return f.set_write_time(DateTime{2020, 1, 1, 0, 0, 0}); }},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so that an error left by the case before cannot pass for this
    // one's.
    SetLastError(0);
    EXPECT_FALSE(c.operation(file, buffer)) << c.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.what;
    EXPECT_EQ(b(file.error_message()), "File not open") << c.what;
  }
}

TEST(FileTest, LargeWritesGoOutInPiecesAndReadBack) {
  ScratchFolder folder;
  String data;
  // 2621440 + 17 is 2621457 bytes: two pieces of 1 MiB and a last one of 524305.
  data.set_length(5 * (1 << 20) / 2 + 17);  // 2.5 MiB and a bit: three pieces
  // The cast keeps the low byte; as 7 is odd, the values run through all 256 before they repeat,
  // zeros included.
  for (int32_t i = 0; i < data.length(); ++i) data.data()[i] = char(i * 7);
  File file;
  ASSERT_EQ(int(file.open_wide(folder.file(L"big.bin").c_str(), F::CreateAlways)), 0);
  file.set_flush_after_write(true);
  ASSERT_TRUE(file.write(data));
  EXPECT_EQ(file.size(), data.length());
  String back;
  ASSERT_TRUE(file.read_all(back));
  // Compared as a bool, so a failure does not print megabytes of data.
  EXPECT_TRUE(back == data);
}

TEST(FileTest, PositionsBeyondTwoGigabytes) {
  ScratchFolder folder;
  File file;
  ASSERT_EQ(int(file.open_wide(folder.file(L"sparse.bin").c_str(), F::CreateAlways)), 0);
  // 3221225472, above the 2147483647 that 32 bits with a sign can hold. The cast comes before the
  // shift so that the shift is done in 64 bits.
  const int64_t beyond = int64_t(3) << 30;
  ASSERT_TRUE(file.seek_begin(beyond));  // moving the pointer writes nothing
  EXPECT_EQ(file.tell(), beyond);
  SetLastError(0);
  // The position does not fit, so -1 comes with an overflow error and not a truncated number.
  EXPECT_EQ(file.tell32(), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ARITHMETIC_OVERFLOW));
  // The seek beyond the end has not made the file longer.
  EXPECT_EQ(file.size(), 0);
  ASSERT_TRUE(file.seek_begin(7));
  EXPECT_EQ(file.tell32(), 7);
}

TEST(FileTest, SeekToEndAndIdentity) {
  ScratchFolder folder;
  const std::wstring one = folder.write(L"one.txt", "12345");
  const std::wstring two = folder.write(L"two.txt", "12345");
  File a, a_again, other;
  // a has write access, so it and a_again both have to share writing as well as reading, or the
  // second open of one.txt would fail.
  ASSERT_EQ(int(a.open_wide(one.c_str(), F::OpenExisting | F::SeekToEnd | F::ShareRead | F::ShareWrite)), 0);
  EXPECT_EQ(a.tell(), 5);
  ASSERT_EQ(int(a_again.open_wide(one.c_str(), F::OpenExisting | F::NoWrite | F::ShareRead | F::ShareWrite)), 0);
  // A different file, so the share flags of the other two do not matter here.
  ASSERT_EQ(int(other.open_wide(two.c_str(), F::OpenExisting | F::NoWrite)), 0);
  FileIdentity ia, ib, ic;
  ASSERT_TRUE(a.system_info(ia));
  ASSERT_TRUE(a_again.system_info(ib));
  ASSERT_TRUE(other.system_info(ic));
  EXPECT_EQ(ia.volume_serial, ib.volume_serial);
  EXPECT_EQ(ia.file_index, ib.file_index);
  // Both files have the same contents and size; the index is what tells them apart.
  EXPECT_NE(ia.file_index, ic.file_index);
  EXPECT_EQ(ia.size, 5);
}

TEST(FileTest, TimesFromDateTimeAndFromAnotherFile) {
  ScratchFolder folder;
  const std::wstring name = folder.write(L"t.txt", "x");
  const std::wstring source_name = folder.write(L"source.txt", "y");
  File file, source;
  ASSERT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting)), 0);
  ASSERT_EQ(int(source.open_wide(source_name.c_str(), F::OpenExisting)), 0);
  const DateTime when{2019, 7, 14, 10, 20, 30};
  const DateTime created{2001, 2, 3, 4, 5, 6};
  ASSERT_TRUE(file.set_write_time(when));
  ASSERT_TRUE(source.set_creation_time(created));
  // This overload takes the time from another open file, here the one set a line earlier.
  ASSERT_TRUE(file.set_creation_time(source));
  // Month 0 is no date and hour -1 no time; either makes the call fail.
  EXPECT_FALSE(file.set_access_time(DateTime{2019, 0, 1, 0, 0, 0}));  // no date
  EXPECT_FALSE(file.set_access_time(DateTime{2019, 1, 1, -1, 0, 0}));  // no time

  FILETIME creation, access, write;
  ASSERT_TRUE(file.get_times(&creation, &access, &write));
  // The text matches what was set, so setting and reading use the same time base.
  EXPECT_EQ(b(from_file_time(write).to_text()), "2019/07/14 10:20:30");
  FILETIME source_creation;
  // Times that are not wanted may be passed as null.
  ASSERT_TRUE(source.get_times(&source_creation, nullptr, nullptr));
  // The source's own time decides whether the copy can be checked: if the file system did not keep
  // that one, the copied one says nothing.
  if (b(from_file_time(source_creation).to_text()) == "2001/02/03 04:05:06") {
    EXPECT_EQ(b(from_file_time(creation).to_text()), "2001/02/03 04:05:06");
  } else {
    // Wine accepts creation times but does not keep them on a Unix file system.
    std::printf("note: the file system does not keep creation times (Wine)\n");
  }
}

TEST(FileTest, LoadIntoMemoryServesReadsAfterTheFileChanged) {
  ScratchFolder folder;
  const std::wstring name = folder.write(L"m.txt", "original");
  File file;
  // Both share flags are needed so that the second writer can open the file while this one holds
  // it.
  ASSERT_EQ(int(file.open_wide(name.c_str(), F::OpenExisting | F::NoWrite | F::ShareRead | F::ShareWrite |
                                                 F::LoadIntoMemory)),
            0);
  {
    // Another writer changes the file; the image does not follow.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "CHANGED!", 8, &written, nullptr);
    CloseHandle(h);
    // Makes sure the file on disk did change; otherwise reading "original" below would prove
    // nothing.
    ASSERT_EQ(ScratchFolder::read(name), "CHANGED!");
  }
  char buffer[8];
  ASSERT_TRUE(file.read_exact(buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "original");

  File no_read;
  const std::wstring other = folder.write(L"other.txt", "x");
  // The image is filled by reading, which NoRead rules out. The open then fails as a whole with
  // ReadFailed, and the object is left closed.
  EXPECT_EQ(int(no_read.open_wide(other.c_str(), F::OpenExisting | F::NoRead | F::LoadIntoMemory)),
            int(FileError::ReadFailed));
  EXPECT_FALSE(no_read.is_open());
}

}  // namespace
}  // namespace cavalon
