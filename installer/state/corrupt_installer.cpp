#include "installer/state/corrupt_installer.h"

#include "core/fatal.h"
#include "core/string.h"

namespace cavalon {
namespace {

CorruptTextSource g_text_source = nullptr;

constexpr const wchar_t* kBuiltInText =
    L"This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
    L"caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted installer "
    L"(to prevent caching), then re-download it.  If the problem persists, check your system for viruses.\r\n\r\n"
    L"Error code: %d";

}  // namespace

void set_corrupt_text_source(CorruptTextSource source) { g_text_source = source; }

void corruptInstaller(int code) {
  const wchar_t* configured = g_text_source ? g_text_source() : nullptr;
  String message(configured && *configured ? configured : kBuiltInText);
  // The text comes from the vendor's configuration: only "%d" is filled in,
  // it is never handed to printf as a format.
  message.replace_all(L"%d", String::format(L"%d", code).wide(), 0);
  fatal_wide(message.wide());
}

}  // namespace cavalon
