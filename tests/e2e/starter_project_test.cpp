// The project that `cavalon-build init` writes, built as it is written and
// installed silently under Wine: every file of the folder arrives with its
// sub-folders, the project and the installer stay out, the program's version
// is the product's and the product is registered for uninstallation.
#include <gtest/gtest.h>

#include <fstream>

#include "authoring/builder.h"
#include "authoring/starter_project.h"
#include "tests/harness/wine_harness.h"

namespace cavalon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Starter App";

TEST(StarterProject, BuildsAndInstallsAsWritten) {
  const fs::path dir = scratch_dir() / "starter";
  fs::remove_all(dir);
  const fs::path app = dir / "Starter App";
  fs::create_directories(app / "docs" / "sub");
  // The stub has a version resource, so it serves as the folder's program.
  fs::copy_file(stub_path(), app / "starter.exe");
  std::ofstream(app / "docs" / "readme.txt") << "read me";
  std::ofstream(app / "docs" / "sub" / "notes.txt") << "notes";

  const authoring::StarterProject starter = authoring::starter_project(app, app);
  ASSERT_TRUE(starter.problem.empty()) << starter.problem;
  const fs::path project = app / authoring::kStarterProjectName;
  std::ofstream(project) << starter.text;
  const fs::path setup = app / authoring::kStarterOutputName;
  const authoring::BuildOutcome built = authoring::build_installer({project, setup, stub_path()});
  ASSERT_EQ(built.exitCode, 0) << (built.diagnostics.empty() ? "" : built.diagnostics[0].text());
  EXPECT_TRUE(built.diagnostics.empty()) << built.diagnostics[0].text();

  WinePrefix wine("starter-project", WineArch::Win32);
  const RunResult run = wine.run(setup, {"/silent"});
  ASSERT_EQ(run.exitCode, 1) << run.output;  // a silent run ends so
  const std::string folder = "C:\\Program Files\\Starter App";
  EXPECT_EQ(wine.read_file(folder + "\\docs\\readme.txt"), std::optional<std::string>("read me"));
  EXPECT_EQ(wine.read_file(folder + "\\docs\\sub\\notes.txt"), std::optional<std::string>("notes"));
  EXPECT_TRUE(wine.read_file(folder + "\\starter.exe").has_value());
  // Neither the project nor the installer itself was packed.
  EXPECT_FALSE(wine.read_file(folder + "\\setup.toml").has_value());
  EXPECT_FALSE(wine.read_file(folder + "\\setup.exe").has_value());
  const RegistryValue version = wine.reg_query(kUninstallKey, "DisplayVersion");
  ASSERT_TRUE(version.found);
  EXPECT_FALSE(version.data.empty());
  EXPECT_NE(version.data.find('.'), std::string::npos) << version.data;
  const RegistryValue uninstall = wine.reg_query(kUninstallKey, "UninstallString");
  ASSERT_TRUE(uninstall.found);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cavalon::test
