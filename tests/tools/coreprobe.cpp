// coreprobe: runs single operations of the foundation library inside Wine so
// that end-to-end tests can check their effects from the host side.
//
//   coreprobe osversion                      prints the version record and its tests, one
//                                            "name=value" per line
//   coreprobe regwrite VIEW PATH NAME TEXT   writes a text value through RegistryKey;
//                                            PATH is bracketed ("\HKLM\Software\X"), VIEW
//                                            is 32, 64 or 0 (none)
//   coreprobe regtree VIEW PATH              creates PATH\A\B\C and PATH\D, each with a
//                                            value "v"
//   coreprobe regdelete VIEW PATH            delete_key_path of a named-form PATH; the
//                                            exit code is its result
//   coreprobe desktopshell PROGRAM ARGS DIR  shell_execute_as_desktop_user; prints
//                                            "started" or "refused <last error>"
//
// Exit code 0 on success (regdelete: the deletion result), 2 on failure, 3 on
// a bad command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include "core/desktop_shell.h"
#include "core/os_version.h"
#include "core/registry.h"

namespace {

using namespace cavalon;

REGSAM view_of(const wchar_t* text) {
  if (std::wcscmp(text, L"64") == 0) return kRegistryView64;
  if (std::wcscmp(text, L"32") == 0) return kRegistryView32;
  return 0;
}

void print_utf8(const char* name, const String& wide) {
  String narrow;
  from_utf16(wide.wide(), wide.wide_length(), narrow, 65001);
  std::printf("%s=%s\n", name, narrow.bytes());
}

int command_osversion() {
  const OsVersionRecord& r = os_version();
  std::printf("major=%u\nminor=%u\nbuild=%u\nplatform=%u\nproduct_type=%u\nsuite=%u\n", unsigned(r.major),
              unsigned(r.minor), unsigned(r.build), unsigned(r.platform), unsigned(r.product_type),
              unsigned(r.suite_mask));
  std::printf("sp_major=%u\n", unsigned(r.service_pack_major));
  print_utf8("service_pack", r.service_pack);
  std::printf("is_64bit=%d\nwine=%s\n", is_64bit_windows() ? 1 : 0, r.wine_version.bytes());
  std::printf("release=%s\n", windows_release_name(identify_windows(r)));
  std::printf("nt=%d\nwin9x=%d\nwin95_or_98=%d\nvista=%d\nwin7=%d\nwin10=%d\n", is_nt() ? 1 : 0,
              is_win9x() ? 1 : 0, is_win95_or_98() ? 1 : 0, is_vista_or_later() ? 1 : 0, is_win7_or_later() ? 1 : 0,
              is_windows10_or_later() ? 1 : 0);
  return 0;
}

int command_regwrite(REGSAM view, const wchar_t* path, const wchar_t* name, const wchar_t* text) {
  RegistryKey key;
  if (key.open_path(path, 0, kRegistryReadWrite | view) == 0) return 2;
  return key.write_text(name, text) ? 0 : 2;
}

int command_regtree(REGSAM view, const wchar_t* path) {
  RegistryKey key;
  if (key.open_path(path, 0, kRegistryReadWrite | view) == 0) return 2;
  for (const wchar_t* child : {L"A\\B\\C", L"D"}) {
    if (key.open_below(child, 0, kRegistryReadWrite | view) == 0 || !key.write_text(L"v", child)) return 2;
    key.close();
  }
  return key.write_text(L"v", L"top") ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 3;
  const std::wstring_view command = argv[1];
  if (command == L"osversion") return command_osversion();
  if (command == L"desktopshell" && argc >= 5) {
    if (shell_execute_as_desktop_user(argv[2], argv[3], argv[4])) {
      std::printf("started\n");
      return 0;
    }
    std::printf("refused %lu\n", static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  if (command == L"regwrite" && argc >= 6) return command_regwrite(view_of(argv[2]), argv[3], argv[4], argv[5]);
  if (command == L"regtree" && argc >= 4) return command_regtree(view_of(argv[2]), argv[3]);
  if (command == L"regdelete" && argc >= 4) {
    RegistryKey key;
    return key.delete_key_path(argv[3], 0, view_of(argv[2]));
  }
  return 3;
}
