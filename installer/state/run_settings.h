// The process-wide run settings: made from the command line at start-up,
// read by every later step of the run.
#pragma once

#include <windows.h>

#include "core/string.h"

namespace cavalon {

struct RunSettings {
  String programTitle{L"Cavalon Setup"};        // UTF-16
  String programTitleNarrow{"Cavalon Setup"};   // 8-bit
  bool automaticMode = false;
  bool silentMode = false;
  bool uninstallMode = false;
  bool minimizedBackground = false;
  String uninstallProductName;       // UTF-16
  String installPathOverride;        // UTF-16
  String installPathOverrideNarrow;  // PathText: ANSI, or "|" + UTF-8
  String productNameOverride;        // UTF-16
  String runAfterInstall;            // UTF-16
  String extraPreInstallCommands;    // 8-bit, CR LF between lines
  String extraPostInstallCommands;
  String extraExitCommands;
  HINSTANCE instance = nullptr;
  HICON smallIcon = nullptr;
  HICON largeIcon = nullptr;
};

RunSettings& run_settings();

}  // namespace cavalon
