/*
 * Runs a real type library through registration and removal and checks the effect in the registry,
 * not just the returned outcome. It also feeds in a broken and a missing file, which must both
 * come back as ordinary failures. The tests change the registry of the system they run on.
 */
#include "core/type_library.h"

#include <gtest/gtest.h>

#include "core/test_files.h"

namespace cavalon {
namespace {

// tests/tools/test_types.idl, version 1.0.
constexpr wchar_t kLibraryKey[] = L"TypeLib\\{6C1F0A52-3D1B-4E7A-9C55-0B1D2E3F4A01}\\1.0";

bool library_registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kLibraryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(TypeLibrary, RegistersUnderItsIdentifierAndUnregistersAgain) {
  testing::TestFolder dir;
  // The blank in the name checks that such a path works as well.
  const std::wstring path = dir / L"test types.tlb";
  ASSERT_TRUE(testing::copy_file(testing::test_tool_path(L"test_types.tlb"), path));
  // A registration left from before would let the later check pass without any work done.
  ASSERT_FALSE(library_registered());

  const TypeLibraryOutcome on = register_type_library(path.c_str());
  EXPECT_EQ(on.result, TypeLibraryResult::kDone);
  EXPECT_TRUE(library_registered());

  const TypeLibraryOutcome off = unregister_type_library(path.c_str());
  EXPECT_EQ(off.result, TypeLibraryResult::kDone);
  EXPECT_FALSE(library_registered());
}

TEST(TypeLibrary, AFileThatIsNoTypeLibraryFailsWithTheLoadersError) {
  testing::TestFolder dir;
  const std::wstring path = dir.make_file(L"broken.tlb", "not a type library");
  const TypeLibraryOutcome r = register_type_library(path.c_str());
  EXPECT_EQ(r.result, TypeLibraryResult::kFailed);
  EXPECT_TRUE(FAILED(r.error));
  EXPECT_EQ(register_type_library((dir / L"missing.tlb").c_str()).result, TypeLibraryResult::kFailed);
}

}  // namespace
}  // namespace cavalon
