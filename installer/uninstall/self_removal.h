// The uninstaller's last act: a batch file, started just before the program
// ends, that waits until the uninstaller's own executable can be deleted,
// deletes it, removes the uninstall folders and the installation folder
// where they are empty, and finally deletes itself.
//
//   write_self_removal_batch({L"C:\\App\\Uninstall\\Sub\\uninstall.exe", L"C:\\App", L"Uninstall\\Sub"})
//   // %TEMP%\delunins.bat:
//   //   :Repeat
//   //   del "C:\App\Uninstall\Sub\uninstall.exe"
//   //   if exist "C:\App\Uninstall\Sub\uninstall.exe" goto Repeat
//   //   CHOICE /T 3 /D Y
//   //   rd "C:\App\Uninstall\Sub"
//   //   rd "C:\App\Uninstall"
//   //   rd "C:\App"
//   //   del "C:\Users\me\AppData\Local\Temp\delunins.bat"
//
// "rd" removes only empty folders: a file the user keeps in the installation
// folder keeps the folder.
#pragma once

#include "core/string.h"

namespace cavalon {

inline constexpr wchar_t kSelfRemovalBatchName[] = L"delunins.bat";

struct SelfRemoval {
  String executable;          // UTF-16: the uninstaller's own file
  String installFolder;       // UTF-16
  String uninstallSubfolder;  // UTF-16, relative to the installation folder; may be empty
};

// The batch's text (UTF-16) for a batch file at `batch_path`. The
// subfolder's lines run from the deepest folder up, at most 50. A "%" in a
// path is doubled, so the interpreter keeps it as a character.
String self_removal_batch_text(const SelfRemoval& removal, const String& batch_path);

// Renames the running uninstaller's own file beside itself (a running
// program's file may be renamed, not deleted) and returns the new path, or
// the old one when the rename fails. Used when another program starts right
// after the uninstaller: a new installation of the same product writes its
// uninstaller to the same path, which the batch must not delete.
String move_executable_aside(const String& executable);

// "delunins.bat" in the temporary folder.
String self_removal_batch_path();

enum class SelfRemovalResult {
  kStarted,     // the batch runs (through the interpreter, or opened by the shell)
  kNotStarted,  // written, but nothing would run it
  kNotWritten,  // no batch: the uninstaller's copy stays
};

// Writes the batch (replacing an older one) in the interpreter's encoding
// and starts it hidden and detached, in the temporary folder, so that it
// holds none of the folders it removes.
[[nodiscard]] SelfRemovalResult write_self_removal_batch(const SelfRemoval& removal);

}  // namespace cavalon
