// The kinds of installed files (a FileEntry's kind field), each with its key
// in the project file's [[file]] kind (also `inspect`'s). Values 2 and 3 and
// everything outside 0 to 12 are invalid (corrupt installer 110).
// Example: FileKind::SystemComServer is 7, written as kind = "system_com_server".
#pragma once

#include <cstdint>
#include <string_view>

namespace cavalon {

// X(value, enumerator, project key)
#define CAVALON_FILE_KINDS(X)                              \
  X(0, Application, "application")                         \
  X(1, Shared, "shared")                                   \
  X(4, Font, "font")                                       \
  X(5, StartupApplication, "startup_application")          \
  X(6, SystemShared, "system_shared")                      \
  X(7, SystemComServer, "system_com_server")               \
  X(8, SystemTypeLibrary, "system_type_library")           \
  X(9, Versioned, "versioned")                             \
  X(10, DriverInf, "driver_inf")                           \
  X(11, MsiPackage, "msi_package")                         \
  X(12, ControlPanelApplet, "control_panel_applet")

enum class FileKind : int32_t {
#define CAVALON_FILE_KIND_ENUMERATOR(value, enumerator, key) enumerator = value,
  CAVALON_FILE_KINDS(CAVALON_FILE_KIND_ENUMERATOR)
#undef CAVALON_FILE_KIND_ENUMERATOR
};

struct FileKindName {
  FileKind kind;
  std::string_view key;
};

inline constexpr FileKindName kFileKindNames[] = {
#define CAVALON_FILE_KIND_ROW(value, enumerator, key) {FileKind::enumerator, key},
    CAVALON_FILE_KINDS(CAVALON_FILE_KIND_ROW)
#undef CAVALON_FILE_KIND_ROW
};

// False for 2, 3, negative values and values above 12 (corrupt installer 110).
constexpr bool is_valid_file_kind(int32_t kind) {
  for (const FileKindName& k : kFileKindNames)
    if (int32_t(k.kind) == kind) return true;
  return false;
}

constexpr bool is_kind(int32_t kind, FileKind k) { return kind == int32_t(k); }

// The kinds whose text A is the file's version, compared with an installed
// file's version before replacing it.
constexpr bool kind_has_version(int32_t kind) {
  return is_kind(kind, FileKind::SystemShared) || is_kind(kind, FileKind::SystemComServer) ||
         is_kind(kind, FileKind::SystemTypeLibrary) || is_kind(kind, FileKind::Versioned);
}

// The kinds whose text A names the shortcut and whose text B is its working folder.
constexpr bool kind_has_shortcut(int32_t kind) {
  return is_kind(kind, FileKind::Application) || is_kind(kind, FileKind::StartupApplication);
}

}  // namespace cavalon
