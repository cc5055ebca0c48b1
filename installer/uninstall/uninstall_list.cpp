/*
 * Collects the item lines of the uninstall data in one list shared by the whole process. Both
 * AddUninstallEntry forms end in the 8-bit one, which checks the name, drops repeated folders and
 * appends the marked line. The list has no lock.
 */
#include "installer/uninstall/uninstall_list.h"

#include <cstring>

#include "core/collections.h"
#include "core/path_text.h"

namespace cavalon {
namespace {

struct UninstallList {
  String text;
  // Folders as UTF-16, upper-cased: one line per folder, whatever the case.
  HashTable<bool, String> folders;
};

// Created on first use and kept until the process ends, so entries stay until
// clear_uninstall_items() is called.
UninstallList& the_list() {
  static UninstallList list;
  return list;
}

const char* marker_of(UninstallKind kind) {
  switch (kind) {
    case UninstallKind::File: return "";
    case UninstallKind::Folder: return "~";
    case UninstallKind::Value: return "!";
    case UninstallKind::Key: return "^";
    case UninstallKind::Key64: return "*";
  }
  // Reached only by a value outside the enum; the caller then records nothing.
  return nullptr;
}

bool is_recordable_name(const char* name, int32_t length) {
  const int32_t significant = is_marked_path_text(name) ? length - 1 : length;
  if (significant <= 3) return false;
  for (int32_t i = 0; i < length; ++i)
    if (name[i] == '\r' || name[i] == '\n') return false;
  return true;
}

}  // namespace

bool AddUninstallEntry(const char* name, UninstallKind kind) {
  const char* marker = marker_of(kind);
  if (!name || !marker) return false;
  const int32_t length = int32_t(std::strlen(name));
  if (!is_recordable_name(name, length)) return false;
  UninstallList& list = the_list();
  if (kind == UninstallKind::Folder) {
    String key = path_text_to_wide(name, length);
    key.to_upper_w();
    // A folder already in the table adds no second line; files, values and keys skip this test and
    // may repeat.
    if (!list.folders.set(key, true)) return false;
    list.folders.rehash_if(2.0, 2.0);
  }
  list.text.append(marker).append(name, length).append("\r\n", 2);
  return true;
}

bool AddUninstallEntry(const wchar_t* name, UninstallKind kind) {
  if (!name) return false;
  // The converted text must outlive the call below, which reads its bytes.
  const String name8 = wide_to_path_text(name, kUpToZero, kNoCodePage);
  return AddUninstallEntry(name8.bytes(), kind);
}

const String& uninstall_list_text() { return the_list().text; }

void clear_uninstall_items() {
  UninstallList& list = the_list();
  list.text.clear();
  list.folders.clear();
}

}  // namespace cavalon
