// The numbers of the corrupt-installer error (corruptInstaller(code)): each
// names one failed check of the payload, so that a user's report says which
// check failed. The installer raises them, `cavalon-build inspect` reports
// them, and docs/corrupt-installer-codes.md lists them (a test compares that
// page with this list).
//
// Append-only: a number, once given a meaning, keeps it and is never reused;
// new checks get new numbers at the end. Example: CorruptCode::kEndMarkerWrong
// is 32, shown to the user as "Error code: 32".
#pragma once

#include <string_view>

namespace cavalon {

// X(number, constant, meaning)
#define CAVALON_CORRUPT_CODES(X)                                                                                   \
  X(5, kNegativeWriteSize, "a negative content size reached the writer of an installed file")                      \
  X(9, kNoRawData, "the payload section's PointerToRawData is 0")                                                  \
  X(10, kCannotSeekToPayload, "the payload section's data cannot be reached in the file")                          \
  X(19, kStepDisplayTimeTooLong, "minStepDisplayTime is above 9999")                                               \
  X(20, kHeaderWrongMagic, "the payload header's magic is wrong")                                                  \
  X(22, kHeaderConfigSizeOutOfRange, "configStoredSize is outside 1 to 0x31FFFFF or runs past the section")        \
  X(24, kLicenseCountOutOfRange, "more than 20 licence texts")                                                     \
  X(25, kConfigurationChecksumMismatch, "the configuration checksum does not match configCheck")                   \
  X(26, kReadmeCountOutOfRange, "more than 20 read-me texts")                                                      \
  X(27, kHeaderPartCountNegative, "partCount is negative or its part sizes run past the section")                  \
  X(28, kHeaderPartSizeOutOfRange, "a part size is negative or above 0x40000000")                                  \
  X(29, kHeaderArchiveLengthNegative, "archiveLength is negative")                                                 \
  X(30, kLanguageCountOutOfRange, "the language count is 0 or above 200")                                          \
  X(31, kTextCountOutOfRange, "the text count is below 1 or above 10000")                                          \
  X(32, kEndMarkerWrong, "the configuration's end marker is wrong")                                                \
  X(35, kCannotReadExecutable, "the executable's bytes before the payload cannot be read")                         \
  X(36, kAssociationCountOutOfRange, "more than 1000 file associations")                                           \
  X(37, kUninstallValueCountOutOfRange, "more than 1000 uninstall-key values")                                     \
  X(38, kDeletionListTooLong, "more than 1000 file deletions before the end text")                                 \
  X(39, kBitmapSizeOutOfRange, "bitmapSize is outside 0 to 100")                                                   \
  X(40, kExecutableChecksumMismatch, "the executable's checksum does not match stubCheck")                         \
  X(41, kCloseListTooLong, "more than 1000 programs to close before the end text")                                 \
  X(42, kCannotReadAfterPayload, "the bytes after the payload section cannot be read")                             \
  X(43, kLfanewOutOfRange, "e_lfanew (16 bits) is outside 64 to 4096")                                             \
  X(44, kSectionCountOutOfRange, "NumberOfSections is outside 4 to 99, or the section table cannot be read")       \
  X(45, kHeaderPayloadLengthNegative, "payloadLength is negative")                                                 \
  X(46, kArchiveLengthMismatch, "the archive found is not archiveLength bytes long")                               \
  X(47, kInflateFailed, "the configuration block cannot be decompressed")                                          \
  X(48, kShortcutCountOutOfRange, "more than 1000 shortcuts")                                                      \
  X(55, kArchiveChecksumMismatch, "the archive's checksum does not match archiveCheck")                            \
  X(60, kBlockInflateFailed, "an archive block's stored form cannot be turned back into its plain part")           \
  X(61, kBlockLengthBelowOne, "an archive block's storedLength is below 1")                                        \
  X(62, kBlockChecksumMismatch, "an archive block's checksum does not match blockCheck")                           \
  X(63, kBlockBeyondArchive, "an archive block runs past the archive's end")                                       \
  X(65, kDeletionDateInvalid, "a conditional file deletion's date is not a valid date")                            \
  X(70, kEntryNameEmpty, "a file entry's name is empty")                                                           \
  X(71, kEntrySizeNegative, "a file entry's part size is negative")                                                \
  X(72, kEntrySizeTooLarge, "a file entry's part size is above 0x40000000")                                        \
  X(78, kAppletNameEmpty, "a control-panel applet has neither a display name nor a destination")                \
  X(79, kAppletClassIdEmpty, "a control-panel applet's class identifier is empty")                               \
  X(80, kArchiveBlocksLeft, "the archive holds more blocks than its entries")                                      \
  X(83, kArchivePartsLeft, "plain parts are left after the last entry")                                            \
  X(90, kFirewallLineDamaged, "a line of the firewall text has not exactly four fields")                           \
  X(100, kEntryChecksumMismatch, "a file entry's content does not match its checksum, or the entry is cut short")  \
  X(110, kEntryKindInvalid, "a file entry's kind is not one of the known kinds")                                   \
  X(200, kUninstallValueTypeInvalid, "a further value of the uninstall key has a type other than 1, 2 and 4")

// Wrapped in a struct so that the short names stay out of the namespace,
// while CorruptCode::kEndMarkerWrong still converts to corruptInstaller's int.
struct CorruptCode {
  enum : int {
#define CAVALON_CORRUPT_CODE_ENUMERATOR(number, constant, meaning) constant = number,
    CAVALON_CORRUPT_CODES(CAVALON_CORRUPT_CODE_ENUMERATOR)
#undef CAVALON_CORRUPT_CODE_ENUMERATOR
  };
};

struct CorruptCodeInfo {
  int number;
  std::string_view name;     // the constant without its "k"
  std::string_view meaning;  // one line, for `inspect` and the documentation
};

inline constexpr CorruptCodeInfo kCorruptCodes[] = {
#define CAVALON_CORRUPT_CODE_ROW(number, constant, meaning) {number, std::string_view(#constant).substr(1), meaning},
    CAVALON_CORRUPT_CODES(CAVALON_CORRUPT_CODE_ROW)
#undef CAVALON_CORRUPT_CODE_ROW
};

// The meaning of `number`; empty for a number that is not a corrupt-installer code.
constexpr std::string_view corrupt_code_meaning(int number) {
  for (const CorruptCodeInfo& c : kCorruptCodes)
    if (c.number == number) return c.meaning;
  return {};
}

}  // namespace cavalon
