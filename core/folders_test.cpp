/*
 * Checks folder creation, the system folders and temporary names, then the attribute, existence
 * and size queries, on real files. Tests that need files make their own ScratchFolder and build
 * what they need inside it. Several run a table of cases through one loop and print the case with
 * a failure. Where a function could hide its own mistake, the expected value comes straight from a
 * Win32 call.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_queries.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

// Copies by length and gives gtest a type that it can compare and print.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }

// Asks Windows directly, because create_folder itself relies on folder_exists and an error there
// would otherwise go unseen. INVALID_FILE_ATTRIBUTES has every bit set, the folder bit too, so it
// must be ruled out first.
bool is_folder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(CreateFolderTest, CreatesEveryMissingLevel) {
  ScratchFolder folder;
  const std::wstring deep = folder.file(L"a\\b\\c");
  ASSERT_TRUE(create_folder(deep.c_str()));
  EXPECT_TRUE(is_folder(folder.file(L"a")));
  EXPECT_TRUE(is_folder(folder.file(L"a\\b")));
  EXPECT_TRUE(is_folder(deep));
  EXPECT_TRUE(create_folder(deep.c_str())) << "an existing folder is success";
  EXPECT_TRUE(create_folder((deep + L"\\").c_str()));
  EXPECT_TRUE(create_folder(L"C:\\")) << "a root";

  // Clears any older error, so that the check for ERROR_DIRECTORY cannot pass on a leftover value.
  SetLastError(0);
  EXPECT_FALSE(create_folder(L"  "));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));

  // A file where a folder should be: creation fails and says why.
  folder.write(L"plain", "x");
  // The parent "plain" is no folder, so create_folder first tries to make it, fails because the
  // name is taken, and gives up before it tries "sub".
  EXPECT_FALSE(create_folder(folder.file(L"plain\\sub").c_str()));
  EXPECT_FALSE(is_folder(folder.file(L"plain\\sub")));

  ASSERT_TRUE(create_parent_folder(folder.file(L"p\\q\\file.txt").c_str()));
  EXPECT_TRUE(is_folder(folder.file(L"p\\q")));
  EXPECT_FALSE(ScratchFolder::exists(folder.file(L"p\\q\\file.txt")));

  const std::wstring unicode = folder.file(L"\u00E9\\\u4E2D");
  // Both levels are missing, so the marked text has to survive the conversion to UTF-16 and then
  // the recursion that makes the upper folder first.
  ASSERT_TRUE(create_folder(marked_path_text(unicode.c_str()).bytes()));
  EXPECT_TRUE(is_folder(unicode));
}

TEST(SystemFoldersTest, WindowsAndTemporaryFolders) {
  wchar_t buffer[MAX_PATH];
  GetWindowsDirectoryW(buffer, MAX_PATH);
  EXPECT_EQ(w(windows_folder()), buffer);
  EXPECT_EQ(w(path::to_wide(windows_folder_narrow())), buffer);

  GetTempPathW(MAX_PATH, buffer);
  std::wstring expected = buffer;
  if (!expected.empty() && expected.back() == L'\\') expected.pop_back();
  // Holds where the system's temporary path exists; otherwise temp_folder would give one of its
  // fallbacks. The backslash is dropped above because temp_folder returns its path without one.
  EXPECT_EQ(w(temp_folder()), expected);
  EXPECT_TRUE(is_folder(expected));
  EXPECT_EQ(&temp_folder(), &temp_folder()) << "worked out once";
  EXPECT_EQ(w(path::to_wide(temp_folder_narrow())), expected);
}

TEST(TempFileNameTest, NamesWithAndWithoutExtension) {
  ScratchFolder folder;
  struct Case {
    const char* what;
    std::wstring folder;
    const wchar_t* extension;
    // Differs from folder in the cases with a blank folder, which stands for the temporary one.
    std::wstring expected_folder;
    const wchar_t* expected_extension;
  };
  const std::wstring temp = w(temp_folder());
  const Case cases[] = {
      {"log in the temporary folder", L"", L"log", temp, L".log"},
      {"leading dot skipped", L"", L".log", temp, L".log"},
      {"system's own extension", L"", nullptr, temp, L".tmp"},
      {"given folder", folder.path(), L"dat", folder.path(), L".dat"},
      {"missing folder is created", folder.file(L"made\\here"), L"txt", folder.file(L"made\\here"), L".txt"},
  };
  for (const Case& c : cases) {
    const String name = temp_file_name(c.folder.c_str(), c.extension, false);
    const std::wstring made = w(name);
    ASSERT_FALSE(made.empty()) << c.what;
    EXPECT_EQ(w(path::parent(made.c_str())), c.expected_folder) << c.what;
    // Comparing the last four characters works because each expected extension is a dot and three
    // letters. A new case with a longer one would need another comparison.
    EXPECT_EQ(made.substr(made.size() - 4), c.expected_extension) << c.what;
    EXPECT_EQ(w(path::file_name(made.c_str())).substr(0, 3), L"KVT") << c.what;
    EXPECT_TRUE(file_exists(made.c_str())) << c.what;
    EXPECT_EQ(file_size(made.c_str()), 0) << c.what;
    // A renamed file leaves no .tmp twin behind.
    if (c.extension) {
      EXPECT_FALSE(file_exists(path::set_extension(made.c_str(), L"tmp").wide())) << c.what;
    }
    // Some of these files lie in the shared temporary folder, outside the ScratchFolder, so the
    // test deletes them itself.
    DeleteFileW(made.c_str());
  }
  const String a = temp_file_name(folder.path().c_str(), L"log");
  // The first file still exists at this point, so the second call has to find another name.
  const String b = temp_file_name(folder.path().c_str(), L"log");
  EXPECT_NE(w(a), w(b));

  // The 8-bit form in a folder with a non-ASCII name gives a marked path.
  const std::wstring unicode = folder.file(L"\u4E2D");
  // Only the folder is marked here and the extension is plain: one marked argument is enough for a
  // marked result.
  const String narrow = temp_file_name(marked_path_text(unicode.c_str()).bytes(), "log");
  ASSERT_EQ(narrow.byte_at(0), '|');
  EXPECT_TRUE(file_exists(narrow.bytes()));
  EXPECT_EQ(w(path::parent(path::to_wide(narrow).wide())), unicode);

  // A folder that cannot be created gives an empty name.
  folder.write(L"file", "x");
  // keep_folder is false by default, yet there is no fallback to the temporary folder: a given
  // folder that cannot be created ends the call.
  EXPECT_TRUE(temp_file_name(folder.file(L"file\\sub").c_str(), L"log").empty());
}

TEST(TempFileNameTest, FreeNamesAreNotCreated) {
  ScratchFolder folder;
  // Called directly, since temp_file_name gets here only when the system makes no name. With
  // keep_folder true all attempts stay in the scratch folder, which the check of the parent needs.
  const String name = free_temp_name(folder.path().c_str(), L"bak", true);
  const std::wstring made = w(name);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(w(path::parent(made.c_str())), folder.path());
  const std::wstring file = w(path::file_name(made.c_str()));
  ASSERT_EQ(file.size(), 11u) << file;  // "KVT" + four hexadecimal digits (space-padded) + ".bak"
  EXPECT_EQ(file.substr(0, 3), L"KVT");
  // Three letters and four padded digits put the extension at index 7, whatever number was drawn.
  EXPECT_EQ(file.substr(7), L".bak");
  EXPECT_FALSE(ScratchFolder::exists(made));
  // An empty extension is treated like nullptr and becomes "tmp".
  EXPECT_EQ(w(path::file_name(free_temp_name(folder.path().c_str(), L"", true).wide())).substr(7), L".tmp");
}

// -------------------------------------------------------------- queries

TEST(FileQueriesTest, AttributesExistenceAndSize) {
  ScratchFolder folder;
  const std::wstring file = folder.write(L"f.txt", "12345");
  const std::wstring sub = folder.file(L"sub");
  CreateDirectoryW(sub.c_str(), nullptr);
  const std::wstring missing = folder.file(L"missing");

  struct Case {
    const std::wstring* path;
    bool exists_as_file;
    bool exists_as_folder;
    // A missing path gives -1, which keeps it apart from an empty file or a folder, both 0.
    int64_t size;
  };
  const Case cases[] = {
      {&file, true, false, 5},
      {&sub, false, true, 0},
      {&missing, false, false, -1},
  };
  // Each path goes through both existence queries, so a folder must not pass as a file, nor a file
  // as a folder.
  for (const Case& c : cases) {
    EXPECT_EQ(file_exists(c.path->c_str()), c.exists_as_file) << *c.path;
    EXPECT_EQ(folder_exists(c.path->c_str()), c.exists_as_folder) << *c.path;
    EXPECT_EQ(file_size(c.path->c_str()), c.size) << *c.path;
  }
  EXPECT_EQ(attributes(L""), -1);
  // Has to come right after the call it checks, since the next query may change the last error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(attributes(missing.c_str()), -1);
  EXPECT_FALSE(folder_exists(L" "));
  EXPECT_FALSE(file_exists(""));
  EXPECT_EQ(file_size(L""), -1);
  EXPECT_TRUE(folder_exists(L"C:\\"));

  const std::wstring unicode = folder.write(L"\u00E9\u00E8.txt", "abc");
  EXPECT_TRUE(file_exists(marked_path_text(unicode.c_str()).bytes()));
  EXPECT_EQ(file_size(marked_path_text(unicode.c_str()).bytes()), 3);
}

TEST(FileQueriesTest, SetAttributesWithinAMask) {
  ScratchFolder folder;
  const std::wstring file = folder.write(L"a.txt", "x");
  // Wine reports FILE_ATTRIBUTE_ARCHIVE on every file whatever was set, so
  // the checks leave that bit out.
  const auto current = [&] { return GetFileAttributesW(file.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE); };
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  struct Case {
    const char* what;
    uint32_t value;
    uint32_t mask;
    uint32_t expected;
  };
  // The cases share one file and each starts from the result of the one before, so their order
  // matters: hidden, then hidden and system, then system, system again, and at last read-only. In
  // the first, read-only is in the value but not in the mask, so it is not set.
  const Case cases[] = {
      {"bits outside the mask stay", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"cleared within the mask", 0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM},
      {"nothing to change", FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
      {"both at once", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_READONLY},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_attributes(file.c_str(), c.value, c.mask)) << c.what;
    EXPECT_EQ(current(), c.expected) << c.what;
  }
  // Relies on the read-only bit that the last case left behind.
  EXPECT_TRUE(is_read_only(file.c_str()));
  ASSERT_TRUE(set_read_only(file.c_str(), false));
  EXPECT_FALSE(is_read_only(file.c_str()));
  // A file without attributes is reported as FILE_ATTRIBUTE_NORMAL, a bit of its own, so it is
  // masked out before comparing with 0.
  EXPECT_EQ(current() & ~DWORD(FILE_ATTRIBUTE_NORMAL), 0u);
  // From no attributes at all (reported as FILE_ATTRIBUTE_NORMAL) to one.
  ASSERT_TRUE(set_or_clear(marked_path_text(file.c_str()).bytes(), FILE_ATTRIBUTE_HIDDEN, true));
  EXPECT_EQ(current(), DWORD(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(set_attributes(folder.file(L"missing").c_str(), 0, FILE_ATTRIBUTE_HIDDEN));
  // The reason for the failure must still be there for the caller after set_attributes returns.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace cavalon
