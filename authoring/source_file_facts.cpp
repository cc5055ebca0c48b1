#include "authoring/source_file_facts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "authoring/text_encoding.h"

namespace cavalon::authoring {

namespace fs = std::filesystem;

std::optional<FileTimeStamp> source_time_stamp(const fs::path& file) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(file, error);
  if (error) return std::nullopt;
  const auto system = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm utc = {};
  if (!gmtime_r(&seconds, &utc)) return std::nullopt;
  return FileTimeStamp{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

namespace {

uint16_t get16(const Bytes& f, size_t at) { return uint16_t(f[at] | (f[at + 1] << 8)); }
uint32_t get32(const Bytes& f, size_t at) {
  return uint32_t(f[at]) | (uint32_t(f[at + 1]) << 8) | (uint32_t(f[at + 2]) << 16) | (uint32_t(f[at + 3]) << 24);
}

// One node of a version resource: u16 wLength, u16 wValueLength, u16 wType,
// the UTF-16 key with its terminator, padding to 4 bytes, the value,
// padding, the children. Offsets are aligned from the resource's start.
struct VersionNode {
  size_t end = 0;
  std::u16string key;
  size_t value = 0;     // first byte of the value
  size_t children = 0;  // first child
};

std::optional<VersionNode> version_node(const Bytes& f, size_t block, size_t at, size_t limit) {
  const auto align = [&](size_t v) { return block + (v - block + 3) / 4 * 4; };
  if (at + 6 > limit) return std::nullopt;
  const size_t length = get16(f, at);
  if (length < 6 || at + length > limit) return std::nullopt;
  VersionNode n;
  n.end = at + length;
  size_t k = at + 6;
  for (; k + 2 <= n.end && get16(f, k) != 0; k += 2) n.key += char16_t(get16(f, k));
  if (k + 2 > n.end) return std::nullopt;
  n.value = std::min(align(k + 2), n.end);
  const size_t value_length = get16(f, at + 2) * (get16(f, at + 4) == 1 ? 2u : 1u);  // type 1: text, in characters
  n.children = std::min(align(n.value + value_length), n.end);
  return n;
}

// Calls `visit` for each child of `parent`.
template <typename Visit>
void each_child(const Bytes& f, size_t block, const VersionNode& parent, Visit visit) {
  size_t at = parent.children;
  while (std::optional<VersionNode> child = version_node(f, block, at, parent.end)) {
    visit(*child);
    at = block + (child->end - block + 3) / 4 * 4;
  }
}

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The "FileVersion" text as the installer reads it from an existing file:
// the string of the first listed translation, else of 040904b0, else of
// 040904e4; commas become points and surrounding blanks go.
std::optional<std::u16string> file_version_string(const Bytes& f, size_t block, const VersionNode& root) {
  std::map<std::u16string, std::u16string> by_table;  // lower-case table key -> FileVersion
  std::optional<std::u16string> translation;
  each_child(f, block, root, [&](const VersionNode& child) {
    if (child.key == u"StringFileInfo") {
      each_child(f, block, child, [&](const VersionNode& table) {
        each_child(f, block, table, [&](const VersionNode& string) {
          if (string.key != u"FileVersion") return;
          std::u16string text;
          for (size_t i = string.value; i + 2 <= string.end && get16(f, i) != 0; i += 2) text += char16_t(get16(f, i));
          by_table.emplace(lower(table.key), text);
        });
      });
    } else if (child.key == u"VarFileInfo") {
      each_child(f, block, child, [&](const VersionNode& var) {
        if (var.key != u"Translation" || translation || var.value + 4 > var.end) return;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04x%04x", get16(f, var.value), get16(f, var.value + 2));
        translation = std::u16string(buffer, buffer + 8);
      });
    }
  });
  std::vector<std::u16string> order;
  if (translation) order.push_back(*translation);
  order.insert(order.end(), {u"040904b0", u"040904e4"});
  for (const std::u16string& key : order) {
    const auto it = by_table.find(key);
    if (it == by_table.end() || it->second.empty()) continue;
    std::u16string text = it->second;
    std::replace(text.begin(), text.end(), u',', u'.');
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    return text.substr(first);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> file_version_of(const Bytes& file) {
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  // The key "VS_VERSION_INFO" in UTF-16, then padding to 4 bytes, then
  // VS_FIXEDFILEINFO starting with its signature 0xFEEF04BD.
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  Bytes key;
  for (char16_t c : std::u16string_view(kKey)) {
    key.push_back(uint8_t(c));
    key.push_back(uint8_t(c >> 8));
  }
  for (auto it = std::search(file.begin(), file.end(), key.begin(), key.end()); it != file.end();
       it = std::search(it + 1, file.end(), key.begin(), key.end())) {
    const size_t at = size_t(it - file.begin());
    if (at >= 6) {
      const size_t block = at - 6;
      if (std::optional<VersionNode> root = version_node(file, block, block, file.size()))
        if (std::optional<std::u16string> text = file_version_string(file, block, *root))
          if (std::optional<std::string> narrow = utf8_to_cp1252(utf16_to_utf8(*text))) return narrow;
    }
    const size_t key_end = at + key.size() + 2;      // after the terminator
    const size_t value = (key_end + 3) / 4 * 4 + 0;  // aligned from the file start, as resources are
    for (size_t v : {value, key_end}) {
      if (v + 16 > file.size() || get32(file, v) != 0xFEEF04BDu) continue;
      const uint32_t ms = get32(file, v + 8), ls = get32(file, v + 12);
      return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
             std::to_string(ls & 0xFFFF);
    }
  }
  return std::nullopt;
}

}  // namespace cavalon::authoring
