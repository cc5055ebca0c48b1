/*
 * Collects the facts for a crash report: the fault or fatal text, times, system versions, loaded
 * modules and the stack. The starting registers come from the exception, or are captured on the
 * spot when there is none. The module list has to be filled before the stack is walked, because
 * frames are named by looking their addresses up in it. Addresses are kept in 32 bits and the walk
 * is for x86. The module and stack functions are looked up at run time, so a missing one costs its
 * part of the report, not the whole.
 */
#include "installer/support/crash_facts.h"

#include <windows.h>
// After windows.h, which they build on.
#include <dbghelp.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "core/fatal.h"
#include "core/handle.h"
#include "core/module_export.h"
#include "core/registry.h"
#include "installer/support/os_name.h"

namespace cavalon {
namespace {

// FILETIME counts units of 100 nanoseconds, 10,000 to the millisecond: 25,000,000 becomes 2500.
uint64_t milliseconds(const FILETIME& time) {
  return ((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000;
}

// Any address inside a module will do, not just its base. The reference count is left alone, so
// there is nothing to release. An address outside all modules gives an empty string.
String module_path_of(uint32_t address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(uintptr_t(address)), &module))
    return String();
  char path[MAX_PATH * 2] = {};
  const DWORD n = GetModuleFileNameA(module, path, DWORD(sizeof path));
  return String(path, int32_t(n));
}

// "C:\App\Tool.EXE" becomes "tool.exe"; a path without a backslash is taken whole.
String file_name_lower(const String& path) {
  String name = path;
  const int32_t slash = name.find_last_char('\\');
  if (slash >= 0) name.erase(0, slash + 1);
  name.to_lower();
  return name;
}

bool modules_from_tool_help(Vector<CrashModule>& modules) {
  using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
  using Walk = BOOL(WINAPI*)(HANDLE, MODULEENTRY32*);
  auto snapshot_of = loaded_module_export<Snapshot>(L"kernel32.dll", "CreateToolhelp32Snapshot");
  auto first = loaded_module_export<Walk>(L"kernel32.dll", "Module32FirstW");
  auto next = loaded_module_export<Walk>(L"kernel32.dll", "Module32NextW");
  if (!snapshot_of || !first || !next) return false;
  // Process id 0 stands for the calling process.
  Handle snapshot(snapshot_of(TH32CS_SNAPMODULE, 0));
  if (!snapshot) return false;
  MODULEENTRY32 entry = {};
  // Module32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = first(snapshot.get(), &entry); more; more = next(snapshot.get(), &entry)) {
    String path;
    from_utf16(entry.szExePath, kUpToZero, path, -1, "?");
    modules.append(CrashModule{uint32_t(uintptr_t(entry.modBaseAddr)), uint32_t(entry.modBaseSize), path});
  }
  // False is returned only when nothing was appended, so the caller can try the other source
  // without getting duplicates.
  return modules.count() > 0;
}

bool modules_from_psapi(Vector<CrashModule>& modules) {
  using Enumerate = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using FileName = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);
  using Information = BOOL(WINAPI*)(HANDLE, HMODULE, MODULEINFO*, DWORD);
  ModuleHandle psapi(LoadLibraryW(L"psapi.dll"));
  if (!psapi) return false;
  auto enumerate = module_export<Enumerate>(psapi.get(), "EnumProcessModules");
  auto file_name = module_export<FileName>(psapi.get(), "GetModuleFileNameExA");
  auto information = module_export<Information>(psapi.get(), "GetModuleInformation");
  if (!enumerate || !file_name || !information) return false;
  HMODULE handles[512];
  DWORD needed = 0;
  const HANDLE process = GetCurrentProcess();
  if (!enumerate(process, handles, sizeof handles, &needed)) return false;
  // "needed" is the byte size for all modules and may exceed the array. With 600 modules and
  // 4-byte handles it is 2400, yet only 512 entries were filled.
  const DWORD count = needed / sizeof(HMODULE) < 512 ? needed / sizeof(HMODULE) : 512;
  for (DWORD i = 0; i < count; ++i) {
    MODULEINFO info = {};
    char path[MAX_PATH * 2] = {};
    if (!information(process, handles[i], &info, sizeof info)) continue;
    // When the name cannot be read, n is 0 and the module stays in the list with an empty path;
    // its range still serves address lookups.
    const DWORD n = file_name(process, handles[i], path, DWORD(sizeof path));
    modules.append(
        CrashModule{uint32_t(uintptr_t(info.lpBaseOfDll)), uint32_t(info.SizeOfImage), String(path, int32_t(n))});
  }
  return modules.count() > 0;
}

