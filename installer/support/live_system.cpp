// The running system as the folder rules ask it: the shell, the registry,
// the environment and the version record.
#include <windows.h>
#include <shlobj.h>

#include "core/environment.h"
#include "core/registry.h"
#include "core/system_folders.h"
#include "installer/support/folders.h"
#include "installer/support/shell32.h"

namespace cavalon {
namespace {

// SHGetSpecialFolderPathW is not told the size of its buffer and may write MAX_PATH (260)
// characters, so this must not drop below that.
constexpr int kSpecialFolderChars = 262;
constexpr DWORD kModulePathChars = 1024;

// The KNOWNFOLDERIDs, written out so that nothing depends on the import
// library knowing them.
const GUID& known_folder_id(KnownFolder folder) {
  // The GUIDs are static because the function returns them by reference, and the reference has to
  // outlive the call.
  static const GUID kProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
  static const GUID kProgramFilesX86 = {0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
  static const GUID kProgramFilesX64 = {0x6D809377, 0x6AF0, 0x444B, {0x89, 0x57, 0xA3, 0x77, 0x3F, 0x02, 0x20, 0x0E}};
  static const GUID kCommon = {0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};
  static const GUID kCommonX86 = {0xDE974D24, 0xD9C6, 0x4D3E, {0xBF, 0x91, 0xF4, 0x45, 0x51, 0x20, 0xB9, 0x17}};
  static const GUID kCommonX64 = {0x6365D5A7, 0x0F0D, 0x45E5, {0x87, 0xF6, 0x0D, 0xA5, 0x6B, 0x6A, 0x4F, 0x7D}};
  switch (folder) {
    case KnownFolder::ProgramFiles: return kProgramFiles;
    case KnownFolder::ProgramFilesX86: return kProgramFilesX86;
    case KnownFolder::ProgramFilesX64: return kProgramFilesX64;
    case KnownFolder::ProgramFilesCommon: return kCommon;
    case KnownFolder::ProgramFilesCommonX86: return kCommonX86;
    case KnownFolder::ProgramFilesCommonX64: return kCommonX64;
  }
  // A value outside the enumerators falls back to Program Files, so the reference is valid for any
  // input.
  return kProgramFiles;
}

// A key that cannot be opened gives an empty string, so a caller cannot tell it from a value that
// is present but empty.
String hklm_text(const wchar_t* key_name, const wchar_t* value_name) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, key_name, RegistryOpenFlags::OpenOnly, kRegistryRead) == 0) return String();
  return key.read_text(value_name);
}

// The 8-bit read: the value as the ANSI system call gives it.
String hklm_text_narrow(const char* key_name, const char* value_name) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, key_name, RegistryOpenFlags::OpenOnly, kRegistryRead) == 0) return String();
  return key.read_text(value_name);
}

// The class has no fields and keeps no results of its own. Where a lookup made here fails, the
// answer is an empty String and the error code is dropped.
class LiveSystem final : public SystemSource {
 public:
  String special_folder(int csidl) const override {
    const auto get = shell32().special_folder_path_w;
    if (!get) return String();
    wchar_t buffer[kSpecialFolderChars] = {};
    // FALSE asks the shell not to create the folder when it does not exist.
    if (!get(nullptr, buffer, csidl, FALSE)) return String();
    return String(buffer);
  }

  String known_folder(KnownFolder folder) const override {
    // The known-folder call first appeared in Vista. On older systems the pointer is null and the
    // caller gets an empty string.
    const auto get = shell32().known_folder_path;
    if (!get) return String();
    PWSTR path = nullptr;
    const HRESULT result = get(known_folder_id(folder), 0, nullptr, &path);
    // The text is taken before the shell's buffer is released, and the buffer is released on
    // failure too, as the caller owns it either way.
    String text = SUCCEEDED(result) && path ? String(path) : String();
    if (path) CoTaskMemFree(path);
    return text;
  }

  String shell_folders_text(const wchar_t* name, bool all_users) const override {
    RegistryKey key;
    if (key.open(all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                 RegistryOpenFlags::OpenOnly, kRegistryRead) == 0)
      return String();
    return key.read_text(name);
  }

  String current_version_text(const wchar_t* name) const override {
    return hklm_text(L"Software\\Microsoft\\Windows\\CurrentVersion", name);
  }

  String environment_variable(const wchar_t* name) const override {
    String value;
    // The cavalon:: prefix is needed because the member of the same name hides the free function.
    return cavalon::environment_variable(name, value) ? value : String();
  }

  // Without the prefix this would call itself without end; temp_folder() below has the same need.
  String windows_folder() const override { return cavalon::windows_folder(); }

  String system_folder() const override {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // On success n is the length without the terminator; if the buffer is too small it is the size
    // needed, which is above MAX_PATH. "C:\Windows\system32" gives 19.
    return n > 0 && n <= MAX_PATH ? String(buffer, int32_t(n)) : String();
  }

  String temp_folder() const override { return cavalon::temp_folder(); }

  String boot_dir() const override {
    return hklm_text_narrow("Software\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir");
  }

  String web_root() const override { return hklm_text_narrow("SOFTWARE\\Microsoft\\INetStp", "PathWWWRoot"); }

  String module_path() const override {
    wchar_t buffer[kModulePathChars + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, kModulePathChars);
    // A path that does not fit is cut and n equals kModulePathChars, so 1023 characters is the
    // longest accepted. A cut path is dropped, not returned.
    return n > 0 && n < kModulePathChars ? String(buffer, int32_t(n)) : String();
  }

  const OsVersionRecord& os() const override { return os_version(); }
};

}  // namespace

const SystemSource& live_system() {
  // Built on the first call and shared by later ones, so callers may keep the reference.
  static const LiveSystem system;
  return system;
}

}  // namespace cavalon
