/*
 * Looks at what already lies at a destination path and describes it as an ExistingFile.
 * examine_destination asks the file system once for existence and write time, and goes on to
 * file_version_text, which reads the version resource, when the caller wants a version.
 */
#include "installer/actions/existing_file.h"

#include <windows.h>

#include "core/file_info.h"

namespace cavalon {

String file_version_text(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) return String();
  String block;
  // The String serves as a raw byte buffer; the pointers VerQueryValueW returns below point into
  // it.
  block.set_length(int32_t(size));
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return String();

  // The first translation the resource lists, then the usual ones.
  String queries[3];
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  int n = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) &&
      length >= sizeof(Translation)) {
    // Language 0x0409 with code page 0x04e4 becomes the block name 040904e4.
    queries[n++] = String::format(L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
                                  translations[0].code_page);
  }
  queries[n++] = String(L"\\StringFileInfo\\040904b0\\FileVersion");
  queries[n++] = String(L"\\StringFileInfo\\040904e4\\FileVersion");
  for (int i = 0; i < n; ++i) {
    wchar_t* text = nullptr;
    // An empty value counts as a miss, so the next query gets its turn.
    if (VerQueryValueW(block.data(), queries[i].wide(), reinterpret_cast<void**>(&text), &length) && text && length) {
      String version(text);
      version.replace_char(L',', L'.');
      version.trim_w();
      return version;
    }
  }
  return String();
}

ExistingFile examine_destination(const wchar_t* path, bool want_version) {
  ExistingFile existing;
  // One query gives both the existence and the time.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  existing.exists = GetFileAttributesExW(path, GetFileExInfoStandard, &data) &&
                    !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // A missing file or a folder leaves here without a time or version.
  if (!existing.exists) return existing;
  existing.timeKnown = to_date_time(data.ftLastWriteTime, TimeMode::AsStored, existing.lastWrite);
  if (want_version) existing.version = file_version_text(path);
  return existing;
}

}  // namespace cavalon
