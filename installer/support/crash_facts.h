// What a crash report says, gathered from the live process: the exception
// or fatal error, the system, the loaded modules and the call stack (through
// the tool-help snapshot or psapi.dll, and DBGHELP.DLL, each when present).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/collections.h"
#include "core/string.h"

namespace cavalon {

struct CrashModule {
  uint32_t start = 0;
  uint32_t size = 0;
  String path;  // 8-bit
};
struct CrashFrame {
  uint32_t frame = 0;
  uint32_t returnAddress = 0;
  String module;  // lower case file name, empty when no module holds the address
  uint32_t moduleOffset = 0;
  String symbol;  // "name+0x12" when known
};

struct CrashFacts {
  // Either a fatal error's text, or an exception.
  bool fatal = false;
  String fatalText;
  uint32_t code = 0;
  uint32_t address = 0;
  String module;  // the module that holds the address; empty when none does
  bool accessViolation = false;
  bool writeAccess = false;
  uint32_t memoryAddress = 0;
  CONTEXT registers = {};

  String product;  // "<title> <version> <build>"
  uint32_t threadId = 0;
  uint32_t mainThreadId = 0;
  bool timesKnown = false;
  uint64_t elapsedMs = 0, kernelMs = 0, userMs = 0;
  String operatingSystem;
  String internetExplorer;
  String officeVersion, officeEdition;  // empty when no Office was found
  String language;
  uint32_t locale = 0;
  uint32_t codePage = 0;
  bool earlierOutOfMemory = false;
  String commandLine;
  bool modulesKnown = false;
  Vector<CrashModule> modules;
  Vector<CrashFrame> frames;  // at most kMaxCrashFrames
};
inline constexpr int kMaxCrashFrames = 100;

// What the caller knows better than the process: the product line
// ("<title> <version> <build>"), the thread that crashed and the main thread.
struct CrashContext {
  String product;
  DWORD crashedThread = 0;
  DWORD mainThread = 0;
};

// Exactly one of `exception` and `fatal_text` is given. For a fatal error the
// stack is walked from here. Every part is best effort: what cannot be read
// stays empty.
CrashFacts collect_crash_facts(EXCEPTION_POINTERS* exception, const char* fatal_text, const CrashContext& context);

// The Office release by its registry version ("16.0" -> "2016 or later"),
// empty for a version we do not know.
String office_edition(const String& version);

}  // namespace cavalon
