// The uninstaller's item lines acted on for real (registry and files of the
// test's prefix): a "!" value is deleted in the registry view the product
// used for it, and only there, so that the other view's value of the same
// name (another product's) stays.
#include <gtest/gtest.h>

#include <string>

#include "core/registry.h"
#include "installer/uninstall/item_removal.h"
#include "installer/uninstall/uninstallation_run.h"

namespace cavalon {
namespace {

constexpr wchar_t kKey[] = L"Software\\CavItemRemovalTest\\Path";

bool value_exists(REGSAM view) {
  RegistryKey key;
  if (key.open(HKEY_LOCAL_MACHINE, kKey, RegistryOpenFlags::OpenOnly, kRegistryRead | view) == 0) return false;
  return key.value_exists(L"Folder");
}

void write_value(REGSAM view, const wchar_t* data) {
  RegistryKey key;
  ASSERT_NE(key.open(HKEY_LOCAL_MACHINE, kKey, 0, kRegistryReadWrite | view), 0);
  ASSERT_TRUE(key.write_text(L"Folder", data));
}

TEST(ItemRemoval, AValueLineIsDeletedInTheProductsViewOnly) {
  const struct {
    const char* product;
    int32_t bitness;  // "Bitness" of the key: 1 is a 64-bit product
    REGSAM removed, kept;
  } cases[] = {
      {"32-bit", 0, kRegistryView32, kRegistryView64},
      {"64-bit", 1, kRegistryView64, kRegistryView32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    write_value(kRegistryView32, L"C:\\Program Files (x86)\\Demo");
    write_value(kRegistryView64, L"C:\\Program Files\\Demo");
    const UninstallServices services;
    UninstallationRun run(String(L"Item Removal Test"), services);
    run.registration.bitness = c.bitness;
    run.data.itemLines.append(String("!HKLM\\Software\\CavItemRemovalTest\\Path\\Folder"));

    remove_uninstall_items(run);

    EXPECT_FALSE(value_exists(c.removed));
    EXPECT_TRUE(value_exists(c.kept));
    EXPECT_TRUE(run.errorReport.empty()) << run.errorReport.bytes();
  }
  for (REGSAM view : {kRegistryView32, kRegistryView64})
    (void)RegistryKey().delete_key_path(L"HKLM\\Software\\CavItemRemovalTest", 0, view);
}

}  // namespace
}  // namespace cavalon
