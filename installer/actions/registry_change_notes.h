// The registry keys an install action is about to change, each saved once
// for the run's rollback (install_rollback.h), so that a run that ends early
// puts them back as they were; and which of them the change will create.
//
//   RegistryChangeNotes notes(run.rollback, kRegistryView64);
//   notes.before_change(HKEY_LOCAL_MACHINE, L"Software\\Acme\\Demo");
//   // Acme missing: returns {"Software\Acme\Demo", "Software\Acme"}, and the
//   // rollback deletes "Software\Acme" with its tree
#pragma once

#include <windows.h>

#include "core/collections.h"
#include "core/string.h"
#include "installer/actions/install_rollback.h"

namespace cavalon {

class RegistryChangeNotes {
 public:
  RegistryChangeNotes(InstallRollback& rollback, REGSAM view) : rollback_(rollback), view_(view) {}

  // `key` (UTF-16, below `root`) is about to be opened for writing or
  // created. Saves for the rollback the outermost of its keys that do not
  // exist yet, or the key itself when it exists (keys below HKEY_CLASSES_ROOT
  // as the machine's "Software\Classes" keys; roots other than the machine,
  // the current user and the classes are not saved, nor keys directly below
  // a root, whose trees are far too large to save). Returns the keys that the
  // change will create, deepest first.
  Vector<String> before_change(HKEY root, const String& key);

 private:
  void save(HKEY root, const String& key);

  InstallRollback& rollback_;
  REGSAM view_;
  HashTable<bool, String> saved_{16};  // "<root>:<key>", upper-cased
};

}  // namespace cavalon
