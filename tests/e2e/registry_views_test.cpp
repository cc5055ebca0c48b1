// The registry views as a 64-bit reader sees them: what the 32-bit library
// writes through the 64-bit view is at HKLM\Software\..., what it writes
// through the 32-bit view is under WOW6432Node. Checked with the harness's
// view-aware reader and with the prefix's own 64-bit reg.exe.
#include <gtest/gtest.h>

#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

// Writes registry values through a probe program in one view, then reads them back by explicit
// view and by path to see where they landed. One 64-bit Wine prefix is created before the first
// test and shared by the whole suite, and no test clears it. Each test therefore keeps to its own
// subkey below CavalonE2E: View64, View32 or Tree.
class RegistryViewsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = new WinePrefix("registry-views", WineArch::Win64); }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  // The native reg.exe of a 64-bit prefix is a 64-bit program.
  static RunResult native_query(const std::string& key, const std::string& value) {
    // A 32-bit cmd would report x86 here. A 32-bit reg.exe would also have its HKLM\Software paths
    // redirected, so its answers would say nothing about the native key. The check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    const RunResult arch = prefix_->run64("cmd", {"/c", "echo", "%PROCESSOR_ARCHITECTURE%"});
    EXPECT_NE(arch.output.find("AMD64"), std::string::npos) << "the reader is not 64-bit: " << arch.output;
    return prefix_->run64("reg", {"query", key, "/v", value});
  }
  static WinePrefix* prefix_;
};
WinePrefix* RegistryViewsTest::prefix_ = nullptr;

TEST_F(RegistryViewsTest, SixtyFourBitViewLandsInTheNativeSoftwareKey) {
  ASSERT_EQ(prefix_->run(coreprobe_path(), {"regwrite", "64", "\\HKLM\\Software\\CavalonE2E\\View64", "Value",
                                            "sixty-four"})
                .exitCode,
            0);
  const RegistryValue native = prefix_->reg_query("HKLM\\Software\\CavalonE2E\\View64", "Value", "64");
  ASSERT_TRUE(native.found);
  EXPECT_EQ(native.type, 1u);  // REG_SZ
  EXPECT_EQ(native.data, "sixty-four");
  EXPECT_FALSE(prefix_->reg_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\View64", "Value", "64").found);
  // The same path read through the 32-bit view resolves below WOW6432Node, so finding the value
  // here would mean the write had reached both places.
  EXPECT_FALSE(prefix_->reg_query("HKLM\\Software\\CavalonE2E\\View64", "Value", "32").found);

  const RunResult reader = native_query("HKLM\\Software\\CavalonE2E\\View64", "Value");
  EXPECT_EQ(reader.exitCode, 0) << reader.output;
  EXPECT_NE(reader.output.find("sixty-four"), std::string::npos) << reader.output;
  EXPECT_NE(native_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\View64", "Value").exitCode, 0);
}

TEST_F(RegistryViewsTest, ThirtyTwoBitViewLandsUnderWow6432Node) {
  ASSERT_EQ(prefix_->run(coreprobe_path(), {"regwrite", "32", "\\HKLM\\Software\\CavalonE2E\\View32", "Value",
                                            "thirty-two"})
                .exitCode,
            0);
  // Naming WOW6432Node while asking for the 64-bit view reads the redirected location directly,
  // without relying on redirection to find it.
  const RegistryValue redirected =
      prefix_->reg_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\View32", "Value", "64");
  ASSERT_TRUE(redirected.found);
  EXPECT_EQ(redirected.data, "thirty-two");
  EXPECT_FALSE(prefix_->reg_query("HKLM\\Software\\CavalonE2E\\View32", "Value", "64").found);

  const RunResult reader = native_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\View32", "Value");
  EXPECT_EQ(reader.exitCode, 0) << reader.output;
  EXPECT_NE(reader.output.find("thirty-two"), std::string::npos) << reader.output;
  EXPECT_NE(native_query("HKLM\\Software\\CavalonE2E\\View32", "Value").exitCode, 0);
}

TEST_F(RegistryViewsTest, WholeTreeDeletionInOneViewRemovesNestedKeys) {
  for (const char* view : {"64", "32"}) {
    ASSERT_EQ(prefix_->run(coreprobe_path(), {"regtree", view, "\\HKLM\\Software\\CavalonE2E\\Tree"}).exitCode, 0);
  }
  // Both copies must exist first, or the "not found" checks after the deletion would pass for a
  // tree that was never made.
  ASSERT_TRUE(prefix_->reg_query("HKLM\\Software\\CavalonE2E\\Tree\\A\\B\\C", "v", "64").found);
  ASSERT_TRUE(prefix_->reg_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\Tree\\A\\B\\C", "v", "64").found);

  EXPECT_EQ(prefix_->run(coreprobe_path(), {"regdelete", "64", "HKLM\\Software\\CavalonE2E\\Tree"}).exitCode, 1);
  for (const char* key : {"HKLM\\Software\\CavalonE2E\\Tree\\A\\B\\C", "HKLM\\Software\\CavalonE2E\\Tree\\D",
                          "HKLM\\Software\\CavalonE2E\\Tree"}) {
    EXPECT_FALSE(prefix_->reg_query(key, "v", "64").found) << key;
  }
  // The loop above looks only for a value "v", which would also be missing from a key that still
  // exists without it. Querying the key itself shows that it is gone.
  EXPECT_NE(prefix_->run64("reg", {"query", "HKLM\\Software\\CavalonE2E\\Tree"}).exitCode, 0);
  // The 32-bit copy is untouched.
  EXPECT_TRUE(prefix_->reg_query("HKLM\\Software\\WOW6432Node\\CavalonE2E\\Tree\\A\\B\\C", "v", "64").found);
  // Deleting the tree again gives 2 where the first deletion gave 1, so the probe's exit code
  // tells an absent key from a removed one.
  EXPECT_EQ(prefix_->run(coreprobe_path(), {"regdelete", "64", "HKLM\\Software\\CavalonE2E\\Tree"}).exitCode, 2);
}

}  // namespace
}  // namespace cavalon::test
