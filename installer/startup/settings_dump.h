// The settings dump: a test switch, not release behaviour. When the
// environment variable CAVALON_DUMP_SETTINGS names a file, the installer
// writes there, as UTF-8 "key = value" lines, every setting it read from its
// payload (under the project file's key names), and every fatal message it
// would show ("fatal = ..."), also in silent runs. Without the variable
// nothing is written. docs/settings-dump.md describes the lines.
#pragma once

#include <string>

#include "installer/startup/payload.h"
#include "installer/state/configuration.h"

namespace cavalon {

inline constexpr wchar_t kSettingsDumpVariable[] = L"CAVALON_DUMP_SETTINGS";

// At start-up: when the variable is set, empties the file and records fatal
// messages in it from here on.
void start_settings_dump_if_requested();

// After a successful read: appends every setting.
void write_settings_dump_if_requested(const PayloadState& payload);

// During the run: appends "run.<key> = value" for one event of the sequence
// ("run.phase = previous_installation", "run.error = ..."), so that tests
// see the order of phases and the messages of automatic and silent runs.
void dump_event_if_requested(const char* key, const String& wide_text);
// Whether the dump is on: for events whose text costs time to make.
bool settings_dump_requested();

// The dump's lines for these settings (UTF-8, LF line ends).
std::string settings_dump_text(const InstallationSettings& settings, const PayloadState& payload);

// A value as the dump writes it: UTF-16 text as UTF-8 with \\ \r \n \t and
// \xNN for other control characters; 8-bit text byte for byte with \xNN for
// bytes outside printable ASCII; bytes as lower-case hex.
// wide_value(L"a\r\nb") -> "a\\r\\nb"; narrow_value("\xE9") -> "\\xe9"; hex_value("\x01\xAB") -> "01ab".
std::string wide_value(const String& text);
std::string narrow_value(const String& text);
std::string hex_value(const String& bytes);

}  // namespace cavalon
