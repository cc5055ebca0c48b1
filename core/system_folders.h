// The Windows folder and the temporary folder, the two system folders that
// every other part names files in.
//
//   windows_folder() -> L"C:\\windows"     temp_folder() -> L"C:\\users\\me\\Temp"
//
// Neither result ends in a backslash (a drive root keeps its own, "C:\").
// The 8-bit forms give PathText: ASCII as it is, anything else "|" + UTF-8.
#pragma once

#include "core/string.h"

namespace cavalon {

// GetWindowsDirectoryW; empty when the system gives nothing.
String windows_folder();
String windows_folder_narrow();

// Determined once per process: the system's temporary path; when that
// folder does not exist, the Windows folder joined with "temp"; when that
// does not exist either, "c:\temp", which is created.
String temp_folder();
String temp_folder_narrow();

}  // namespace cavalon
