#include "core/redirection.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace cavalon {
namespace {

// The machine field of a PE file's header: 0x14C for x86, 0x8664 for x64.
unsigned machine_of(const wchar_t* path) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  unsigned char header[4096] = {};
  DWORD read = 0;
  ReadFile(file, header, sizeof header, &read, nullptr);
  CloseHandle(file);
  const DWORD pe = *reinterpret_cast<DWORD*>(header + 0x3C);
  if (read < 64 || pe + 6 > read) return 0;
  return *reinterpret_cast<unsigned short*>(header + pe + 4);
}

TEST(RedirectionTest, OffShowsTheRealSystemFolder) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  wchar_t kernel[MAX_PATH];
  GetSystemDirectoryW(kernel, MAX_PATH);
  wcscat(kernel, L"\\kernel32.dll");
  ASSERT_EQ(machine_of(kernel), 0x14Cu);

  void* state = nullptr;
  const bool off = disable_redirection(&state);
  ASSERT_EQ(off, wow64 != FALSE);  // 32-bit Windows has no redirection to switch
  if (!off) return;
  const unsigned seen = machine_of(kernel);
  ASSERT_TRUE(revert_redirection(state));
  EXPECT_EQ(seen, 0x8664u);
  EXPECT_EQ(machine_of(kernel), 0x14Cu);
}

}  // namespace
}  // namespace cavalon
