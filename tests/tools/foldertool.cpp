// foldertool: prints the installation variables as the installer resolves
// them in this Wine prefix, for end-to-end tests of the folder rules on
// 32-bit and 64-bit Windows.
//
//   foldertool BITNESS [NAME...]
//
// BITNESS is the product's bitness byte (1: a 64-bit product). Each NAME is
// an environment variable removed first (ProgramW6432, ...). Prints one line
// per variable, "%ProgramsDir%=C:\Program Files (x86)", then
// "os_name=<long name>", all as UTF-8; exits 0, 3 on a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "installer/support/os_name.h"
#include "installer/support/variables.h"

namespace {

void print_utf8(const cavalon::String& wide) {
  cavalon::String utf8;
  cavalon::from_utf16(wide.wide(), wide.wide_length(), utf8, CP_UTF8);
  std::fwrite(utf8.bytes(), 1, size_t(utf8.length()), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace cavalon;
  if (argc < 2) return 3;
  for (int i = 2; i < argc; ++i) SetEnvironmentVariableW(argv[i], nullptr);
  VariableState state;
  state.bitness = uint8_t(std::wcstoul(argv[1], nullptr, 10));
  for (int i = 0; i < kVariableCount; ++i) {
    String line(variable_name(i));
    line.append(L"=");
    const String value = variable_value(i, state, live_system());
    line.append(value.wide(), value.wide_length());
    line.append(L"\n");
    print_utf8(line);
  }
  String name;
  to_utf16(os_name(kOsNameLong).bytes(), kUpToZero, name, -1);
  String line(L"os_name=");
  line.append(name.wide(), name.wide_length());
  line.append(L"\n");
  print_utf8(line);
  return 0;
}