// One unsigned comparison tests both ends. With start 0x400000 and size 0x1000, address 0x400FFF
// gives 0xFFF, a hit, while 0x3FFFFF wraps to 0xFFFFFFFF and misses. The pointer returned is into
// the vector and lasts only while that is unchanged.
const CrashModule* module_holding(const Vector<CrashModule>& modules, uint32_t address) {
  for (int32_t i = 0; i < modules.count(); ++i)
    if (address - modules[i].start < modules[i].size) return &modules[i];
  return nullptr;
}

// The stack through DBGHELP.DLL, from the given registers. Without the
// library the list stays empty.
class StackWalker {
 public:
  StackWalker() : library_(LoadLibraryW(L"dbghelp.dll")) {
    if (!library_) return;
    initialize_ = module_export<decltype(initialize_)>(library_.get(), "SymInitialize");
    cleanup_ = module_export<decltype(cleanup_)>(library_.get(), "SymCleanup");
    walk_ = module_export<decltype(walk_)>(library_.get(), "StackWalk64");
    table_ = module_export<PFUNCTION_TABLE_ACCESS_ROUTINE64>(library_.get(), "SymFunctionTableAccess64");
    base_ = module_export<PGET_MODULE_BASE_ROUTINE64>(library_.get(), "SymGetModuleBase64");
    from_address_ = module_export<decltype(from_address_)>(library_.get(), "SymFromAddr");
  }

  // Takes the context by value because StackWalk64 changes it from frame to frame. Four functions
  // are required; without SymFromAddr the frames merely lack symbols.
  void walk(CONTEXT context, const Vector<CrashModule>& modules, Vector<CrashFrame>& frames) {
    if (!initialize_ || !walk_ || !table_ || !base_) return;
    const HANDLE process = GetCurrentProcess();
    // TRUE makes the library load the symbols of the modules already in the process.
    if (!initialize_(process, nullptr, TRUE)) return;
    STACKFRAME64 frame = {};
    frame.AddrPC.Offset = context.Eip;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrStack.Offset = context.Esp;
    if (context.Eip == 0) {
      // A call through a null pointer: go on from the caller's frame.
      DWORD saved[2] = {};
      SIZE_T read = 0;
      // EBP points at the saved EBP, with the return address in the next DWORD. ReadProcessMemory
      // reports an unreadable address as a failure, where reading it directly would fault again
      // inside the crash handling.
      if (ReadProcessMemory(process, reinterpret_cast<void*>(uintptr_t(context.Ebp)), saved, sizeof saved, &read) &&
          read == sizeof saved) {
        frame.AddrFrame.Offset = saved[0];
        frame.AddrPC.Offset = saved[1];
        context.Ebp = saved[0];
        context.Eip = saved[1];
      }
    }
    frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
    // The count is tested first, so no further step is taken once the list is full. A zero program
    // counter marks the end of the stack.
    while (frames.count() < kMaxCrashFrames &&
           walk_(IMAGE_FILE_MACHINE_I386, process, GetCurrentThread(), &frame, &context, nullptr, table_, base_,
                 nullptr) &&
           frame.AddrPC.Offset != 0) {
      CrashFrame line;
      line.frame = uint32_t(frame.AddrFrame.Offset);
      line.returnAddress = uint32_t(frame.AddrReturn.Offset);
      const uint32_t pc = uint32_t(frame.AddrPC.Offset);
      // Code outside the known modules keeps an empty module name but is still listed with its
      // addresses.
      if (const CrashModule* module = module_holding(modules, pc)) {
        line.module = file_name_lower(module->path);
        line.moduleOffset = pc - module->start;
      }
      line.symbol = symbol_of(process, pc);
      frames.append(line);
    }
    if (cleanup_) cleanup_(process);
  }

 private:
  String symbol_of(HANDLE process, uint32_t address) {
    if (!from_address_) return String();
    constexpr int kMaxName = 2000;
    // SYMBOL_INFO ends in a one-character name array; the room behind it lets longer names run on.
    // SizeOfStruct must be the size of the structure alone, not of the buffer.
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + kMaxName] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = kMaxName;
    DWORD64 displacement = 0;
    if (!from_address_(process, address, &displacement, symbol) || !symbol->Name[0]) return String();
    // An address 0x1A bytes into Foo reads "Foo+0x1A".
    return String::format("%s+0x%X", symbol->Name, unsigned(displacement));
  }

  // Keeps the library loaded while the function pointers below are in use.
  ModuleHandle library_;
  BOOL(WINAPI* initialize_)(HANDLE, PCSTR, BOOL) = nullptr;
  BOOL(WINAPI* cleanup_)(HANDLE) = nullptr;
  BOOL(WINAPI* walk_)
  (DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64,
   PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64) = nullptr;
  PFUNCTION_TABLE_ACCESS_ROUTINE64 table_ = nullptr;
  PGET_MODULE_BASE_ROUTINE64 base_ = nullptr;
  BOOL(WINAPI* from_address_)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO) = nullptr;
};

