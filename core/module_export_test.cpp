#include "core/module_export.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_files.h"

namespace cavalon {
namespace {

std::wstring module_path(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

TEST(SystemLibrary, ComesFromTheSystemFolder) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  HMODULE msi = load_system_library(L"msi.dll");
  ASSERT_NE(msi, nullptr);
  EXPECT_EQ(CompareStringOrdinal(module_path(msi).c_str(), -1, (std::wstring(system) + L"\\msi.dll").c_str(), -1, TRUE),
            CSTR_EQUAL)
      << module_path(msi);
  FreeLibrary(msi);
}

// A library of that name beside the program is what a plain LoadLibrary
// would take first; the system's loader of ours never does.
TEST(SystemLibrary, ALibraryBesideTheProgramIsNeverTaken) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring planted = self;
  planted = planted.substr(0, planted.find_last_of(L'\\')) + L"\\cavalon-planted.dll";
  ASSERT_TRUE(testing::copy_file(testing::test_tool_path(L"comserver_plain.dll"), planted));
  EXPECT_EQ(load_system_library(L"cavalon-planted.dll"), nullptr);
  HMODULE beside = LoadLibraryW(L"cavalon-planted.dll");
  EXPECT_NE(beside, nullptr);  // the planted file is really there to be found
  if (beside) FreeLibrary(beside);
  DeleteFileW(planted.c_str());
}

}  // namespace
}  // namespace cavalon
