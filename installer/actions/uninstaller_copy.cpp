#include "installer/actions/uninstaller_copy.h"

#include <windows.h>

#include <cstring>

#include "core/error_text.h"
#include "core/file_ops.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/whole_file.h"
#include "format/product_flags.h"
#include "installer/actions/install_rollback.h"
#include "installer/actions/write_installed_file.h"
#include "installer/support/install_log.h"

namespace cavalon {
namespace {

constexpr WORD kIconLanguage = 1033;
constexpr int32_t kIconDirectorySize = 6;
constexpr int32_t kIconEntrySize = 16;
constexpr int32_t kGroupEntrySize = 14;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(String& out, uint16_t v) {
  const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
  out.append(bytes, 2);
}

// Copies `source` onto `destination` the way installed files are placed: a
// new file under its own name, an existing one through a temporary file and
// a backup, each step announced to the rollback first.
bool copy_into_place(const wchar_t* source, const wchar_t* destination, InstallRollback& rollback) {
  if (GetFileAttributesW(destination) == INVALID_FILE_ATTRIBUTES) {
    if (!CopyFileW(source, destination, TRUE)) return false;
    rollback.new_file(String(destination));
    return true;
  }
  const String target(destination);
  const String temporary = String(destination).append(kNewFileSuffix);
  const String backup = String(destination).append(kBackupSuffix);
  rollback.temporary_file(temporary);
  if (!CopyFileW(source, temporary.wide(), FALSE)) {
    const DWORD error = GetLastError();
    (void)DeleteFileW(temporary.wide());
    SetLastError(error);
    return false;
  }
  rollback.replaced_file(target, temporary, backup);
  DWORD error = 0;
  if (MoveFileExW(destination, backup.wide(), MOVEFILE_REPLACE_EXISTING)) {
    if (MoveFileExW(temporary.wide(), destination, 0)) return true;
    error = GetLastError();
    (void)MoveFileExW(backup.wide(), destination, MOVEFILE_REPLACE_EXISTING);
  } else {
    error = GetLastError();
  }
  (void)DeleteFileW(temporary.wide());
  SetLastError(error);
  return false;
}

void report_no_temporary_file(InstallationRun& run, const String& uninstaller) {
  const String reason = last_error_text_narrow();
  run.state.ErrorReport.append(
      String::format(
          "Failed to register '%s' for replacement because no temporary file could be created.\r\n%s\r\n\r\n",
          wide_to_path_text(uninstaller.wide()).bytes(), reason.bytes())
          .bytes());
}

// The program's own file waits beside the locked uninstaller and takes its
// place at the next restart.
void copy_for_replacement_at_restart(InstallationRun& run, const String& own, const String& uninstaller) {
  const String folder = path::parent(uninstaller.wide());
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetTempFileNameW(folder.wide(), L"cs", 0, name)) {
    report_no_temporary_file(run, uninstaller);
    return;
  }
  const String temporary(name);
  run.rollback.temporary_file(temporary);
  (void)SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
  if (!CopyFileW(own.wide(), name, FALSE)) {
    const DWORD error = GetLastError();
    (void)DeleteFileW(name);
    SetLastError(error);
    report_no_temporary_file(run, uninstaller);
    return;
  }
  (void)SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExW(name, uninstaller.wide(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
    run.state.productFlags |= flags::kRestartRequired;
    log_format_wide(
        L"\"%ls\" was successfully registered for replacement.\r\nTemporary file is \"%ls\"\r\n"
        L"Reboot will be required.\r\n\r\n",
        uninstaller.wide(), name);
    return;
  }
  const String reason = last_error_text_narrow();
  run.state.ErrorReport.append(
      String::format("Failed to register '%s' for replacement with temporary file '%s'\r\n%s\r\n\r\n",
                     wide_to_path_text(uninstaller.wide()).bytes(), wide_to_path_text(name).bytes(), reason.bytes())
          .bytes());
  (void)DeleteFileW(name);
}

// The image with the icon put into it. The resources are updated in a
// scratch copy in the uninstall data folder, so that the uninstaller itself
// is written once: with the configured time stamp, and with its icon also
// when it has to wait for the restart. Any failure leaves the plain image.
String image_with_icon(InstallationRun& run, const String& image, const String& icon) {
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetTempFileNameW(run.state.uninstallDataFolder.wide(), L"cs", 0, name)) {
    log_text("Failed to open uninstaller for icon replacement.\r\n");
    return image;
  }
  run.rollback.temporary_file(String(name));
  String program;
  if (write_file(name, image) != FileError::Success)
    log_text("Failed to open uninstaller for icon replacement.\r\n");
  else if (!replace_uninstaller_icon(name, icon) || read_file(name, program) != FileError::Success)
    program = image;
  (void)DeleteFileW(name);
  return program.empty() ? image : program;
}

}  // namespace

