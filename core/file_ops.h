// Operations on whole files and folders: delete, move and copy with flag
// words (the Recycle Bin and deferral to the next restart included), folder
// and folder-tree removal, the identity test of two names, and the current
// folder.
//
// Every operation reports failure through its result and leaves the Windows
// last error set; none throws. An operation that succeeded by scheduling the
// work for the next restart leaves the last error at 170 (ERROR_BUSY):
// callers read that as "scheduled, restart required".
//
// Each takes UTF-16 names (const wchar_t*) or 8-bit PathText names
// (const char*: ANSI, or "|" + UTF-8); the 8-bit form converts and calls the
// UTF-16 form.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace cavalon {

inline constexpr uint32_t kErrorScheduledForRestart = 170;  // ERROR_BUSY

struct DeleteFlags {
  enum : uint32_t {
    KeepReadOnly = 0x1,      // do not clear the read-only attribute first
    AtReboot = 0x2,          // schedule the deletion for the next restart instead
    RebootFallback = 0x10,   // schedule it when the immediate deletion fails (not when missing)
    ToRecycleBin = 0x80,     // through the shell, to the Recycle Bin
    OnlyIfEmpty = 0x100,     // only a file of 0 bytes
    PumpMessages = 0x400,    // tree removal: dispatch window messages while working
    MissingIsSuccess = 0x800 // a missing file or folder counts as deleted
  };
};

struct MoveFlags {
  enum : uint32_t {
    DestinationMustExist = 0x1,  // else ERROR_FILE_NOT_FOUND
    NoOverwrite = 0x2,           // else ERROR_FILE_EXISTS
    CreateFolder = 0x4,          // create the destination's folder first
    AtReboot = 0x8,              // schedule the move for the next restart
    RefuseReadOnly = 0x40,       // a read-only destination gives ERROR_ACCESS_DENIED
    IntoFolder = 0x80,           // the destination is a folder: the source's name is appended
    RelativeToSource = 0x200     // a relative destination is taken from the source's folder
  };
};

struct CopyFlags {
  enum : uint32_t {
    NoOverwrite = 0x1,       // fail if the destination exists
    CreateFolder = 0x2,      // create the destination's folder first
    Retry = 0x4,             // 10 attempts, 100 ms apart
    IntoFolder = 0x20,       // the destination is a folder: the source's name is appended
    UniqueName = 0x40,       // number the destination until the name is free: a.txt -> a2.txt
    CopySecurity = 0x80,     // give the copy the source's access-control list
    OnlyIfEmpty = 0x100,     // only onto a missing or empty destination
    CopyCreationTime = 0x200 // give the copy the source's creation time
  };
};

// remove_folder flags.
inline constexpr uint32_t kKeepFolderClutter = 0x1;  // do not delete thumbs.db and desktop.ini first

// True when both names are the same text, or both open (attributes only,
// everything shared, so a file that others hold open counts too) and agree
// in volume serial number, file index and size. A file index of
// 0:0 never matches. same_file(L"C:\\PROGRA~1\\a.txt", L"C:\\Program Files\\a.txt").
[[nodiscard]] bool same_file(const wchar_t* a, const wchar_t* b);
[[nodiscard]] bool same_file(const char* a, const char* b);

// Deletes one file as DeleteFlags say. A blank name gives
// ERROR_INVALID_PARAMETER. With RebootFallback a missing file or folder
// stays false (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND) and nothing is
// scheduled; a deletion scheduled for the restart is true with last error 170.
// ToRecycleBin hands the shell the full name of one existing file only: a
// name with "*" or "?" gives ERROR_INVALID_NAME and a folder
// ERROR_ACCESS_DENIED, as for the immediate deletion.
//   delete_file(L"C:\\app\\x.dll", DeleteFlags::MissingIsSuccess | DeleteFlags::RebootFallback)
[[nodiscard]] bool delete_file(const wchar_t* path, uint32_t flags);
[[nodiscard]] bool delete_file(const char* path, uint32_t flags);

