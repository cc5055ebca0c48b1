// The product's own registry: its key below "Software\" (the machine's and
// every user's) and what the registry script of Uninstall.DAT lists.
//
//   ProductRegistry "Acme\Demo" -> HKLM\Software\Acme\Demo with its tree,
//   then HKLM\Software\Acme when empty; the same in every user's hive
#pragma once

#include <vector>

#include "core/string.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

// One undo step of the registry script (UTF-16 paths as the script has them,
// "\HKAU\..." standing for every user's hive).
struct RegistryScriptStep {
  bool isValue = false;  // a value to delete, else a key to delete when empty
  bool allUsers = false; // the path was "\HKAU\...": the rest is below each user's hive
  String keyPath;        // bracketed form ("\HKLM\Software\X") or, for all users, relative to the hive
  String valueName;
};

// The steps of the script, in its order: a one-field line whose key has at
// least two backslashes (after trimming and taking off a trailing one) is a
// key; a five-field line whose action (field 5) is 2, 3 or 5 - the actions
// the installation records for removal - is a value. Anything else is left.
//   L"\\HKCU\\Software\\Demo,Level,4,3,3" -> value "Level" of \HKCU\Software\Demo
std::vector<RegistryScriptStep> registry_script_steps(const String& script);

// The keys above `key` (relative to its root) that are removed while empty,
// nearest first, never "Software" itself: L"Software\\Acme\\Demo" -> {L"Software\\Acme"}.
std::vector<String> product_key_parents(const String& key);

// Step 26: "ProductRegistry" below HKLM (the product's view) and in every
// user's hive, then the value "ProductRegistry".
void remove_product_registry(UninstallationRun& run);
// Step 27: the script's steps (the product's view).
void run_registry_script_removal(UninstallationRun& run);

}  // namespace cavalon
