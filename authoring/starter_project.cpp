/*
 * Turns a folder on disk into the text of a commented TOML project, returned as one string and not
 * saved here. starter_project first settles both folders as absolute paths, then walks the tree to
 * learn whether there is anything to install and which programs lie at its top, and last appends
 * the text section by section. The sorted program list decides the version line and the shortcut,
 * while the path from the project folder to the files decides how the sources are spelled. When it
 * gives up early, problem holds the reason and text stays empty.
 */
#include "authoring/starter_project.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "authoring/diagnostic.h"
#include "authoring/source_file_facts.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// The length test comes first because size() - 4 would wrap round for a shorter name. Only the
// copied ending is lowered, so "Setup.EXE" passes too.
bool ends_with_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return end == ".exe";
}

std::optional<std::string> version_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being read as a function
  // declaration. A file that cannot be opened gives no bytes here.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return file_version_of(bytes);
}

}  // namespace

StarterProject starter_project(const fs::path& folder, const fs::path& project_folder) {
  StarterProject out;
  std::error_code error;
  const fs::path files = fs::weakly_canonical(fs::absolute(folder), error);
  const fs::path here = fs::weakly_canonical(fs::absolute(project_folder), error);
  if (error || !fs::is_directory(files)) {
    out.problem = "\"" + folder.string() + "\" is not a folder";
    return out;
  }
  std::vector<std::string> programs;
  bool any = false;
  for (fs::recursive_directory_iterator it(files, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string name = it->path().filename().string();
    // When the project lives in the folder it packages, an earlier run may have left its own
    // project and installer there. Skipping them keeps them from making an empty folder look
    // filled and from becoming the shortcut's program. The same names deeper down count as
    // ordinary files.
    if (files == here && (name == kStarterProjectName || name == kStarterOutputName) && it.depth() == 0) continue;
    any = true;
    if (it.depth() == 0 && ends_with_exe(name)) programs.push_back(name);
  }
  if (!any) {
    out.problem = "the folder \"" + folder.string() + "\" holds no files to install";
    return out;
  }
  // Directory order is unspecified, so sorting makes front() the same on every run. The order is
  // by byte value: "Zeta.exe" comes before "app.exe".
  std::sort(programs.begin(), programs.end());

  std::string relative = files.lexically_relative(here).generic_string();
  if (relative.empty() || relative == ".") relative.clear();
  if (relative.rfind("..", 0) == 0) relative = files.generic_string();  // outside: the absolute folder
  const std::string prefix = relative.empty() ? "" : relative + "/";
  std::string product = files.filename().string();
  // A root folder has no last path component to name the product after.
  if (product.empty()) product = "Product";

  std::string& t = out.text;
  t += "# The installer of " + product + ", made by cavalon-build init.\n";
  t += "# Build it:  cavalon-build check " + std::string(kStarterProjectName) + "   (reports mistakes, writes nothing)\n";
  t += "#            cavalon-build " + std::string(kStarterProjectName) + " -o " + kStarterOutputName + "\n";
  t += "# Every key is described in docs/project-file.md. Texts may use build values such as\n";
  t += "# ${VERSION} (cavalon-build -D VERSION=1.2 ...) and installation variables such as\n";
  t += "# %InstallDir% (replaced on the user's machine).\n\n";
  t += "[product]\n";
  t += "name = " + json_string(product) + "            # shown in the wizard and in the list of installed programs\n";
  t += "company = \"\"                # the publisher\n";
  std::optional<std::string> version;
  // The program is opened by its absolute path; the prefix serves only the text written below.
  if (!programs.empty()) version = version_of(files / programs.front());
  if (version)
    t += "version_from = " + json_string(prefix + programs.front()) + "   # the version of the program's own version resource\n";
  else
    t += "version = \"1.0\"             # compared with an installed version at upgrades\n";
  t += "# install_folder = \"\"       # below Program Files; empty means the product name\n\n";
  t += "# Every file below the folder, with its sub-folders, into the installation folder.\n";
  t += "# Add exclude = [\"*.pdb\", \".git\"] for files that must not ship; another\n";
  t += "# [[file]] entry with override = true changes the options of some of them.\n";
  t += "[[file]]\n";
  t += "source = " + json_string(prefix + "**/*") + "\n";
  if (relative.empty())
    t += "exclude = [" + json_string(kStarterProjectName) + ", " + json_string(kStarterOutputName) +
         "]   # this project and its installer\n";
  if (!programs.empty()) {
    t += "\n# A Start-menu shortcut to the program.\n";
    t += "[[shortcut]]\n";
    t += "name = " + json_string(product) + "\n";
    t += "target = " + json_string("%InstallDir%\\" + programs.front()) + "\n";
    t += "start_menu = true\n";
  }
  t += "\n# The wizard's pages, the uninstaller and much more: see the [flags] table in\n";
  t += "# docs/project-file.md. For example:\n";
  t += "# [flags]\n";
  t += "# no_greeting_page = true\n";
  return out;
}

}  // namespace cavalon::authoring
