// The one definition of every constant that the builder writes and the stub
// reads: the payload header, the configuration record and their limits.
//
// Both sides include this header; a value changed here changes both, so the
// two cannot drift. Example: the stub compares the first header word with
// kPayloadMagic, and the builder writes exactly that word.
#pragma once

#include <cstdint>

#include "format/product_flags.h"

namespace cavalon {

// The PE section that carries the payload: exactly this NUL-terminated name.
inline constexpr char kPayloadSectionName[] = ".setup";

// Header.
inline constexpr uint32_t kPayloadMagic = 0xA4F23DE5u;
inline constexpr char kFormatVersion[] = "37.0.5";  // stored with its NUL (7 bytes)
inline constexpr uint32_t kFormatVersionSize = sizeof(kFormatVersion);

// The seed of payloadChecksum. Chosen once; installers in the field carry
// checksums made with it, so it never changes.
inline constexpr uint32_t kPayloadChecksumSeed = 0x5C3A91E7u;

// Offsets of the fixed header fields (valid for the one accepted version text).
inline constexpr uint32_t kHeaderMagicOffset = 0;
inline constexpr uint32_t kHeaderVersionOffset = 4;
inline constexpr uint32_t kHeaderFlagsOffset = 11;
inline constexpr uint32_t kHeaderConfigStoredSizeOffset = 15;
inline constexpr uint32_t kHeaderConfigCheckOffset = 19;
inline constexpr uint32_t kHeaderStubCheckOffset = 23;
inline constexpr uint32_t kHeaderPayloadLengthOffset = 27;
inline constexpr uint32_t kHeaderPartCountOffset = 31;
inline constexpr uint32_t kHeaderArchiveLengthOffset = 35;
inline constexpr uint32_t kHeaderArchiveCheckOffset = 39;
inline constexpr uint32_t kHeaderPartSizesOffset = 43;  // then partCount x i32, then the optional key

// Header limits.
inline constexpr int32_t kMaxConfigStoredSize = 0x31FFFFF;
inline constexpr int32_t kMaxPartSize = 0x40000000;

// ProductFlags2 (the header flag word) bits that the payload layout itself depends on.
inline constexpr uint32_t kFlags2PayloadFreeImage = flags::kUninstallerWithoutPayload;  // bit 5
inline constexpr uint32_t kFlags2Blowfish = flags::kBlowfish;                          // bit 12

// The Blowfish key in the header: present only with kFlags2Blowfish.
inline constexpr uint32_t kCipherKeySize = 8;

// Decompression works in steps of this many bytes, in and out.
inline constexpr uint32_t kInflateStep = 16384;

// Offsets into the PE image that the payload checks use.
inline constexpr uint32_t kPeChecksumFieldOffset = 88;     // from e_lfanew: optional header CheckSum
inline constexpr uint32_t kStubCheckStartOffset = 92;      // from e_lfanew: first byte after CheckSum
inline constexpr uint16_t kMinLfanew = 64, kMaxLfanew = 4096;
inline constexpr uint16_t kMinSectionCount = 4, kMaxSectionCount = 99;

// Configuration record.
inline constexpr uint32_t kConfigEndMarker = 0xD3E82B97u;
inline constexpr char kDeletionListEnd[] = "~~THE END~~";           // list D (file deletions)
inline constexpr char kCloseApplicationsListEnd[] = "~~THE~END~~";  // close-applications list

// Record limits (inclusive).
inline constexpr uint32_t kMaxCountedLength = 0x40000000;
inline constexpr uint32_t kMaxMinStepDisplayTime = 9999;
inline constexpr int32_t kMaxBitmapSize = 100;
inline constexpr uint32_t kMaxLicenseTexts = 20;
inline constexpr uint32_t kMaxReadmeTexts = 20;
inline constexpr uint32_t kMaxListEntries = 1000;  // lists A, B, C, D and close-applications
inline constexpr uint32_t kMinLanguages = 1, kMaxLanguages = 200;
inline constexpr uint32_t kMinTexts = 1, kMaxTexts = 10000;
inline constexpr uint32_t kReservedBlockSize = 20;  // field 46
inline constexpr uint32_t kPageStyleCount = 8;      // field 54

// The progress placement the stub assumes before the record is read (centred both ways).
inline constexpr uint32_t kDefaultProgressPlacement = 27;

}  // namespace cavalon
