#include "authoring/source_file_facts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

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
  const auto get32 = [&](size_t at) {
    return uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8) | (uint32_t(file[at + 2]) << 16) |
           (uint32_t(file[at + 3]) << 24);
  };
  for (auto it = std::search(file.begin(), file.end(), key.begin(), key.end()); it != file.end();
       it = std::search(it + 1, file.end(), key.begin(), key.end())) {
    const size_t at = size_t(it - file.begin());
    const size_t key_end = at + key.size() + 2;      // after the terminator
    const size_t value = (key_end + 3) / 4 * 4 + 0;  // aligned from the file start, as resources are
    for (size_t v : {value, key_end}) {
      if (v + 16 > file.size() || get32(v) != 0xFEEF04BDu) continue;
      const uint32_t ms = get32(v + 8), ls = get32(v + 12);
      return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
             std::to_string(ls & 0xFFFF);
    }
  }
  return std::nullopt;
}

}  // namespace cavalon::authoring