String registry_text(const char* path) { return read_text_at(path, "", RegistryValueFlags::OpenOnly); }

// The first version with an install path wins, newest first within a view. The default registry
// view is searched completely before the 64-bit one, so 14.0 in the former beats 16.0 in the
// latter. With no match both fields stay as they were.
void find_office(CrashFacts& facts) {
  static const char* const kVersions[] = {"16.0", "15.0", "14.0", "12.0", "11.0", "10.0", "9.0"};
  for (REGSAM view : {REGSAM(0), REGSAM(KEY_WOW64_64KEY)}) {
    for (const char* version : kVersions) {
      const String path = String::format("\\HKLM\\Software\\Microsoft\\Office\\%s\\Common\\InstallRoot\\Path", version);
      if (read_text_at(path.bytes(), "", RegistryValueFlags::OpenOnly, view).empty()) continue;
      facts.officeVersion = String(version);
      facts.officeEdition = office_edition(facts.officeVersion);
      return;
    }
  }
}

void collect_system_facts(CrashFacts& facts) {
  FILETIME created, exited, kernel, user, now;
  // The exit time has no meaning while the process runs and is not used.
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    GetSystemTimeAsFileTime(&now);
    facts.timesKnown = true;
    facts.elapsedMs = milliseconds(now) - milliseconds(created);
    facts.kernelMs = milliseconds(kernel);
    facts.userMs = milliseconds(user);
  }
  facts.operatingSystem = os_name(kOsNameLong);
  facts.internetExplorer = registry_text("\\HKLM\\Software\\Microsoft\\Internet Explorer\\svcVersion");
  // Later Internet Explorer versions keep their real number in svcVersion; older ones have only
  // Version.
  if (facts.internetExplorer.empty())
    facts.internetExplorer = registry_text("\\HKLM\\Software\\Microsoft\\Internet Explorer\\Version");
  find_office(facts);
  char language[128] = {};
  GetLocaleInfoA(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SENGLANGUAGE, language, sizeof language);
  facts.language = String(language);
  facts.locale = GetUserDefaultLCID();
  facts.codePage = GetACP();
  from_utf16(GetCommandLineW(), kUpToZero, facts.commandLine, -1, "?");
  // The second source is asked only when the first yields no modules.
  facts.modulesKnown = modules_from_tool_help(facts.modules) || modules_from_psapi(facts.modules);
}

}  // namespace

CrashFacts collect_crash_facts(EXCEPTION_POINTERS* exception, const char* fatal_text, const CrashContext& context) {
  CrashFacts facts;
  facts.product = context.product;
  facts.mainThreadId = context.mainThread;
  CONTEXT start = {};
  if (exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    facts.code = record.ExceptionCode;
    facts.address = uint32_t(uintptr_t(record.ExceptionAddress));
    facts.module = module_path_of(facts.address);
    // For an access violation the first parameter is 1 for a write and the second is the address
    // that was touched.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
      facts.accessViolation = true;
      facts.writeAccess = record.ExceptionInformation[0] == 1;
      facts.memoryAddress = uint32_t(record.ExceptionInformation[1]);
    }
    facts.registers = *exception->ContextRecord;
    start = facts.registers;
  } else {
    facts.fatal = true;
    facts.fatalText = String(fatal_text ? fatal_text : "");
    start.ContextFlags = CONTEXT_FULL;
    // Captures the registers of this very function, so the walk starts in the reporting code and
    // reaches the cause further up.
    RtlCaptureContext(&start);
  }
  collect_system_facts(facts);
  facts.threadId = context.crashedThread;
  // An out-of-memory report is itself about that condition.
  facts.earlierOutOfMemory = out_of_memory_happened() && !(facts.fatal && facts.fatalText.starts_with("Out Of Memory"));
  StackWalker().walk(start, facts.modules, facts.frames);
  return facts;
}

// Only exact matches count, and an unknown version gives an empty string. The versions are the
// same seven that find_office looks for; one added there needs a row here to get an edition.
String office_edition(const String& version) {
  static const struct {
    const char* version;
    const char* edition;
  } kEditions[] = {{"16.0", "2016 or later"}, {"15.0", "2013"}, {"14.0", "2010"}, {"12.0", "2007"},
                   {"11.0", "2003"},          {"10.0", "XP"},   {"9.0", "2000"}};
  for (const auto& e : kEditions)
    if (version.equals(e.version)) return String(e.edition);
  return String();
}

}  // namespace cavalon
