/*
 * Removes a product's registry traces from two sources: the key named by its registration, deleted
 * with its tree, and the steps parsed from the CSV lines of the registry script. Parsing is kept
 * apart from deleting: registry_script_steps and product_key_parents only compute lists, which the
 * two run functions then act on. Parent keys and script keys are deleted only when empty, so keys
 * still used by other products stay.
 */
#include "installer/uninstall/product_key_removal.h"

#include <windows.h>

#include "core/collections.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/registry_path.h"
#include "installer/uninstall/csv_line.h"

namespace cavalon {
namespace {

constexpr int32_t kParentLevels = 20;
constexpr wchar_t kAllUsersPrefix[] = L"\\HKAU\\";

// The CSV splitter works on bytes. UTF-8 carries every character through it, and its multi-byte
// characters contain no byte equal to a comma, quote or line break.
String utf8_of(const String& wide) {
  String text8;
  (void)from_utf16(wide.wide(), wide.wide_length(), text8, CP_UTF8);
  return text8;
}

String wide_of_utf8(const String& text8) {
  String wide;
  (void)to_utf16(text8.bytes(), text8.length(), wide, CP_UTF8);
  return wide;
}

int32_t backslashes(const String& text) {
  int32_t n = 0;
  for (int32_t i = 0; i < text.wide_length(); ++i) n += text.wide()[i] == L'\\';
  return n;
}

RegistryScriptStep step_for_path(const String& path) {
  RegistryScriptStep step;
  step.keyPath = path;
  if (path.starts_with(kAllUsersPrefix, true)) {
    step.allUsers = true;
    // Takes off the 6 characters of the prefix: "\HKAU\Software\Demo" becomes "Software\Demo",
    // relative to a user's hive.
    step.keyPath.erase_w(0, int32_t(wcslen(kAllUsersPrefix)));
  }
  return step;
}

void delete_empty_key_path(const String& path, REGSAM view) {
  // Bracketed form: "\HKLM\Software\X" -> the root's named form for delete_key_path.
  String named = path;
  named.remove_leading(L'\\');
  (void)RegistryKey().delete_key_path(named.wide(), RegistryDeleteFlags::OnlyIfEmpty, view);
}

void delete_value_path(const String& key_path, const String& value, REGSAM view) {
  // The script names keys as the registry entries did: "HKLM\X" or "\HKLM\X".
  RegistryPathParts parts;
  if (!split_named_key_path(key_path.wide(), parts)) return;
  RegistryKey key;
  if (key.open(parts.root->key, parts.key.wide(), RegistryOpenFlags::OpenOnly, kRegistryReadWrite | view) == 0) return;
  (void)key.delete_value(value.wide());
}

}  // namespace

std::vector<RegistryScriptStep> registry_script_steps(const String& script) {
  std::vector<RegistryScriptStep> steps;
  const String text8 = utf8_of(script);
  int32_t start = 0;
  while (start < text8.length()) {
    int32_t end = start;
    while (end < text8.length() && text8.bytes()[end] != '\r' && text8.bytes()[end] != '\n') ++end;
    Vector<String> fields;
    split_csv_line(text8.bytes() + start, end - start, fields);
    // Steps over one line-break character, so "\r\n" yields an empty line in between, which
    // produces no step.
    start = end + 1;
    if (fields.count() == 1) {
      String key = wide_of_utf8(fields.at(0));
      key.trim_w();
      key.remove_trailing(L'\\');
      // Keeps a bare root from becoming a step: "\HKCU" has one backslash and is dropped,
      // "\HKCU\Software" has two and passes.
      if (backslashes(key) < 2) continue;
      steps.push_back(step_for_path(key));
    } else if (fields.count() == 5) {
      // Text that does not start with a number gives 0 here and is dropped by the next test.
      const long action = std::strtol(fields.at(4).bytes(), nullptr, 10);
      if (action != 2 && action != 3 && action != 5) continue;
      String key = wide_of_utf8(fields.at(0));
      key.trim_w();
      key.remove_trailing(L'\\');
      RegistryScriptStep step = step_for_path(key);
      step.isValue = true;
      // Unlike the key, the value name is not trimmed, since spaces can be part of it.
      step.valueName = wide_of_utf8(fields.at(1));
      steps.push_back(step);
    }
  }
  return steps;
}

std::vector<String> product_key_parents(const String& key) {
  std::vector<String> parents;
  String current = key;
  current.remove_trailing(L'\\');
  for (int32_t level = 0; level < kParentLevels; ++level) {
    const int32_t slash = current.find_last_char(L'\\');
    if (slash <= 0) break;
    current.truncate_w(slash);
    // A name without a backslash sits directly below the root and is not listed, whether or not it
    // is "Software".
    if (current.compare_nocase(L"Software") == 0 || current.find_char(L'\\') < 0) break;
    parents.push_back(current);
  }
  return parents;
}

void remove_product_registry(UninstallationRun& run) {
  const String& product = run.registration.productRegistry;
  if (product.is_blank_w()) return;
  const String key = path::join(L"Software", product.wide());
  // "Software\" alone is 9 characters, so a key this short names no product, and deleting it with
  // its tree would take everything below Software. "Acme\Demo" gives 18 and passes.
  if (key.wide_length() <= 9) return;
  const REGSAM view = run.product_view();
  RegistryKey machine;
  if (machine.open(HKEY_LOCAL_MACHINE, L"", RegistryOpenFlags::OpenOnly, kRegistryDelete | view) != 0) {
    (void)machine.delete_subkey(key.wide(), 0, view);
    // Stops at the first parent that was not deleted: as long as it exists, the keys above it are
    // not empty.
    for (const String& above : product_key_parents(key))
      if (machine.delete_subkey(above.wide(), RegistryDeleteFlags::OnlyIfEmpty, view) != kRegistryDeleted) break;
  }
  (void)delete_key_for_all_users(key.wide());
  // No early stop here, because one call covers many hives, and a parent still in use in one may
  // be empty in another.
  for (const String& above : product_key_parents(key))
    (void)delete_key_for_all_users(above.wide(), RegistryDeleteFlags::OnlyIfEmpty);
  (void)run.key.delete_value(L"ProductRegistry");
}

void run_registry_script_removal(UninstallationRun& run) {
  const String& script = run.data.sections.registryScript;
  if (script.empty()) return;
  const REGSAM view = run.product_view();
  // Order matters: a key step works only if the key is empty by then, so the steps that empty it
  // have to come earlier in the script.
  for (const RegistryScriptStep& step : registry_script_steps(script)) {
    if (step.allUsers) {
      if (step.isValue)
        (void)delete_value_for_all_users(step.keyPath.wide(), step.valueName.wide(), 0, view);
      else
        (void)delete_key_for_all_users(step.keyPath.wide(), RegistryDeleteFlags::OnlyIfEmpty, view);
    } else if (step.isValue) {
      delete_value_path(step.keyPath, step.valueName, view);
    } else {
      delete_empty_key_path(step.keyPath, view);
    }
  }
}

}  // namespace cavalon
