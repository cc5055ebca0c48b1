// The installation variables that configured texts may contain, in the order
// in which the installer replaces them (a value may name a variable further
// down). The installer's table of values (installer/support/variables.cpp) is
// checked against this list when it compiles, and the builder warns about a
// "%Name%" that is not here, so the two cannot drift apart.
#pragma once

#include <iterator>
#include <string_view>

namespace cavalon {

struct InstallationVariableName {
  std::string_view name;  // with its percent signs: "%InstallDir%"
  bool caseSensitive;     // matched exactly; the others ignore case
};

inline constexpr InstallationVariableName kInstallationVariableNames[] = {
    {"%AppDataAllDir%", false},
    {"%AppDataDir%", false},
    {"%Bits%", false},
    {"%BootDrive%", false},
    {"%CommonDir%", false},
    {"%CommonDir32%", false},
    {"%CommonDir64%", false},
    {"%DesktopAllDir%", false},
    {"%DesktopDir%", false},
    {"%DesktopShortcuts%", false},
    {"%DeviceDir%", false},
    {"%DocumentAllDir%", false},
    {"%DocumentDir%", false},
    {"%FavoritesAllDir%", false},
    {"%FavoritesDir%", false},
    {"%FontDir%", false},
    {"%Inetpub%", false},
    {"%InstallDir%", false},
    {"%InstallDrive%", false},
    {"%InstallerDir%", false},
    {"%InstallerDrive%", false},
    {"%InstallerFilename%", false},
    {"%InstallerFilepath%", false},
    {"%MediaDir%", false},
    {"%OldVersion%", false},
    {"%OldVersionMajor%", true},
    {"%OldVersionMinor%", true},
    {"%Portable%", false},
    {"%ProductName%", false},
    {"%CompanyName%", false},
    {"%ProgramsDir%", false},
    {"%ProgramsDir32%", false},
    {"%ProgramsDir64%", false},
    {"%SharedDir%", false},
    {"%SMProgramsAllDir%", false},
    {"%SMProgramsDir%", false},
    {"%StartMenuAllDir%", false},
    {"%StartMenuChosen%", false},
    {"%StartMenuDir%", false},
    {"%StartupAllDir%", false},
    {"%StartupDir%", false},
    {"%SystemDir%", false},
    {"%Temp%", false},
    {"%UninstallDir%", false},
    {"%Version%", false},
    {"%WinDir%", false},
    {"%OS%", false},
    {"%OSMajor%", false},
    {"%OSMinor%", false},
    {"%OSName%", false},
};

inline constexpr int kInstallationVariableCount = int(std::size(kInstallationVariableNames));

}  // namespace cavalon
