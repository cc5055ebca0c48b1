/*
 * Lets the uninstaller remove its own executable, which Windows will not delete while it runs. A
 * batch file in the temp folder, started detached, retries the deletion until the file is gone,
 * then removes the emptied folders and finally itself.
 */
#include "installer/uninstall/self_removal.h"

#include <windows.h>

#include "core/batch_text.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/whole_file.h"

namespace cavalon {
namespace {

constexpr int kMaxSubfolderLines = 50;

// A path as the batch names it: in double quotes, and with "%" doubled,
// since "%" starts a variable even between quotes.
String quoted(const String& path) {
  String text(L"\"");
  String literal = path;
  literal.replace_all(L"%", L"%%", 0);
  text.append(literal.wide(), literal.wide_length());
  text.append(L'"');
  return text;
}

void append_line(String& text, const wchar_t* command, const String& path, const wchar_t* rest = L"") {
  text.append(command);
  text.append(L' ');
  text.append(quoted(path).wide());
  text.append(rest);
  text.append(L"\r\n");
}

}  // namespace

String self_removal_batch_text(const SelfRemoval& removal, const String& batch_path) {
  String text(L":Repeat\r\n");
  append_line(text, L"del", removal.executable);
  append_line(text, L"if exist", removal.executable, L" goto Repeat");
  // Serves as a pause: CHOICE waits 3 seconds and then answers Y by itself.
  text.append(L"CHOICE /T 3 /D Y\r\n");

  String relative = removal.uninstallSubfolder;
  relative.trim_w();
  while (relative.remove_trailing(L'\\')) {}
  while (relative.remove_leading(L'\\')) {}
  // Deepest folder first: "Data\Un" below C:\App gives rd for C:\App\Data\Un, then C:\App\Data;
  // C:\App follows after the loop. Without /s, rd leaves a folder that is not empty.
  for (int lines = 0; !relative.empty() && lines < kMaxSubfolderLines; ++lines) {
    append_line(text, L"rd", path::join(removal.installFolder.wide(), relative.wide()));
    const int32_t last = relative.find_last_char(L'\\');
    if (last < 0) break;
    relative.truncate_w(last);
  }
  append_line(text, L"rd", removal.installFolder);
  // Has to be the last line, since the batch deletes the file it is being read from.
  append_line(text, L"del", batch_path);
  return text;
}

// A running executable can be renamed though not deleted. The returned path is where the file now
// is: the old one if the move failed.
String move_executable_aside(const String& executable) {
  String aside = executable;
  aside.append(L".cs~del");
  if (!MoveFileExW(executable.wide(), aside.wide(), MOVEFILE_REPLACE_EXISTING)) return executable;
  return aside;
}

String self_removal_batch_path() { return path::join(temp_folder().wide(), kSelfRemovalBatchName); }

SelfRemovalResult write_self_removal_batch(const SelfRemoval& removal) {
  const String batch = self_removal_batch_path();
  const String bytes = encode_batch(self_removal_batch_text(removal, batch));
  if (write_file(batch.wide(), bytes) != FileError::Success) return SelfRemovalResult::kNotWritten;
  return run_batch_detached(batch.wide()) ? SelfRemovalResult::kStarted : SelfRemovalResult::kNotStarted;
}

}  // namespace cavalon
