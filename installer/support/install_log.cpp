/*
 * Gathers the lines of an installer run in a temporary UTF-8 file and, when the run ends, adds
 * them to the permanent Install.log as one section. Text other than log_raw's bytes passes through
 * UTF-16 and utf8_of before write_to_run_log stores it. At the end finish_log follows the answer
 * of decide_finish, puts the closing question and lets write_install_log build the section in a
 * side copy. One static RunLog holds the open file and both paths, with no lock around it. Text
 * logged before open_run_log is dropped, and view_log has no path until finish_log has run.
 */
#include "installer/support/install_log.h"

#include <cstdarg>
#include <iterator>

#include "core/error_text.h"
#include "core/folders.h"
#include "core/handle.h"
#include "core/path_text.h"
#include "core/process.h"
#include "core/shell.h"
#include "format/payload_format.h"
#include "format/product_flags.h"
#include "format/text_ids.h"
#include "installer/state/configuration.h"
#include "installer/state/exit_program.h"
#include "installer/state/run_settings.h"
#include "installer/wizard/message_box.h"

namespace cavalon {
namespace {

constexpr int kLogCodePage = 1252;
constexpr int kUtf8 = CP_UTF8;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// The two leading line ends put the row of stars on its own line even when the older text stops in
// the middle of one.
constexpr char kSectionSeparator[] = "\r\n\r\n**********************************************\r\n";
constexpr char kFailureSummary[] = "*** FAILURE SUMMARY ***\r\n";



// An old log larger than this is appended to as it is rather than read
// into memory for its conversion.
constexpr int64_t kLargestConvertedLog = int64_t(1) << 28;

// The first two members belong to the temporary file and are reset together by discard_run_log;
// installLogPath outlives it, so the log can still be viewed after the run log is gone.
struct RunLog {
  FileHandle file;
  String path;           // UTF-16
  String installLogPath;  // of the last finish_log, for view_log
};
RunLog& run_log() {
  static RunLog log;
  return log;
}

// UTF-8 of UTF-16 text; a lone surrogate (the one thing UTF-8 cannot hold)
// becomes "?".
String utf8_of(const wchar_t* text, int32_t length) {
  // A private copy, because lone surrogates are overwritten in place. The length may be kUpToZero,
  // so the real count is read back from the copy.
  String clean(text, length);
  wchar_t* p = clean.wide_data();
  const int32_t n = clean.wide_length();
  for (int32_t i = 0; i < n; ++i) {
    const bool high = p[i] >= 0xD800 && p[i] <= 0xDBFF;
    const bool low = p[i] >= 0xDC00 && p[i] <= 0xDFFF;
    // A complete pair is stepped over as a whole, otherwise its low half would be judged alone on
    // the next turn. D83D DE00 stays as it is, while D83D 0041 becomes "?A".
    if (high && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      p[i] = L'?';
    }
  }
  String out;
  from_utf16(clean.wide(), n, out, kUtf8);
  return out;
}

String utf8_of(const String& wide) { return utf8_of(wide.wide(), wide.wide_length()); }

String wide_of(const char* text, int32_t length, int code_page) {
  String wide;
  to_utf16(text, length, wide, code_page);
  return wide;
}

bool write_all(HANDLE file, const char* data, int32_t length) {
  while (length > 0) {
    DWORD written = 0;
    // WriteFile may take fewer bytes than asked, so the loop goes on with the rest. A successful
    // call that wrote nothing counts as a failure, or the loop would never end.
    if (!WriteFile(file, data, DWORD(length), &written, nullptr) || written == 0) return false;
    data += written;
    length -= int32_t(written);
  }
  return true;
}
bool write_all(HANDLE file, const String& bytes) { return write_all(file, bytes.bytes(), bytes.length()); }

void write_to_run_log(const String& utf8) {
  RunLog& log = run_log();
  if (log.file) (void)write_all(log.file.get(), utf8);
}

String installer_folder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  String folder(path, int32_t(n));
  // Cuts the program's path before its last backslash: "C:\Setup\setup.exe" gives "C:\Setup".
  const int32_t slash = folder.find_last_char(L'\\');
  if (slash >= 0) folder.truncate_w(slash);
  return folder;
}

bool starts_with_byte_order_mark(HANDLE file) {
  char start[3] = {};
  DWORD read = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  // A file shorter than three bytes counts as having no mark. The check moves the file pointer, so
  // callers have to seek before they read or write again.
  return ReadFile(file, start, 3, &read, nullptr) && read == 3 && start[0] == kByteOrderMark[0] &&
         start[1] == kByteOrderMark[1] && start[2] == kByteOrderMark[2];
}

// An Install.log of an older writer, in code page 1252 without mark,
// becomes UTF-8 with the mark; the file only grows, so nothing is left over.
void convert_old_log(HANDLE file, int64_t size) {
  // The mark is what makes the conversion happen once: a converted log starts with it and is left
  // alone. The size limit also keeps the casts below in range, since 2^28 bytes fit an int32_t
  // even when each one grows to three bytes of UTF-8.
  if (size > kLargestConvertedLog || starts_with_byte_order_mark(file)) return;
  String old;
  old.set_length(int32_t(size));
  DWORD read = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  // Nothing has been written yet at this point, so a short read leaves the old text unchanged.
  if (!ReadFile(file, old.data(), DWORD(size), &read, nullptr) || int64_t(read) != size) return;
  String converted(kByteOrderMark);
  const String text = utf8_of(wide_of(old.bytes(), old.length(), kLogCodePage));
  converted.append(text.bytes(), text.length());
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  (void)write_all(file, converted);
}

bool copy_run_log_into(HANDLE destination) {
  RunLog& log = run_log();
  // A missing run log is no failure: the section is then written with its header and ending only.
  if (!log.file) return true;
  // Logging leaves the file pointer at the end, so without this step the loop would find nothing
  // to read. The bytes are copied unconverted because they became UTF-8 when they were logged.
  SetFilePointer(log.file.get(), 0, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(log.file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
    if (!write_all(destination, buffer, int32_t(read))) return false;
  return true;
}

// Steps 3 to 9 of writing the section, into a copy of Install.log that then
// takes its name: a full disk or a stop in the middle leaves the previous
// log as it was. With `backup`, the previous log is kept under that name
// (for the run's rollback). False when the log could not be written.
bool write_install_log(const String& path, const String& error_report, bool reinstall, const InstallLogFacts& facts) {
  // The copy lies in the same folder as the log, so taking the log's name later is a rename within
  // one volume.
  const String copy = String(path).append(L".cs~new");
  const bool had_log = GetFileAttributesW(path.wide()) != INVALID_FILE_ATTRIBUTES;
  if (had_log ? !CopyFileW(path.wide(), copy.wide(), FALSE) : false) return false;
  // With an old log its copied content must survive the opening. Without one, CREATE_ALWAYS
  // empties whatever an interrupted run left under the copy's name.
  FileHandle file(CreateFileW(copy.wide(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              had_log ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    (void)DeleteFileW(copy.wide());
    return false;
  }
  LARGE_INTEGER size = {};
  // Measured once, before the conversion. Zero covers both a new log and an existing empty one,
  // and further down decides between mark and separator.
  GetFileSizeEx(file.get(), &size);
  if (size.QuadPart > 0) convert_old_log(file.get(), size.QuadPart);

  // The mark check and the conversion leave the pointer somewhere inside the file.
  SetFilePointer(file.get(), 0, nullptr, FILE_END);
  bool complete = write_all(file.get(), size.QuadPart > 0 ? String(kSectionSeparator) : String(kByteOrderMark));

  const InstallationSettings& settings = installation_settings();
  InstallLogHeader header;
  header.productName = settings.productName;
  GetLocalTime(&header.date);
  header.showType = (facts.productFlags & flags::kUninstaller) != 0;
  header.reinstall = reinstall;
  header.installLocation = facts.installLocation;
  header.productVersion = settings.productVersion;
  header.overwrittenVersion = facts.overwrittenVersion;
  header.operatingSystem = facts.operatingSystem;
  // From here on each step runs only if the ones before it succeeded, so the first failed write
  // stops the rest.
  complete = complete && write_all(file.get(), utf8_of(install_log_header(header)));

  complete = complete && copy_run_log_into(file.get());

  String ending("\r\n");
  // The ending depends on the report alone: any text in it gives the failure summary, an empty one
  // the success line.
  if (!error_report.empty()) {
    ending.append(kFailureSummary);
    // The report is kept in the system code page, not in 1252 like the input of log_text, so it is
    // decoded separately before becoming UTF-8.
    const String report = utf8_of(wide_of(error_report.bytes(), error_report.length(), -1));
    ending.append(report.bytes(), report.length());
  } else {
    const String success = utf8_of(configText(TextId::kSummaryCaption));
    ending.append(success.bytes(), success.length()).append("\r\n");
  }
  complete = complete && write_all(file.get(), ending);
  // CloseHandle stands first so that it runs even after a failed write. The file must be closed
  // before the moves, because it was opened without FILE_SHARE_DELETE, and release() keeps
  // FileHandle from closing it a second time.
  complete = CloseHandle(file.release()) && complete;
  bool placed = false;
  if (complete) {
    if (had_log && !facts.previousLogBackup.empty()) {
      // The old log moves to the backup name first, which frees its own name; the copy can then
      // take that without a replace flag. If this second move fails, the old log is moved back
      // from the backup.
      placed = MoveFileExW(path.wide(), facts.previousLogBackup.wide(), MOVEFILE_REPLACE_EXISTING) &&
               MoveFileExW(copy.wide(), path.wide(), 0);
      if (!placed) (void)MoveFileExW(facts.previousLogBackup.wide(), path.wide(), MOVEFILE_REPLACE_EXISTING);
    } else {
      placed = MoveFileExW(copy.wide(), path.wide(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
  }
  // Reached after a failed write as well as a failed move, so no half-written copy stays beside
  // the log.
  if (!placed) (void)DeleteFileW(copy.wide());
  return placed;
}

bool has_completion_choices(const InstallationSettings& settings) {
  return !settings.finishRun.empty() || !settings.finishOpen1.empty() || !settings.finishOpen2.empty();
}

}  // namespace

bool open_run_log() {
  discard_run_log();
  const String path = temp_file_name(static_cast<const wchar_t*>(nullptr));
  if (path.empty()) return false;
  RunLog& log = run_log();
  // Read access is needed by copy_run_log_into, which reads back through this same handle. Other
  // programs may read the file while the run is going on.
  log.file.reset(CreateFileW(path.wide(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.file) {
    DeleteFileW(path.wide());
    return false;
  }
  // Stored only once the file is open, so run_log_path stays empty after a failure.
  log.path = path;
  // Gives the exit steps the function that closes and deletes the temporary file.
  exit_steps().discardRunLog = discard_run_log;
  return true;
}

String run_log_path() { return run_log().path; }

void log_text(const char* text) { log_wide(wide_of(text, kUpToZero, kLogCodePage)); }
void log_text(const String& text) { log_wide(wide_of(text.bytes(), text.length(), kLogCodePage)); }
void log_wide(const wchar_t* text) { write_to_run_log(utf8_of(text, kUpToZero)); }
void log_wide(const String& text) { write_to_run_log(utf8_of(text)); }

void log_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  String text;
  // The finished text is decoded as code page 1252 in one piece, so 8-bit arguments must be in
  // that code page too.
  text.append_vformat(format, args);
  va_end(args);
  log_text(text);
}

void log_format_wide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  String text;
  text.append_vformat(format, args);
  va_end(args);
  log_wide(text);
}

void log_concat(const char* first, ...) {
  va_list args;
  va_start(args, first);
  String text;
  // Stops at the first null pointer. A call without the closing nullptr would read past its
  // arguments.
  for (const char* part = first; part; part = va_arg(args, const char*)) text.append(part);
  va_end(args);
  log_text(text);
}

void log_concat_wide(const wchar_t* first, ...) {
  va_list args;
  va_start(args, first);
  String text;
  // Joining before converting lets a surrogate pair split between two parts reach utf8_of as a
  // pair instead of two lone halves.
  for (const wchar_t* part = first; part; part = va_arg(args, const wchar_t*)) text.append(part);
  va_end(args);
  log_wide(text);
}

// No conversion takes place, so the log stays valid UTF-8 only if the caller's bytes are.
void log_raw(const String& bytes) { write_to_run_log(bytes); }

void log_path_failure(String& error_report, const wchar_t* path) {
  const DWORD error = GetLastError();
  const String message = configText(TextId::kFailurePrefix);
  const String line = String::format(L"%ls %ls\r\n%ls\r\n\r\n", message.wide(), path ? path : L"",
                                     error_text(error).wide());
  String narrow;
  from_utf16(line.wide(), line.wide_length(), narrow);
  error_report.append(narrow.bytes(), narrow.length());
  // Put back for the caller, since fetching and converting the texts may have changed it.
  SetLastError(error);
}

void log_path_failure(String& error_report, const char* path) {
  const DWORD error = GetLastError();
  const String wide_path = path_text_to_wide(path ? path : "");
  // The overload called next reads the last error itself, so the value must be back in place after
  // the path conversion.
  SetLastError(error);
  log_path_failure(error_report, wide_path.wide());
}

String install_log_path(const String& uninstall_folder) {
  String path = uninstall_folder;
  // With an empty folder no backslash is added and the result is the bare file name, which Windows
  // resolves against the current directory.
  if (!path.empty()) path.ensure_trailing(L'\\');
  return path.append(kInstallLogName);
}

FinishDecision decide_finish(bool report_empty, bool ask, bool silent, uint64_t flags, bool has_choices) {
  FinishDecision decision;
  if (ask && !silent) {
    if (!report_empty) {
      decision.question = FinishQuestion::kAskToViewLog;
    } else if (!(flags & flags::kNoCompletionMessage)) {
      // Has to come before the summary test. With only kViewLogChoice set and no choices, the bit
      // is dropped here and the completion box follows; tested earlier, it would have called up
      // the summary page.
      if (!(flags & flags::kKeepLog)) flags &= ~flags::kViewLogChoice;
      const bool summary = !(flags & flags::kRestartRequired) && (has_choices || (flags & flags::kViewLogChoice));
      decision.question = summary ? FinishQuestion::kSummaryPage : FinishQuestion::kCompletionBox;
    }
  }
  decision.productFlags = flags;
  // Independent of the questions, so silent and crashed runs follow the same rule.
  decision.writeLog = !report_empty || (flags & flags::kKeepLog);
  return decision;
}

String install_log_header(const InstallLogHeader& h) {
  String text;
  text.append_format(L"Installation log for: %ls\r\n", h.productName.wide());
  text.append_format(L"Install date: %04d/%02d/%02d %02d:%02d:%02d\r\n", h.date.wYear, h.date.wMonth, h.date.wDay,
                     h.date.wHour, h.date.wMinute, h.date.wSecond);
  if (h.showType) text.append_format(L"Install type: %ls\r\n", h.reinstall ? L"Reinstall" : L"New");
  text.append_format(L"Install location: %ls\r\n", h.installLocation.wide());
  text.append_format(L"Installer version: %hs\r\n", kFormatVersion);
  if (!h.productVersion.empty()) text.append_format(L"Product version: %ls\r\n", h.productVersion.wide());
  if (!h.overwrittenVersion.empty())
    text.append_format(L"Overwriting version: %ls\r\n", h.overwrittenVersion.wide());
  text.append_format(L"Operating system: %ls\r\n\r\n", h.operatingSystem.wide());
  return text;
}

String insert_log_path(const String& message, const String& path) {
  String out;
  const wchar_t* p = message.wide();
  const int32_t n = message.wide_length();
  bool inserted = false;
  for (int32_t i = 0; i < n; ++i) {
    // Tested before the placeholders, so "%%s" gives the text "%s" and not the path.
    if (p[i] == L'%' && i + 1 < n && p[i + 1] == L'%') {
      out.append(L'%');
      ++i;
    } else if (!inserted && p[i] == L'%' && i + 1 < n && (p[i + 1] == L's' || p[i + 1] == L'S')) {
      out.append(path.wide(), path.wide_length());
      inserted = true;
      ++i;
    } else if (!inserted && p[i] == L'%' && i + 2 < n && p[i + 1] == L'l' && p[i + 2] == L's') {
      out.append(path.wide(), path.wide_length());
      inserted = true;
      // Together with the loop's own step this passes the three characters of "%ls".
      i += 2;
    } else {
      // Also takes a second placeholder and a "%" at the very end, where the bounds checks above
      // fail.
      out.append(p[i]);
    }
  }
  return out;
}

void finish_log(const String& error_report, bool reinstall, bool ask, InstallLogFacts& facts) {
  const InstallationSettings& settings = installation_settings();
  const String path = install_log_path(facts.uninstallFolder);
  run_log().installLogPath = path;

  const FinishDecision decision = decide_finish(error_report.empty(), ask, run_settings().silentMode,
                                                facts.productFlags, has_completion_choices(settings));
  // Stored before the summary page is called, so code that looks at these facts from there finds
  // the decided flags.
  facts.productFlags = decision.productFlags;
  bool view = false;
  switch (decision.question) {
    case FinishQuestion::kAskToViewLog:
      // Only the answer is kept here. The section is not written yet, so the viewer has to wait
      // until after write_install_log.
      view = askYesNo(insert_log_path(configText(TextId::kErrorsQuestion), path).wide(),
                      configText(TextId::kErrorsCaption).wide());
      break;
    case FinishQuestion::kSummaryPage:
      // Without a page function the case falls through to the completion box, so the user still
      // gets a closing message.
      if (facts.showSummaryPage) {
        facts.showSummaryPage();
        break;
      }
      [[fallthrough]];
    case FinishQuestion::kCompletionBox:
      messageBox(configText(TextId::kSummaryText).wide(), configText(TextId::kSummaryCaption).wide(),
                 MB_OK | MB_ICONINFORMATION);
      break;
    case FinishQuestion::kNone:
      break;
  }

  const bool written = decision.writeLog && write_install_log(path, error_report, reinstall, facts);
  if (view && written) (void)view_log();
  // Must stay behind write_install_log, which copies the run log through its open handle.
  discard_run_log();
}

namespace {
CrashLogSource g_crash_log_source = nullptr;
}  // namespace

void set_crash_log_source(CrashLogSource source) { g_crash_log_source = source; }

bool finish_log_after_crash(const String& report) {
  if (!g_crash_log_source) return false;
  InstallLogFacts facts;
  String* error_report = g_crash_log_source(facts);
  // Once is enough: a second crash while this one is reported finds nothing.
  g_crash_log_source = nullptr;
  if (!error_report) return false;
  // Appending makes the report non-empty, so decide_finish asks for the log to be written whatever
  // the run's flags say. The text goes into the run's own string, not a copy.
  error_report->append("\r\n\r\nINSTALLER CRASHED!\r\n").append(report.bytes(), report.length());
  finish_log(*error_report, /*reinstall=*/false, /*ask=*/false, facts);
  return true;
}

void discard_run_log() {
  RunLog& log = run_log();
  // Closed before the deletion, because the handle does not share delete access. Clearing the path
  // afterwards makes a repeated call do nothing.
  log.file.reset();
  if (!log.path.empty()) DeleteFileW(log.path.wide());
  log.path.clear();
}

bool view_log() {
  const String& path = run_log().installLogPath;
  if (path.empty()) return false;
  const String folder = installer_folder();
  if (shell_execute(path.wide(), nullptr, folder.wide(), L"open", SW_SHOWNORMAL)) return true;
  // The quotes keep a path with spaces together as one argument.
  const String command = String::format(L"notepad.exe \"%ls\"", path.wide());
  return run_process(command.wide(), 0, folder.wide()) != kProcessNotStarted;
}

}  // namespace cavalon