// Moves (renames) one file as MoveFlags say; an existing destination is
// replaced unless NoOverwrite, in the move itself on NT, so that a move that
// fails leaves the destination as it was. The same text on both sides is true and
// touches nothing. A move scheduled for the restart is true with last error 170.
//   move_file(L"C:\\t\\new.dll", L"C:\\app", MoveFlags::IntoFolder)  -> C:\app\new.dll
[[nodiscard]] bool move_file(const wchar_t* source, const wchar_t* destination, uint32_t flags);
[[nodiscard]] bool move_file(const char* source, const char* destination, uint32_t flags);

// Copies one file as CopyFlags say; the system copy keeps the last write
// time. Starts by clearing the last error, so OnlyIfEmpty's refusal of a
// destination with content is false with last error 0.
//   copy_file(L"C:\\a.txt", L"C:\\b.txt", CopyFlags::UniqueName)  -> C:\b2.txt when b.txt exists
[[nodiscard]] bool copy_file(const wchar_t* source, const wchar_t* destination, uint32_t flags);
[[nodiscard]] bool copy_file(const char* source, const char* destination, uint32_t flags);

// Removes one empty folder, first deleting "thumbs.db" and "desktop.ini" in
// it unless kKeepFolderClutter. A path of 3 characters or fewer (a drive
// root such as C:\) fails with ERROR_BAD_PATHNAME (161); a missing folder
// gives ERROR_PATH_NOT_FOUND. The 8-bit form gives 161 when the name does
// not convert.
[[nodiscard]] bool remove_folder(const wchar_t* path, uint32_t flags);
[[nodiscard]] bool remove_folder(const char* path, uint32_t flags);

// Removes a folder with everything in it; files go through delete_file with
// `flags` (DeleteFlags; PumpMessages keeps windows responsive). Refuses
// (false, nothing touched) a drive root however written, the Windows and
// system folders, both Program Files and both Common Files folders, and the
// folder that holds the user profiles. A failure on one entry makes the
// result false but the rest is still removed. A folder that is left
// non-empty only by others (files deleted, yet something refills it or a
// deletion is still pending) is retried for 2 seconds; when it remains, the
// result is true if every entry was deleted. A linked folder (reparse point),
// the tree itself or one inside it, is removed as a link; what it points to
// is never entered.
//   remove_folder_tree(L"C:\\Program Files\\App", DeleteFlags::RebootFallback)
[[nodiscard]] bool remove_folder_tree(const wchar_t* path, uint32_t flags);
[[nodiscard]] bool remove_folder_tree(const char* path, uint32_t flags);

// True for the folders remove_folder_tree refuses: a drive root however
// written, the Windows and system folders, both Program Files and both Common
// Files folders, the folder of the user profiles (any letter case, "." and
// ".." resolved). is_protected_folder(L"C:\\WINDOWS\\") -> true
[[nodiscard]] bool is_protected_folder(const wchar_t* path);

// The form in which two names of one folder compare equal: blanks trimmed,
// a "\\?\" (or "\\.\") prefix taken off ("\\?\UNC\s\x" -> "\\s\x"), a bare
// drive ("C:") taken as its root, absolute with "." and ".." resolved, long
// names, no trailing "\" (so a drive root becomes "C:").
//   canonical_folder(L"  \\\\?\\C:\\x\\..\\Windows\\ ") -> L"C:\\Windows"
String canonical_folder(const wchar_t* path);
// True for a canonical_folder that is the root of a drive or of a share
// ("C:", "\\server\share") or empty.
bool is_root_folder(const String& canonical);

// The process's current folder (UTF-16 / PathText); empty on failure.
String current_folder();
String current_folder_narrow();
[[nodiscard]] bool set_current_folder(const wchar_t* path);
[[nodiscard]] bool set_current_folder(const char* path);

}  // namespace cavalon
