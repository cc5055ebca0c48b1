#include "core/lazy_imports.h"

#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include "core/module_export.h"

// The slot that the declaration of InternetCrackUrlW calls through.
extern "C" void* crack_url_slot asm("__imp__InternetCrackUrlW@16");

namespace cavalon {
namespace {

TEST(LazyImports, EveryLibraryOfTheTableIsTheSystemFoldersOwn) {
  ASSERT_GT(kLazyLibraryCount, 0);
  for (int i = 0; i < kLazyLibraryCount; ++i) {
    HMODULE module = load_system_library(kLazyLibraries[i]);
    EXPECT_NE(module, nullptr) << i;
    if (module) FreeLibrary(module);
  }
}

// Nothing of this test program calls the networking library before this
// test: the first call loads it (if the system has not already) and leaves
// the real function in the slot.
TEST(LazyImports, FirstCallLoadsTheLibraryAndFillsTheSlot) {
  EXPECT_NE(crack_url_slot, nullptr);
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  SetLastError(1234);
  ASSERT_TRUE(InternetCrackUrlW(L"http://example.test:81/path", 0, 0, &parts));
  EXPECT_EQ(parts.nPort, 81);
  EXPECT_EQ(std::wstring(parts.lpszHostName, parts.dwHostNameLength), L"example.test");
  HMODULE wininet = GetModuleHandleW(L"wininet.dll");
  ASSERT_NE(wininet, nullptr);
  EXPECT_EQ(crack_url_slot, reinterpret_cast<void*>(GetProcAddress(wininet, "InternetCrackUrlW")));
  // A second call goes straight to the function.
  parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(L"http://example.test:82/", 0, 0, &parts));
  EXPECT_EQ(parts.nPort, 82);
}

}  // namespace
}  // namespace cavalon
