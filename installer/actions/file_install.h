// The file loop: one archive entry after the other becomes an installed
// file. Per entry it checks the record, finds the destination, fills the
// run's queues that do not depend on replacing (file_queues.h), decides
// whether to write (file_rules.h), creates and records the folder, records
// the file in the run's journal and writes it (write_installed_file.h), then
// does the kind's follow-up work.
//
//   FileLoopFolders folders = file_loop_folders(run);
//   for each entry i of n: install_file_entry(run, bytes, size, part_size, i, n, folders);
//   finish_file_loop(run);
//
// A damaged record ends the program with the numbered corrupt-installer
// error before anything of it is written: 70 empty name, 71 negative size,
// 72 size above 0x40000000, 100 content checksum, 110 invalid kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_source.h"
#include "core/string.h"
#include "installer/actions/installation_run.h"

namespace cavalon {

// The folders the destinations are made from (UTF-16), and what decides
// how shared files are treated.
struct FileLoopFolders {
  String installation;
  String shared;
  String fonts;
  String system;
  String uninstallData;
  bool removableTarget = false;
  String sharedSubfolder;  // the configured sub-folder for shared files on a removable target
};

// From the run's decisions, the settings and the running system.
FileLoopFolders file_loop_folders(const InstallationRun& run);

// Reads and installs the entry whose plain record is `size` bytes at
// `record`; `content_length` is the entry's part size, `index` of `count`
// places the progress bar (28 to 89).
// `streamed`, for a large entry, gives the content as it is read; `record`
// then holds only the entry's fields.
void install_file_entry(InstallationRun& run, const uint8_t* record, size_t size, int32_t content_length, int32_t index,
                        int32_t count, const FileLoopFolders& folders, ByteSource* streamed = nullptr);

// The steps after the last entry: progress 91 and the closing status,
// the font-change notice when a font was installed, the written files taken
// off the pending restart operations, progress 92.
void finish_file_loop(InstallationRun& run);

}  // namespace cavalon
