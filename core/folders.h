// Folders the program creates or needs to know: creating a folder with its
// parents, the Windows folder, the temporary folder and unique temporary
// file names.
//   create_folder(L"C:\\a\\b\\c")   creates a, b and c as needed
//   temp_file_name(nullptr, L"log") -> L"C:\\...\\Temp\\KVT1A2B.log" (the file exists, empty)
#pragma once

#include "core/string.h"

namespace cavalon {

// Creates the folder and every missing parent. True when the folder exists
// afterwards; a blank path fails with ERROR_DIRECTORY (267).
[[nodiscard]] bool create_folder(const wchar_t* path);
[[nodiscard]] bool create_folder(const char* path);
// Creates the folder that will hold file_path.
[[nodiscard]] bool create_parent_folder(const wchar_t* file_path);
[[nodiscard]] bool create_parent_folder(const char* file_path);

String windows_folder();
String windows_folder_narrow();

// Worked out once per process, without a trailing "\": the system's
// temporary path, else <Windows>\temp, else c:\temp (created).
const String& temp_folder();
// As PathText, "|" + UTF-8 whenever it is not ASCII.
String temp_folder_narrow();

// A new unique file in folder (created if missing; blank or nullptr means the
// temporary folder) with the given extension ("log" or ".log"; blank means the
// system's own ".tmp"). The file is created empty, except in the last resort
// where only a name that is free is returned; keep_folder false then allows
// falling back to the temporary folder and c:\temp. Empty when nothing worked.
String temp_file_name(const wchar_t* folder, const wchar_t* extension = nullptr, bool keep_folder = false);
String temp_file_name(const char* folder, const char* extension = nullptr, bool keep_folder = false);

// The last resort of temp_file_name, when the system will not make a name:
// up to 400 random names "KVT%4X.<extension or tmp>" in folder (from the 200th
// in the temporary folder, from the 300th in c:\temp, unless keep_folder);
// the first that is not an existing file is returned, not created.
String free_temp_name(const wchar_t* folder, const wchar_t* extension, bool keep_folder);

}  // namespace cavalon
