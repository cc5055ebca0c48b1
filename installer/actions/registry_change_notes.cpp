#include "installer/actions/registry_change_notes.h"

#include "core/registry.h"
#include "core/registry_path.h"

namespace cavalon {

Vector<String> RegistryChangeNotes::before_change(HKEY root, const String& key) {
  Vector<String> missing;
  String probe = key;
  while (!probe.empty() && !key_exists(root, probe.wide(), true, view_)) {
    missing.append(probe);
    String parent, last;
    split_last_component(probe, parent, last);
    probe = parent;
  }
  save(root, missing.empty() ? key : missing.at(missing.count() - 1));
  return missing;
}

void RegistryChangeNotes::save(HKEY root, const String& key) {
  HKEY saved_root = root;
  String below = key;
  if (root == HKEY_CLASSES_ROOT) {
    // Written by an installation that may write the machine's classes, a
    // class key lands there (a key of the user's own classes is left alone).
    saved_root = HKEY_LOCAL_MACHINE;
    below = String(L"Software\\Classes\\").append(key.wide());
  } else if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) {
    return;
  }
  if (below.find_char(L'\\') < 0) return;
  String id = String::format(L"%p:", static_cast<void*>(saved_root)).append(below.wide());
  id.to_upper_w();
  if (saved_.find(id) != nullptr) return;
  saved_.set(id, true);
  rollback_.registry_key(saved_root, below, view_);
}

}  // namespace cavalon
