#include "installer/startup/archive_input.h"

#include <windows.h>

#include "core/fatal.h"
#include "core/string.h"
#include "format/checksum.h"

namespace cavalon {

bool FileArchiveInput::read_at(uint32_t offset, void* out, uint32_t count) {
  if (offset > length_ || count > length_ - offset || !file_) return false;
  auto* to = static_cast<uint8_t*>(out);
  uint64_t at = uint64_t(start_) + offset;
  // The entries are read front to back: a read that goes on where the last
  // one ended needs no position. A read with an OVERLAPPED position would
  // cost a round trip to the Wine server each time (its completion notice),
  // which is two per small file.
  if (at != position_) {
    LARGE_INTEGER where{};
    where.QuadPart = int64_t(at);
    if (!SetFilePointerEx(file_.get(), where, nullptr, FILE_BEGIN))
      fatal_format("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(count), int(at));
    position_ = at;
  }
  while (count > 0) {
    const DWORD step = count > (8u << 20) ? (8u << 20) : count;
    DWORD got = 0;
    // The program's own file that cannot be read any more (a medium taken
    // out): nothing further can be installed.
    if (!ReadFile(file_.get(), to, step, &got, nullptr) || got != step)
      fatal_format("Error code 2: failed to read archive data\r\nsize=%d pos=%d", int(step), int(at));
    to += step;
    at += step;
    position_ = at;
    count -= step;
  }
  return true;
}

bool archive_checksum(ArchiveInput& input, uint32_t* sum) {
  constexpr uint32_t kPiece = 1 << 20;
  const uint32_t length = input.length();
  String buffer;
  buffer.set_length(int32_t(length < kPiece ? length : kPiece));
  PayloadChecksum running;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kPiece ? length - done : kPiece;
    if (!input.read_at(done, buffer.data(), n)) return false;
    running.add(buffer.bytes(), n);
    done += n;
  }
  *sum = running.value();
  return true;
}

}  // namespace cavalon
