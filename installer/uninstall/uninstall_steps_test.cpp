// The uninstaller's decisions that are plain data: the kinds of item lines,
// the order folders are removed in, the registry script's undo steps, the
// parents of the product key, the font pairs and the MSI lines.
#include <gtest/gtest.h>

#include <string>

#include "installer/uninstall/item_removal.h"
#include "installer/uninstall/product_key_removal.h"
#include "installer/uninstall/system_entry_removal.h"

namespace cavalon {
namespace {

// These helpers turn the program's strings into standard ones, which gtest can compare and print;
// they copy by length, not up to a terminator.
std::wstring w(const String& s) { return std::wstring(s.wide(), size_t(s.wide_length())); }
std::string n(const String& s) { return std::string(s.bytes(), size_t(s.length())); }

// The first character picks the kind and is cut from the name, as is a trailing blank. A registry
// path keeps its leading backslash, and a line of blanks counts as empty. The "|" is not a marker:
// that line is a file and its name keeps the character.
TEST(UninstallSteps, ItemLinesByMarker) {
  struct Case {
    const char* line;
    ItemLineKind kind;
    const char* name;
  } cases[] = {
      {"  ", ItemLineKind::kEmpty, ""},
      {"~C:\\App\\doc ", ItemLineKind::kFolder, "C:\\App\\doc"},
      {"!HKCU\\Software\\X\\Level", ItemLineKind::kRegistryValue, "HKCU\\Software\\X\\Level"},
      {"^\\HKLM\\Software\\X", ItemLineKind::kRegistryKey, "\\HKLM\\Software\\X"},
      {"*\\HKLM\\Software\\X", ItemLineKind::kRegistryKey64, "\\HKLM\\Software\\X"},
      {"C:\\App\\a.txt", ItemLineKind::kFile, "C:\\App\\a.txt"},
      {"|C:\\caf\xC3\xA9.txt", ItemLineKind::kFile, "|C:\\caf\xC3\xA9.txt"},
  };
  for (const Case& c : cases) {
    String name;
    EXPECT_EQ(classify_item_line(String(c.line), name), c.kind) << c.line;
    EXPECT_EQ(n(name), c.name) << c.line;
  }
}

// Longest first puts a subfolder ahead of its parent, which can only be removed once it is empty.
// The lengths here are 6, 9, 6 and 4, and the two of length 6 must stay in the order they came in.
TEST(UninstallSteps, FoldersLongestFirstKeepFileOrderAmongEqualLengths) {
  Vector<String> folders;
  for (const wchar_t* f : {L"C:\\A\\b", L"C:\\A\\bb\\c", L"C:\\A\\c", L"C:\\A"}) folders.append(String(f));
  sort_folders_longest_first(folders);
  ASSERT_EQ(folders.count(), 4);
  EXPECT_EQ(w(folders.at(0)), L"C:\\A\\bb\\c");
  EXPECT_EQ(w(folders.at(1)), L"C:\\A\\b");
  EXPECT_EQ(w(folders.at(2)), L"C:\\A\\c");
  EXPECT_EQ(w(folders.at(3)), L"C:\\A");
}

// Of six lines, three give steps. Values with a last field of 3 or 2 count, the one with 1 does
// not, and the line with only four fields is dropped. A key line loses its trailing backslash, and
// HKCU\Software is too shallow to be removed.
TEST(UninstallSteps, RegistryScriptGivesValuesOfRemovingActionsAndDeepKeys) {
  const String script(
      L"HKLM\\Software\\Demo\\Values,Folder,1,C:\\App,3\r\n"
      L"HKLM\\Software\\Demo\\Values,Kept,1,x,1\r\n"
      L"\\HKAU\\Software\\Demo,\"Le,vel\",4,3,2\r\n"
      L"HKCU\\Software\\Demo\\Sub\\\r\n"
      L"HKCU\\Software\r\n"
      L"HKCU\\Software\\Demo,Four,1,x\r\n");
  const std::vector<RegistryScriptStep> steps = registry_script_steps(script);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(steps[0].isValue);
  EXPECT_FALSE(steps[0].allUsers);
  EXPECT_EQ(w(steps[0].keyPath), L"HKLM\\Software\\Demo\\Values");
  EXPECT_EQ(w(steps[0].valueName), L"Folder");
  EXPECT_TRUE(steps[1].isValue);
  // The HKAU root becomes the allUsers flag and disappears from the path; the quoted comma stays
  // part of the value name.
  EXPECT_TRUE(steps[1].allUsers);
  EXPECT_EQ(w(steps[1].keyPath), L"Software\\Demo");
  EXPECT_EQ(w(steps[1].valueName), L"Le,vel");
  EXPECT_FALSE(steps[2].isValue);
  EXPECT_EQ(w(steps[2].keyPath), L"HKCU\\Software\\Demo\\Sub");
}

// Parents come nearest first, so each can be tried after the key below it. Software itself is
// never listed, and a product directly under it has no parents to offer.
TEST(UninstallSteps, ProductKeyParentsStopBelowSoftware) {
  const std::vector<String> parents = product_key_parents(String(L"Software\\Acme\\Tools\\Demo"));
  ASSERT_EQ(parents.size(), 2u);
  EXPECT_EQ(w(parents[0]), L"Software\\Acme\\Tools");
  EXPECT_EQ(w(parents[1]), L"Software\\Acme");
  EXPECT_TRUE(product_key_parents(String(L"Software\\Demo")).empty());
}

// Quoted strings are taken two at a time as registry name and file name, so the fifth, "odd", has
// no partner and is dropped. The UTF-8 bytes C3 A9 must arrive as the single character U+00E9.
TEST(UninstallSteps, FontPairsAndMsiLines) {
  const std::vector<ProductFont> fonts =
      product_font_pairs(String("\"Demo Sans (TrueType)\"\"demo.ttf\"\"Caf\xC3\xA9 (TrueType)\"\"cafe.ttf\"\"odd\""));
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(w(fonts[0].registryName), L"Demo Sans (TrueType)");
  EXPECT_EQ(w(fonts[0].fileName), L"demo.ttf");
  EXPECT_EQ(w(fonts[1].registryName), L"Caf\u00e9 (TrueType)");

  String package;
  int32_t level = 0;
  // The comma inside the quotes belongs to the path; the one after them separates the level.
  ASSERT_TRUE(split_msi_line(String("\"C:\\a,b.msi\",2"), package, level));
  EXPECT_EQ(n(package), "C:\\a,b.msi");
  EXPECT_EQ(level, 2);
  // A line without a level is refused, and so is one with a field too many.
  EXPECT_FALSE(split_msi_line(String("C:\\a.msi"), package, level));
  EXPECT_FALSE(split_msi_line(String("C:\\a.msi,2,3"), package, level));
}

}  // namespace
}  // namespace cavalon
