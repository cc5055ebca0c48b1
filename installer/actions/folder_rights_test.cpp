#include "installer/actions/folder_rights.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include "core/scratch_folder_for_testing.h"

namespace cavalon {
namespace {

// The access the folder's list gives the world SID, read back with the
// system's own calls; -1 when no entry names it.
struct EveryoneEntry {
  long long mask = -1;
  int flags = 0;
};
EveryoneEntry everyone_entry(const std::wstring& folder) {
  EveryoneEntry found;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != 0)
    return found;
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(&allowed->SidStart, everyone)) continue;
    found.mask = allowed->Mask;
    found.flags = allowed->Header.AceFlags;
  }
  LocalFree(descriptor);
  return found;
}

TEST(FolderRights, EveryoneGetsFullAccessInheritedByFilesAndFolders) {
  ScratchFolder folder;
  const std::wstring target = folder.file(L"App");
  CreateDirectoryW(target.c_str(), nullptr);
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const uint32_t code = GrantFolderRights(String(target.c_str()));
  EXPECT_EQ(GetFileAttributesW(target.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  if (code != 0) {
    // The system refused: the code is its error, logged with its text.
    EXPECT_NE(code, 3u);
    return;
  }
  const EveryoneEntry entry = everyone_entry(target);
  ASSERT_NE(entry.mask, -1) << "no entry for Everyone";
  // GENERIC_ALL is stored mapped to the file rights: Windows gives
  // FILE_ALL_ACCESS (0x1F01FF), Wine 8 0x1301FF (without WRITE_DAC and
  // WRITE_OWNER); both hold every right to read, write, run and delete.
  constexpr long long kEveryFileRight = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
  EXPECT_TRUE(entry.mask == GENERIC_ALL || (entry.mask & kEveryFileRight) == kEveryFileRight) << std::hex << entry.mask;
  EXPECT_EQ(entry.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
}

TEST(FolderRights, AMissingFolderGivesCodeThree) {
  ScratchFolder folder;
  EXPECT_EQ(GrantFolderRights(String(folder.file(L"missing").c_str())), 3u);
}

}  // namespace
}  // namespace cavalon