bool icon_resources(const String& icon_file, IconResources& out) {
  out = IconResources();
  const auto* data = reinterpret_cast<const uint8_t*>(icon_file.bytes());
  const int64_t size = icon_file.length();
  if (size < kIconDirectorySize || read16(data) != 0 || read16(data + 2) != 1) return false;
  const int32_t count = read16(data + 4);
  if (count == 0 || kIconDirectorySize + int64_t(count) * kIconEntrySize > size) return false;
  put16(out.group, 0);
  put16(out.group, 1);
  put16(out.group, uint16_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + kIconDirectorySize + i * kIconEntrySize;
    const uint32_t length = read32(entry + 8);
    const uint32_t offset = read32(entry + 12);
    if (length == 0 || offset > size || length > size - offset) {
      out = IconResources();
      return false;
    }
    String image;
    image.append(reinterpret_cast<const char*>(data + offset), int32_t(length));
    out.images.push_back(image);
    out.group.append(reinterpret_cast<const char*>(entry), 12);
    put16(out.group, uint16_t(i + 1));
  }
  return true;
}

bool replace_uninstaller_icon(const wchar_t* executable, const String& icon_file) {
  const HANDLE update = BeginUpdateResourceW(executable, FALSE);
  if (!update) {
    log_text("Failed to open uninstaller for icon replacement.\r\n");
    return false;
  }
  IconResources resources;
  bool ok = icon_resources(icon_file, resources);
  for (size_t i = 0; ok && i < resources.images.size(); ++i) {
    String& image = resources.images[i];
    ok = UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(i + 1), kIconLanguage, const_cast<char*>(image.bytes()),
                         DWORD(image.length())) != 0;
  }
  if (ok)
    ok = UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(1), kIconLanguage,
                         const_cast<char*>(resources.group.bytes()), DWORD(resources.group.length())) != 0;
  // Without the commit the file stays exactly as it was written.
  if (EndUpdateResourceW(update, !ok) && ok) return true;
  log_text("Failed to replace uninstaller icon.\r\n");
  return false;
}

String uninstaller_path(const InstallationRun& run) {
  return path::join(run.state.uninstallDataFolder.wide(),
                    path_text_to_wide(run.settings.uninstallerName.bytes()).wide());
}

void place_uninstaller(InstallationRun& run, const String& image) {
  const String path = uninstaller_path(run);
  if (run.has2(flags::kUninstallerWithoutPayload) && !image.empty()) {
    const String& icon = run.settings.uninstallerIcon;
    const String program = icon.empty() ? image : image_with_icon(run, image, icon);
    const TimeStamp& t = run.settings.programTimeStamp;
    bool scheduled = false;
    // Treated as a file that was there, so that a locked one waits for the restart.
    (void)WriteInstalledFile(path.wide(), program.bytes(), program.length(),
                             DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second}, run.state, 0,
                             /*existed=*/true, scheduled, &run.rollback);
    return;
  }
  const String own = live_system().module_path();
  // Started as the uninstaller itself: it is in place already, and copying
  // a running program onto itself would only ask for a restart.
  if (same_file(own.wide(), path.wide())) return;
  if (copy_into_place(own.wide(), path.wide(), run.rollback)) return;
  copy_for_replacement_at_restart(run, own, path);
}

}  // namespace cavalon
