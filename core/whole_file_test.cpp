/*
 * Checks the whole-file helpers against real files in scratch folders, comparing raw bytes so that
 * marks, line ends and embedded zeros count. Appending is covered by a table of before and after
 * contents, and its retry loop by a file the test itself holds locked. For that, the wait between
 * attempts is replaced by a function that notes the milliseconds and returns at once, so the tests
 * need not sit through the delays.
 */
#include "core/whole_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/path_text.h"
#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

// Built from the length, so bytes after an embedded zero take part in the comparison.
std::string b(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

std::vector<uint32_t> g_waits;
// Replaces the retry wait for the length of a scope and starts with an empty record. Only one may
// live at a time, since the hook and g_waits are shared and the destructor clears the hook
// whichever object set it.
struct RecordedWaits {
  explicit RecordedWaits(FileRetryWaitForTesting::Wait wait = [](uint32_t ms) { g_waits.push_back(ms); }) {
    g_waits.clear();
    FileRetryWaitForTesting::set(wait);
  }
  ~RecordedWaits() { FileRetryWaitForTesting::set(nullptr); }
};

TEST(ReadFileTest, ContentsEmptyFilesAndFailures) {
  ScratchFolder folder;
  // The explicit length 3 keeps the zero and the b; from the bare literal the string would end
  // after the a.
  const std::wstring full = folder.write(L"full.txt", std::string("a\0b", 3));
  const std::wstring empty = folder.write(L"empty.txt", "");
  // Old content shows whether read_file really replaces or clears out; it is put back before each
  // failure below.
  String out("stale");
  ASSERT_EQ(int(read_file(full.c_str(), out)), 0);
  EXPECT_EQ(b(out), std::string("a\0b", 3));
  ASSERT_EQ(int(read_file(empty.c_str(), out)), 0);
  EXPECT_TRUE(out.empty());

  out = String("stale");
  EXPECT_EQ(int(read_file(folder.file(L"missing.txt").c_str(), out)), int(FileError::NotFound));
  EXPECT_TRUE(out.empty());
  out = String("stale");
  EXPECT_EQ(int(read_file(folder.file(L"no\\where.txt").c_str(), out)), int(FileError::FolderMissing));
  EXPECT_TRUE(out.empty());

  // Shared reading: a file another reader holds open (sharing reads) is readable.
  HANDLE reader = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // A reader that did not share reading would be refused here, because the handle above is still
  // open.
  EXPECT_EQ(int(read_file(full.c_str(), out)), 0);
  CloseHandle(reader);

  // The 8-bit form takes the "|" mark.
  const std::wstring unicode = folder.write(L"\u00E9t\u00E9 \u4E2D.txt", "summer");
  ASSERT_EQ(int(read_file(marked_path_text(unicode.c_str()).bytes(), out)), 0);
  EXPECT_EQ(b(out), "summer");
}

TEST(WriteFileTest, CreatesTruncatesAndReports) {
  ScratchFolder folder;
  const std::wstring name = folder.file(L"w.txt");
  ASSERT_EQ(int(write_file(name.c_str(), "first and longer", kUpToZero)), 0);
  // Writes 3 of the 6 characters. The result "sec" also shows that the longer first content was
  // cut off and not just overwritten at its start.
  ASSERT_EQ(int(write_file(name.c_str(), "second", 3)), 0);
  EXPECT_EQ(ScratchFolder::read(name), "sec");
  // The String form passes its own length, so the zero in the middle does not end the data.
  ASSERT_EQ(int(write_file(name.c_str(), String(std::string("x\0y", 3).c_str(), 3))), 0);
  EXPECT_EQ(ScratchFolder::read(name), std::string("x\0y", 3));
  ASSERT_EQ(int(write_file(name.c_str(), "", 0)), 0);
  EXPECT_EQ(ScratchFolder::read(name), "");

  // A blank counts as no name, and the error code is set for callers that look only at
  // GetLastError.
  EXPECT_EQ(int(write_file(L" ", "x", 1)), int(FileError::InvalidName));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(int(write_file("", "x", 1)), int(FileError::InvalidName));
  // Missing folders are reported, not created.
  EXPECT_EQ(int(write_file(folder.file(L"no\\where.txt").c_str(), "x", 1)), int(FileError::FolderMissing));

  const std::wstring unicode = folder.file(L"\u0436\u0443\u043A.txt");
  ASSERT_EQ(int(write_file(marked_path_text(unicode.c_str()).bytes(), "beetle", kUpToZero)), 0);
  EXPECT_EQ(ScratchFolder::read(unicode), "beetle");
}

// ------------------------------------------------------------ append_file

TEST(AppendFileTest, HeadersMarksNewlinesAndLimits) {
  using A = AppendFlags;
  const String header("Header\r\n");
  const String wide_text(L"x");  // UTF-16 LE bytes "x\0"
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    uint32_t flags;
    int64_t size_limit;
    String header;
    String text;
    bool result;
    std::optional<std::string> after;
  };
  // Each row gives the file's bytes before and after one append. nullopt means no file, which
  // differs from "": with ExistingOnly a missing file must still be missing afterwards. The limit
  // rows use 10 bytes: limit 5 leaves the file alone yet gives true, limit 10 still appends. In
  // the UTF-16 rows a character takes two bytes, so lengths are given explicitly and an added line
  // end is four bytes.
  const Case cases[] = {
      {"new file gets the header", std::nullopt, 0, 0, header, String("a"), true, "Header\r\na"},
      {"header only for empty files", "old", 0, 0, header, String("a"), true, "olda"},
      {"existing only, missing", std::nullopt, A::ExistingOnly, 0, String(), String("a"), false, std::nullopt},
      {"existing only, present", "old", A::ExistingOnly, 0, String(), String("a"), true, "olda"},
      {"newline added", "abc", A::EnsureNewline8, 0, String(), String("x"), true, "abc\r\nx"},
      {"line already ended", "abc\n", A::EnsureNewline8, 0, String(), String("x"), true, "abc\nx"},
      {"CR ends a line too", "abc\r", A::EnsureNewline8, 0, String(), String("x"), true, "abc\rx"},
      {"empty file needs no newline", "", A::EnsureNewline8, 0, String(), String("x"), true, "x"},
      {"over the limit", "0123456789", 0, 5, String(), String("x"), true, "0123456789"},
      {"at the limit", "0123456789", 0, 10, String(), String("x"), true, "0123456789x"},
      {"no limit", "0123456789", 0, 0, String(), String("x"), true, "0123456789x"},
      {"mark for an empty file", "", A::ByteOrderMark, 0, String(), wide_text, true, std::string("\xFF\xFEx\0", 4)},
      {"mark before the header", std::nullopt, A::ByteOrderMark, 0, String(L"H"), wide_text, true,
       std::string("\xFF\xFEH\0x\0", 6)},
      {"no mark for a file with text", std::string("a\0", 2), A::ByteOrderMark, 0, String(), wide_text, true,
       std::string("a\0x\0", 4)},
      {"UTF-16 newline", std::string("\xFF\xFE" "a\0", 4), A::EnsureNewline16, 0, String(), wide_text, true,
       std::string("\xFF\xFE" "a\0\r\0\n\0x\0", 10)},
      {"UTF-16 mark alone ends a line", "\xFF\xFE", A::EnsureNewline16, 0, String(), wide_text, true,
       std::string("\xFF\xFEx\0", 4)},
      {"UTF-16 line already ended", std::string("a\0\n\0", 4), A::EnsureNewline16, 0, String(), wide_text, true,
       std::string("a\0\n\0x\0", 6)},
      {"UTF-16 BE newline", std::string("\xFE\xFF\0a", 4), A::EnsureNewline16BE, 0, String(), String("\0x", 2),
       true, std::string("\xFE\xFF\0a\0\r\0\n\0x", 10)},
      {"UTF-16 BE mark alone", "\xFE\xFF", A::EnsureNewline16BE, 0, String(), String("\0x", 2), true,
       std::string("\xFE\xFF\0x", 4)},
      {"empty text", "abc", 0, 0, String(), String(), true, "abc"},
      {"empty text still creates with header", std::nullopt, 0, 0, header, String(), true, "Header\r\n"},
  };
  ScratchFolder folder;
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets a file of its own, so nothing carries over between rows. n has moved on after
    // this line, hence the n - 1 below for the same name.
    const std::wstring name = folder.file(L"append" + std::to_wstring(n++) + L".txt");
    if (c.before) folder.write(L"append" + std::to_wstring(n - 1) + L".txt", *c.before);
    EXPECT_EQ(append_file(name.c_str(), c.text, c.flags, c.size_limit, c.header), c.result) << c.what;
    if (c.after) {
      EXPECT_EQ(ScratchFolder::read(name), *c.after) << c.what;
    } else {
      EXPECT_FALSE(ScratchFolder::exists(name)) << c.what;
    }
  }
}

