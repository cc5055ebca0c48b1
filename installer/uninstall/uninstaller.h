// The product's uninstaller: the same program started with /u:"name" (or
// /a /u:"name" for an unattended removal). Everything it needs comes from the
// product's uninstall key and its Uninstall.DAT; the steps run in a fixed
// order and, once the first thing is removed, never stop: what fails is
// collected and reported at the end.
//
//   const UninstallOutcome outcome = run_uninstaller(L"Demo", services);
//   if (outcome.removed) { notify(outcome.notifyUrl); start the self-removal batch }
#pragma once

#include "core/string.h"
#include "installer/uninstall/self_removal.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {

struct UninstallOutcome {
  bool removed = false;     // the product is gone and nothing failed
  String notifyUrl;         // 8-bit: "NotifyURL" of the key
  SelfRemoval selfRemoval;  // the uninstaller's own copy and its folders
};

// Declining the confirmation (or cancelling the question about a program
// that must be closed) ends the program with exit code 1.
UninstallOutcome run_uninstaller(const String& registration_name, const UninstallServices& services);

}  // namespace cavalon
