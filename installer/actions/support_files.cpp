/*
 * Places the icon, the background picture and the text files through place_file_contents, handing
 * it the run's rollback each time. The writers return nothing, so a caller learns of a failed
 * write only from the run log. For the texts, support_text_files first decides which entries get a
 * file and under what name, and write_text_list then writes them one by one.
 */
#include "installer/actions/support_files.h"

#include "core/error_text.h"
#include "core/file_error.h"
#include "core/paths.h"
#include "format/product_flags.h"
#include "installer/actions/write_installed_file.h"
#include "installer/support/install_log.h"
#include "installer/wizard/progress.h"

namespace cavalon {
namespace {

void show_path_unless_hidden(const InstallationRun& run, const String& path) {
  if (!run.has(flags::kHideFileNames)) setProgressStatusText(path.wide());
}

// Not a failure of the product: the run log says so, the report does not.
void log_write_failure(const String& path) {
  const String reason = last_error_text();
  log_format_wide(L"Failed to write %ls\r\n%ls\r\n", path.wide(), reason.wide());
}

void write_text_list(InstallationRun& run, const std::vector<String>& texts, const wchar_t* stem) {
  for (const SupportTextFile& file : support_text_files(texts, stem)) {
    const String path = path::join(run.state.installPath.wide(), file.name.wide());
    show_path_unless_hidden(run, path);
    // The index points into the original list, so skipped empty texts do not shift which content
    // goes into which file. Only a successful write is journalled here, and a failure does not
    // stop the remaining texts.
    if (place_file_contents(path.wide(), texts[size_t(file.index)], &run.rollback))
      run.journal.record(JournalRecord::file(path.wide()));
    else
      log_write_failure(path);
  }
}

}  // namespace

std::vector<SupportTextFile> support_text_files(const std::vector<String>& texts, const wchar_t* stem) {
  std::vector<SupportTextFile> files;
  int32_t number = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Empty texts use up no number, so the file names stay consecutive while the stored index
    // keeps the list position.
    if (texts[i].empty()) continue;
    ++number;
    String name(stem);
    // The test looks at the position, not at how many texts have content: {"", "only"} gives
    // readme.txt, but {"only", ""} gives readme1.txt because an entry follows.
    if (number == 1 && i + 1 == texts.size())
      name.append(L".txt");
    else
      name.append(String::format(L"%d.txt", int(number)).wide());
    files.push_back(SupportTextFile{int32_t(i), name});
  }
  return files;
}

void write_uninstaller_icon(InstallationRun& run) {
  const String& icon = run.settings.uninstallerIcon;
  if (icon.empty()) return;
  const String path = path::join(run.state.uninstallDataFolder.wide(), kUninstallerIconName);
  if (place_file_contents(path.wide(), icon, &run.rollback)) {
    run.journal.record(JournalRecord::file(path.wide()));
    return;
  }
  // The error code is read before any other call can overwrite it.
  const FileError error = file_error_for_open(GetLastError(), path, true);
  log_format_wide(L"Failed to install uninstaller icon to %ls\r\n%ls\r\n", path.wide(),
                  file_error_message_wide(error).wide());
}

void write_background_bitmap(InstallationRun& run) {
  if (!run.has(flags::kUninstallerBackgroundBitmap) || run.settings.backgroundBitmap.empty()) return;
  const String path = path::join(run.state.uninstallDataFolder.wide(), kBackgroundBitmapName);
  show_path_unless_hidden(run, path);
  if (!place_file_contents(path.wide(), run.settings.backgroundBitmap, &run.rollback)) log_write_failure(path);
  run.journal.record(JournalRecord::file(path.wide()));
}

void write_support_texts(InstallationRun& run) {
  if (run.has(flags::kWriteReadmeFiles)) write_text_list(run, run.settings.readmeTexts, L"readme");
  if (run.has(flags::kWriteLicenseFiles)) write_text_list(run, run.settings.licenseTexts, L"eula");
}

}  // namespace cavalon
