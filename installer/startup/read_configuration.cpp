// The installer's own reading of its configuration: the process-wide
// settings, the Windows side of the steps taken while reading, and the
// texts that the fatal messages use afterwards.
#include <windows.h>
#include <shlobj.h>

#include "installer/startup/configuration.h"
#include "installer/startup/corrupt_installer.h"
#include "installer/startup/payload.h"
#include "installer/startup/run_settings.h"
#include "installer/wizard/fatal_presenter.h"

namespace cavalon {
namespace {

constexpr int kCorruptInstallerText = 13;
constexpr int kErrorCaptionText = 21;

String shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return String();
  return String(path);
}

String environment_value(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? String(value, int32_t(n)) : String();
}

// A 32-bit process is handed the 32-bit folders; the 64-bit ones are only
// named by these variables, which exist on 64-bit Windows alone.
String native_or(const wchar_t* native_variable, int csidl) {
  String native = environment_value(native_variable);
  return native.empty() ? shell_folder(csidl) : native;
}

class WindowsConfigurationHost final : public ConfigurationHost {
 public:
  void create_background_window(const InstallationSettings&) override {
    // The background window is created here, while the record is read,
    // once the wizard's window code exists.
  }

  bool disable_file_system_redirection() override {
    using Disable = BOOL(WINAPI*)(PVOID*);
    const auto disable = reinterpret_cast<Disable>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Wow64DisableWow64FsRedirection")));
    PVOID old_value = nullptr;
    return disable && disable(&old_value);
  }

  String operating_system_name() override {
    // The operating-system names belong to the installation variables,
    // which come later; until then "<os>" becomes empty.
    return String();
  }

  void expand_variables(String& text, const InstallationSettings&) override {
    // The fifty installation variables are replaced here once they exist;
    // the environment's own variables are expanded already.
    if (text.find_char(L'%') < 0) return;
    String expanded;
    expanded.set_wide_length(32000);
    const DWORD n = ExpandEnvironmentStringsW(text.wide(), expanded.wide_data(), 32000);
    if (n == 0 || n > 32000) return;
    expanded.set_wide_length(int32_t(n) - 1);
    text = std::move(expanded);
  }

  String program_files_folder(uint8_t bitness) override {
    return bitness == 1 ? native_or(L"ProgramW6432", CSIDL_PROGRAM_FILES) : shell_folder(CSIDL_PROGRAM_FILES);
  }

  String shared_folder_base(uint8_t base, uint8_t bitness) override {
    switch (base) {
      case 1: return shell_folder(CSIDL_COMMON_APPDATA);
      case 2: return native_or(L"CommonProgramW6432", CSIDL_PROGRAM_FILES_COMMON);
      case 3: return shell_folder(CSIDL_PROGRAM_FILES_COMMON);
      default:
        return bitness == 1 ? native_or(L"CommonProgramW6432", CSIDL_PROGRAM_FILES_COMMON)
                            : shell_folder(CSIDL_PROGRAM_FILES_COMMON);
    }
  }
};

// The fatal presenter and corruptInstaller take their texts from here; the
// strings live until the next call, which is long enough for a message box.
const wchar_t* corrupt_text() {
  static String text;
  text = configText(kCorruptInstallerText);
  return text.wide();
}
const wchar_t* error_caption() {
  static String text;
  text = configText(kErrorCaptionText);
  return text.wide();
}

}  // namespace

InstallationSettings& installation_settings() {
  static InstallationSettings settings;
  return settings;
}

void readConfiguration(const ConfigurationBlock& block) {
  InstallationSettings& settings = installation_settings();
  settings.ProductFlags2 = payload_state().ProductFlags2;
  WindowsConfigurationHost host;
  const int error = read_configuration_record(block, run_settings(), host, settings);
  if (error != 0) corruptInstaller(error);
  set_corrupt_text_source(corrupt_text);
  set_fatal_caption_source(error_caption);
}

String configText(int32_t n) {
  WindowsConfigurationHost host;
  return config_text(installation_settings(), n, host.operating_system_name());
}

}  // namespace cavalon
