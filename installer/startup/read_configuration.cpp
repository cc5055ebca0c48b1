// The installer's own reading of its configuration: the process-wide
// settings, the Windows side of the steps taken while reading, and the
// texts that the fatal messages use afterwards.
#include <windows.h>

#include "core/module_export.h"
#include "format/text_ids.h"
#include "installer/startup/payload.h"
#include "installer/state/configuration.h"
#include "installer/state/corrupt_installer.h"
#include "installer/state/run_settings.h"
#include "installer/support/folders.h"
#include "installer/support/os_name.h"
#include "installer/support/variables.h"
#include "installer/wizard/background_window.h"
#include "installer/wizard/fatal_presenter.h"

namespace cavalon {
namespace {

class WindowsConfigurationHost final : public ConfigurationHost {
 public:
  void create_background_window(const InstallationSettings&) override {
    createBackgroundWindow(run_settings().instance, run_settings().minimizedBackground);
  }

  bool disable_file_system_redirection() override {
    using Disable = BOOL(WINAPI*)(PVOID*);
    const auto disable = loaded_module_export<Disable>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    PVOID old_value = nullptr;
    return disable && disable(&old_value);
  }

  String operating_system_name() override {
    String name;
    to_utf16(os_name(kOsNameLong).bytes(), kUpToZero, name, -1);
    return name;
  }

  // The record is still being read: what it has said so far stands in for
  // the run's own state.
  void expand_variables(String& text, const InstallationSettings& settings) override {
    VariableState state;
    state.product_name = settings.productName;
    state.company_name = settings.companyName;
    state.product_version = settings.productVersion;
    state.start_menu_folder = settings.startMenuFolder;
    state.bitness = settings.bitness;
    state.shortcut_mode = settings.shortcutMode;
    cavalon::expand_variables(text, state, live_system());
  }

  String program_files_folder(uint8_t bitness) override {
    return cavalon::program_files_folder(live_system(), bitness == 1 ? FolderVariant::X64 : FolderVariant::X86);
  }

  String shared_folder_base(uint8_t base, uint8_t bitness) override {
    const SystemSource& system = live_system();
    switch (base) {
      case 1: return app_data_folder(system, true);
      case 2: return common_files_folder(system, FolderVariant::OsNative);
      case 3: return common_files_folder(system, FolderVariant::X86);
      default: return common_files_folder(system, bitness == 1 ? FolderVariant::X64 : FolderVariant::X86);
    }
  }
};

// corruptInstaller takes its text from here; the string lives until the
// next call, which is long enough for a message box.
const wchar_t* corrupt_text() {
  static String text;
  text = configText(TextId::kCorruptInstaller);
  return text.wide();
}

}  // namespace

InstallationSettings& mutable_installation_settings() {
  static InstallationSettings settings;
  return settings;
}

const InstallationSettings& installation_settings() { return mutable_installation_settings(); }

void readConfiguration(const ConfigurationBlock& block, uint32_t header_flags2) {
  InstallationSettings& settings = mutable_installation_settings();
  settings.ProductFlags2 = product_flags2_for_system(header_flags2, os_version());
  WindowsConfigurationHost host;
  const int error = read_configuration_record(block, run_settings(), host, settings);
  if (error != 0) corruptInstaller(error);
  set_corrupt_text_source(corrupt_text);
  // The window was made before its colours, picture and title were read.
  refreshBackgroundWindow();
}

String configText(int32_t n) {
  WindowsConfigurationHost host;
  return config_text(installation_settings(), n, host.operating_system_name());
}

}  // namespace cavalon
