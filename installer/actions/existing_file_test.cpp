/*
 * Exercises file_version_text and examine_destination on real files: a system DLL that carries a
 * version resource, a text file without one, a missing name and a folder.
 */
#include "installer/actions/existing_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_files.h"

namespace cavalon {
namespace {

TEST(ExistingFile, VersionOfAProgramAndOfAFileWithoutOne) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";
  const String version = file_version_text(kernel.c_str());
  const std::wstring text(version.wide(), size_t(version.wide_length()));
  // The version differs from one Windows to the next, so the form of the text is checked and not
  // its value: points, no commas, no blanks at the ends.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(L','), std::wstring::npos) << text;
  EXPECT_NE(text.find(L'.'), std::wstring::npos) << text;
  EXPECT_NE(text.front(), L' ');
  EXPECT_NE(text.back(), L' ');

  const ExistingFile found = examine_destination(kernel.c_str(), true);
  EXPECT_TRUE(found.exists);
  EXPECT_TRUE(found.timeKnown);
  EXPECT_TRUE(found.version == version);

  testing::TestFolder dir;
  const std::wstring plain = dir.make_file(L"plain.txt", "no resource");
  EXPECT_TRUE(file_version_text(plain.c_str()).empty());
  const ExistingFile text_file = examine_destination(plain.c_str(), true);
  EXPECT_TRUE(text_file.exists);
  EXPECT_TRUE(text_file.version.empty());
  // The file was made just now, so a year after 2000 shows that lastWrite was filled in.
  EXPECT_GT(text_file.lastWrite.year, 2000);

  EXPECT_FALSE(examine_destination((dir / L"missing.txt").c_str(), true).exists);
  // A folder of that name is not a file that could be replaced.
  EXPECT_FALSE(examine_destination(dir.make_folder(L"sub").c_str(), true).exists);
}

}  // namespace
}  // namespace cavalon
