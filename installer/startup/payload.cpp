#include "installer/startup/payload.h"

#include <windows.h>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/handle.h"
#include "core/string.h"
#include "installer/startup/corrupt_installer.h"
#include "installer/startup/payload_section.h"

namespace cavalon {
namespace {

class OwnFileReader final : public ExecutableReader {
 public:
  explicit OwnFileReader(HANDLE file) : file_(file) {}
  bool read_at(uint32_t offset, void* buffer, uint32_t length) override {
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD got = 0;
    return ReadFile(file_, buffer, length, &got, &at) && got == length;
  }

 private:
  HANDLE file_;
};

String own_path() {
  String path;
  path.set_wide_length(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.wide_data(), 32768);
  path.set_wide_length(int32_t(n));
  return path;
}

}  // namespace

PayloadState& payload_state() {
  static PayloadState state;
  return state;
}

void openPayload() {
  PayloadState& state = payload_state();
  const String path = own_path();
  FileHandle file(CreateFileW(path.wide(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    fatal_format_wide(L"Error code 1: The installer could not open itself.\r\nFilename: %ls\r\nError #%d: %ls",
                      path.wide(), int(error), error_text(error).wide());
  }
  state.ownFileLength = GetFileSize(file.get(), nullptr);

  OwnFileReader reader(file.get());
  const SetupSectionEntry entry = locate_setup_section(reader);
  if (entry.errorCode) corruptInstaller(entry.errorCode);
  if (!entry.found) fatal(kNoInstallationDataMessage);
  if (entry.rawPointer == 0) corruptInstaller(9);
  if (SetFilePointer(file.get(), LONG(entry.rawPointer), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    corruptInstaller(10);

  state.payloadFileOffset = entry.rawPointer;
  state.payloadRawSize = entry.rawSize;
  state.virtualAddress = entry.virtualAddress;
  state.payloadBase = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr)) + entry.virtualAddress;
  // Reading the header and the configuration comes next.
}

}  // namespace cavalon
