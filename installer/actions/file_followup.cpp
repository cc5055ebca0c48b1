#include "installer/actions/file_followup.h"

#include "installer/support/install_log.h"
#include "installer/uninstall/deferred_operations.h"

namespace cavalon {
namespace {

String from_code_page(const String& text, int code_page) {
  String wide;
  if (!to_utf16(text.bytes(), text.length(), wide, code_page)) return String(L"?");
  return wide;
}

}  // namespace

void register_font_now(const wchar_t* path, const String& name) {
  log_format_wide(L"Font to register: %ls = %ls\r\n", from_code_page(name, 65001).wide(), path);
}

void run_msi_package_now(const wchar_t* path, int32_t ui_level, bool remember) {
  log_format_wide(L"Windows Installer package to run: %ls (user interface level %d%ls)\r\n", path, int(ui_level),
                  remember ? L", kept for the uninstaller" : L"");
}

void register_applet_now(const wchar_t* path, const String& name, const String& class_id, const String& arguments) {
  log_format_wide(L"Control-panel applet to register: %ls %ls = %ls %ls\r\n", from_code_page(name, 65001).wide(),
                  from_code_page(class_id, 1252).wide(), path, from_code_page(arguments, 1252).wide());
}

void cancel_pending_operations_for(const Vector<String>& files) {
  cancel_pending_operations(files, [](const String& text) { log_wide(text); });
}

}  // namespace cavalon
