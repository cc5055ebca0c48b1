// The installation run from the payload to the exit: every check and
// decision in its fixed order.
#pragma once

namespace cavalon {

// Never returns: every end of the run goes through exitProgram (code 1).
[[noreturn]] void runInstallationSequence();

// The mutex that keeps two installers of this family apart.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Cavalon VXN";

}  // namespace cavalon
