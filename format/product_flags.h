// Named bits of the flag words ProductFlags (64 bits: the record's two
// configuration words) and ProductFlags2 (the header's word), for the stub.
// The builder's project file names the same bits in authoring/catalog.cpp.
#pragma once

#include <cstdint>

namespace cavalon::flags {

constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

// ProductFlags
inline constexpr uint64_t kMustUninstallOlder = bit(0);
inline constexpr uint64_t kUninstaller = bit(2);
inline constexpr uint64_t kCompressedBlocks = bit(5);
inline constexpr uint64_t kKeepLog = bit(6);
inline constexpr uint64_t kDestinationPage = bit(7);
inline constexpr uint64_t kSingleInstance = bit(8);
inline constexpr uint64_t kRestartReplacementOfNewFiles = bit(11);  // a locked plain-kind file, or a new one, may wait for the restart
inline constexpr uint64_t kRestartRequired = bit(14);
inline constexpr uint64_t kRequiredProduct = bit(16);
inline constexpr uint64_t kVerifyWrittenFiles = bit(18);
inline constexpr uint64_t kClearAttributesOnRetry = bit(19);
inline constexpr uint64_t kDetailedLog = bit(20);
inline constexpr uint64_t kNoProgressCancel = bit(21);
inline constexpr uint64_t kNoCompletionMessage = bit(22);
inline constexpr uint64_t kPreInstallBatchOption = bit(23);
inline constexpr uint64_t kNoInstalledQuestion = bit(28);
inline constexpr uint64_t kNoBackgroundWindow = bit(29);
inline constexpr uint64_t kAskAboutDestinationFolder = bit(31);
inline constexpr uint64_t kCheckExecutable = bit(32);
inline constexpr uint64_t kStartMenuPage = bit(34);
inline constexpr uint64_t kErrorBoxesInAutomaticMode = bit(35);
inline constexpr uint64_t kCompareInstalledVersion = bit(36);
inline constexpr uint64_t kRefuseNetworkDestination = bit(37);
inline constexpr uint64_t kMaximisedBackground = bit(40);
inline constexpr uint64_t kNoGreeting = bit(43);
inline constexpr uint64_t kAskBeforeOldUpgrade = bit(44);
inline constexpr uint64_t kHideFileNames = bit(49);
inline constexpr uint64_t kProgressPage = bit(51);
inline constexpr uint64_t kApplicationIcons = bit(52);
inline constexpr uint64_t kRefuseRemovableDestination = bit(55);
inline constexpr uint64_t kPortableWithoutUninstaller = bit(56);
inline constexpr uint64_t kViewLogChoice = bit(57);
inline constexpr uint64_t kDesktopFolderIsProduct = bit(58);
inline constexpr uint64_t kUpgradeBatchOption = bit(60);
inline constexpr uint64_t kReinstallBatchOption = bit(61);
inline constexpr uint64_t kSharedFolderRights = bit(62);

// ProductFlags2
inline constexpr uint32_t kReinstallBatchSameVersionOnly = 0x1;
inline constexpr uint32_t kRestorePoint = 0x2;
inline constexpr uint32_t kPreInstallBatchNamed = 0x40;
inline constexpr uint32_t kUpgradeBatchNamed = 0x100;
inline constexpr uint32_t kReinstallBatchNamed = 0x200;
inline constexpr uint32_t kButtonImages = 0x400;
inline constexpr uint32_t kSkipStartMenuOnRemovable = 0x800;
inline constexpr uint32_t kRemoveInstallPathSource = 0x2000;
inline constexpr uint32_t kAsciiDestinationOnly = 0x10000;

}  // namespace cavalon::flags