TEST(AppendFileTest, BlankNameAndNarrowNames) {
  EXPECT_FALSE(append_file(L"  ", String("x"), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  // The narrow form must refuse a blank name too, after its conversion.
  EXPECT_FALSE(append_file("", String("x"), 0));

  ScratchFolder folder;
  const std::wstring unicode = folder.file(L"journal \u00E9.log");
  ASSERT_TRUE(append_file(marked_path_text(unicode.c_str()).bytes(), "one", kUpToZero, 0));
  // The first call left "one" without a line end, so this one adds CR LF before "two".
  ASSERT_TRUE(append_file(marked_path_text(unicode.c_str()).bytes(), "two", kUpToZero, AppendFlags::EnsureNewline8));
  EXPECT_EQ(ScratchFolder::read(unicode), "one\r\ntwo");
}

// Globals because the wait function below captures nothing: it needs the handle to close and the
// number of waits after which to close it.
HANDLE g_lock = nullptr;
int g_release_after = 0;

TEST(AppendFileTest, LockedFileIsRetriedEveryTenMilliseconds) {
  ScratchFolder folder;
  const std::wstring name = folder.write(L"locked.log", "start");
  // Share mode 0 makes every other open of the file fail until this handle is closed.
  g_lock = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(g_lock, INVALID_HANDLE_VALUE);
  {
    // Each block has its own recorder, so that the hook is reset before the next one is set.
    RecordedWaits waits;
    EXPECT_FALSE(append_file(name.c_str(), String("x"), AppendFlags::NoRetry));
    EXPECT_TRUE(g_waits.empty()) << "NoRetry gives up at once";
  }
  {
    RecordedWaits waits;
    EXPECT_FALSE(append_file(name.c_str(), String("x"), 0));
    // The first attempt has no wait before it, which leaves 99. Further entries would mean that
    // the open had been waiting on its own as well.
    EXPECT_EQ(g_waits, std::vector<uint32_t>(99, 10)) << "100 attempts, 10 ms apart, no sharing retries inside";
  }
  {
    // The other holder lets go after the third wait: the append gets through.
    g_release_after = 3;
    RecordedWaits waits([](uint32_t ms) {
      g_waits.push_back(ms);
      // Wait 3 comes before attempt 4, so attempts 1 to 3 meet the lock and the fourth opens the
      // file.
      if (int(g_waits.size()) == g_release_after) {
        CloseHandle(g_lock);
        // Marks the handle as closed, so the cleanup at the end does not close it twice.
        g_lock = nullptr;
      }
    });
    EXPECT_TRUE(append_file(name.c_str(), String("x"), 0));
    EXPECT_EQ(g_waits.size(), 3u);
  }
  // A single x: the attempts that met the lock, in this block and the two before, wrote nothing.
  EXPECT_EQ(ScratchFolder::read(name), "startx");
  // Still open only if the third wait never came.
  if (g_lock) CloseHandle(g_lock);
}

}  // namespace
}  // namespace cavalon
