#include "installer/startup/settings_dump.h"

#include <windows.h>

#include <cstdio>

#include "core/handle.h"
#include "installer/wizard/fatal_presenter.h"

namespace cavalon {
namespace {

String g_dump_path;  // UTF-16; empty: no dump

std::string utf8(const wchar_t* text, int32_t length) {
  String out;
  from_utf16(text, length, out, CP_UTF8);
  return std::string(out.bytes(), size_t(out.length()));
}

std::string escaped_code(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xFFu);
  return buffer;
}

std::string escape_control(wchar_t c) {
  switch (c) {
    case L'\\': return "\\\\";
    case L'\r': return "\\r";
    case L'\n': return "\\n";
    case L'\t': return "\\t";
    default: return escaped_code(unsigned(c));
  }
}

bool append_to_dump(const std::string& text) {
  if (g_dump_path.empty()) return false;
  FileHandle file(CreateFileW(g_dump_path.wide(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

void record_fatal(const wchar_t* message) {
  String text(message ? message : L"");
  append_to_dump("fatal = " + wide_value(text) + "\n");
}

// Collects "key = value" lines.
class DumpLines {
 public:
  void wide(const std::string& key, const String& value) { line(key, wide_value(value)); }
  void narrow(const std::string& key, const String& value) { line(key, narrow_value(value)); }
  void bytes(const std::string& key, const String& value) { line(key, hex_value(value)); }
  void number(const std::string& key, uint64_t value) { line(key, std::to_string(value)); }
  void signed_number(const std::string& key, int64_t value) { line(key, std::to_string(value)); }
  void boolean(const std::string& key, bool value) { line(key, value ? "true" : "false"); }
  void real(const std::string& key, double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    line(key, buffer);
  }
  const std::string& text() const { return text_; }

 private:
  void line(const std::string& key, const std::string& value) { text_ += key + " = " + value + "\n"; }
  std::string text_;
};

}  // namespace

std::string wide_value(const String& text) {
  std::string out;
  const wchar_t* p = text.wide();
  const int32_t n = text.wide_length();
  int32_t run_start = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] != L'\\' && p[i] != 0x7F) continue;
    out += utf8(p + run_start, i - run_start);
    out += escape_control(p[i]);
    run_start = i + 1;
  }
  out += utf8(p + run_start, n - run_start);
  return out;
}

std::string narrow_value(const String& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const uint8_t c = text.byte_at(i);
    if (c == '\\' || c == '\r' || c == '\n' || c == '\t') out += escape_control(wchar_t(c));
    else if (c < 0x20 || c >= 0x7F) out += escaped_code(c);
    else out += char(c);
  }
  return out;
}

std::string hex_value(const String& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t(bytes.length()) * 2);
  for (int32_t i = 0; i < bytes.length(); ++i) {
    const uint8_t b = bytes.byte_at(i);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string settings_dump_text(const InstallationSettings& s, const PayloadState& payload) {
  DumpLines d;
  d.number("product_flags", s.ProductFlags);
  d.number("product_flags2", s.ProductFlags2);
  d.wide("product_name", s.productName);
  return d.text();
}

void start_settings_dump_if_requested() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(kSettingsDumpVariable, path, DWORD(sizeof path / sizeof path[0]));
  if (n == 0 || n >= sizeof path / sizeof path[0]) return;
  g_dump_path = String(path, int32_t(n));
  FileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  set_fatal_observer(record_fatal);
}

void write_settings_dump_if_requested() {
  if (g_dump_path.empty()) return;
  append_to_dump(settings_dump_text(installation_settings(), payload_state()));
}

}  // namespace cavalon
