/*
 * Adds rename entries to a wininit.ini by reading the whole file, inserting one line into its text
 * and writing everything back. The wide form finds the file in the Windows folder and turns the
 * names into ANSI short names first; the narrow form converts its names and goes through the wide
 * one. The outcome is reported through the return value and the last error.
 */
#include "core/wininit.h"

#include <windows.h>

#include "core/handle.h"
#include "core/path_text.h"
#include "core/paths.h"

namespace cavalon {
namespace {

constexpr char kRenameHeader[] = "[rename]";
// Must equal the length of kRenameHeader, as entries are inserted this far behind the start of the
// header.
constexpr int32_t kRenameHeaderLength = 8;

bool is_blank_text(const char* text) { return !text || String(text).is_blank(); }

// Stopgap until the files module's windows_folder is merged: the Windows
// folder joined with a name.
String in_windows_folder(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  // On success the length leaves out the terminator and is at most MAX_PATH. A larger value is the
  // size needed, not a text length.
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH + 1);
  String file(folder, length <= MAX_PATH ? int32_t(length) : 0);
  file.ensure_trailing(L'\\');
  file.append(name);
  return file;
}

String wininit_name(const wchar_t* name) {
  // "NUL" marks a deletion and is not a path to shorten.
  const String wide = String(name).equals(L"NUL") ? String(name) : path::short_path(name);
  String ansi;
  from_utf16(wide.wide(), wide.wide_length(), ansi, -1, "?");
  return ansi;
}

}  // namespace

void insert_rename_entry(String& ini_text, const char* destination, const char* source) {
  const int32_t header = ini_text.find_text(kRenameHeader, 0, true);
  if (header < 0) {
    const char last = char(ini_text.byte_at(ini_text.length() - 1));
    if (!ini_text.empty() && last != '\n' && last != '\r') ini_text.append("\r\n");
    ini_text.append_format("[rename]\r\n%s=%s", destination, source);
    return;
  }
  // The line end comes first, so whatever followed the header now ends the new entry. With the
  // header at offset 8 the entry goes in at 16.
  const String entry = String::format("\r\n%s=%s", destination, source);
  ini_text.insert(header + kRenameHeaderLength, entry.bytes(), entry.length());
}

bool write_wininit_rename(const wchar_t* ini_file, const char* destination, const char* source) {
  SetLastError(0);
  // Checked before the file is opened, because OPEN_ALWAYS would create it even for a refused
  // entry.
  if (is_blank_text(destination) || is_blank_text(source)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const FileHandle file(CreateFileW(ini_file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return false;
  // Keeps the size within int32_t for the casts below.
  if (size.QuadPart > 0x7FFFFFF0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  String text;
  text.set_length(int32_t(size.QuadPart));
  DWORD done = 0;
  if (text.length() > 0 && (!ReadFile(file.get(), text.data(), DWORD(text.length()), &done, nullptr) ||
                            done != DWORD(text.length())))
    return false;
  insert_rename_entry(text, destination, source);
  // Reading has moved the file pointer to the end; without this the new text would be added after
  // the old.
  if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  if (!WriteFile(file.get(), text.bytes(), DWORD(text.length()), &done, nullptr) || done != DWORD(text.length()))
    return false;
  if (!SetEndOfFile(file.get())) return false;
  // OPEN_ALWAYS sets ERROR_ALREADY_EXISTS when the file was there, even though it succeeds.
  SetLastError(0);
  return true;
}

bool schedule_rename_in_wininit(const wchar_t* destination, const wchar_t* source) {
  SetLastError(0);
  if (!destination || !source || String(destination).is_blank_w() || String(source).is_blank_w()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const String ini = in_windows_folder(L"wininit.ini");
  // The temporary strings live until the call returns, so their byte pointers stay valid during
  // it.
  return write_wininit_rename(ini.wide(), wininit_name(destination).bytes(), wininit_name(source).bytes());
}

bool schedule_rename_in_wininit(const char* destination, const char* source) {
  const String wide_destination = path_text_to_wide(destination);
  const String wide_source = path_text_to_wide(source);
  return schedule_rename_in_wininit(wide_destination.wide(), wide_source.wide());
}

}  // namespace cavalon
