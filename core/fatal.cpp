#include "core/fatal.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

#include "core/string.h"

namespace cavalon {
namespace {

// Plain flags and fixed arrays: this code runs when memory may be gone, so it
// allocates nothing it can avoid.
bool g_fatal_in_progress = false;
FatalDisplay g_display = nullptr;
FatalDisplayWide g_display_wide = nullptr;

constexpr int kMaxAtFatal = 32;
AtFatalRoutine g_at_fatal[kMaxAtFatal];
int g_at_fatal_count = 0;

// Made for 50; grows on the C heap when more register.
MemoryParticipant** g_participants = nullptr;
int g_participant_count = 0;
int g_participant_capacity = 0;

const char* g_advice = "Make sure the hard drive is not full.";
bool g_out_of_memory_happened = false;
unsigned g_out_of_memory_calls = 0;
constexpr unsigned kMaxOutOfMemoryCalls = 50000;

wchar_t g_program_name[128] = L"";

void message_box_display_wide(const wchar_t* message) {
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // IDC_ARROW
  wchar_t caption[192];
  std::swprintf(caption, 192, L"FATAL ERROR - %ls", g_program_name);
  MessageBoxW(nullptr, message, caption, MB_OK | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL);
}
void message_box_display(const char* message) {
  String wide;
  to_utf16(message, kUpToZero, wide);
  message_box_display_wide(wide.wide());
}

}  // namespace

void set_fatal_display(FatalDisplay routine) { g_display = routine; }
void set_fatal_display_wide(FatalDisplayWide routine) { g_display_wide = routine; }
void install_default_fatal_displays(const wchar_t* program_name) {
  std::swprintf(g_program_name, 128, L"%ls", program_name ? program_name : L"");
  g_display = message_box_display;
  g_display_wide = message_box_display_wide;
}

const wchar_t* fatal_program_name() { return g_program_name; }

void add_at_fatal(AtFatalRoutine routine) {
  if (routine && g_at_fatal_count < kMaxAtFatal) g_at_fatal[g_at_fatal_count++] = routine;
}

void fatal(const char* message) {
  if (!g_fatal_in_progress) {
    g_fatal_in_progress = true;
    // Each routine leaves the list before it runs, so one that calls fatal
    // again (or registers more) cannot run twice; 100 rounds bound a loop.
    for (int round = 0; round < 100 && g_at_fatal_count > 0; ++round) {
      const AtFatalRoutine routine = g_at_fatal[0];
      for (int i = 1; i < g_at_fatal_count; ++i) g_at_fatal[i - 1] = g_at_fatal[i];
      --g_at_fatal_count;
      try {
        routine(message);
      } catch (...) {
      }
    }
    if (g_display) g_display(message ? message : "");
  }
  std::exit(1);
}

void fatal_wide(const wchar_t* message) {
  if (!g_fatal_in_progress) {
    g_fatal_in_progress = true;
    if (g_display_wide) {
      g_display_wide(message ? message : L"");
    } else if (g_display) {
      String narrow;
      from_utf16(message, kUpToZero, narrow);
      g_display(narrow.bytes());
    }
  }
  std::exit(1);
}

void fatal_format(const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  fatal(buffer);
}

void fatal_format_wide(const wchar_t* format, ...) {
  wchar_t buffer[4096];
  va_list args;
  va_start(args, format);
  if (std::vswprintf(buffer, 4096, format, args) < 0) buffer[4095] = 0;
  va_end(args);
  fatal_wide(buffer);
}

void internal_error(const char* module, int line) {
  fatal_format("Internal Fatal Error\r\nModule: %s\r\nLine: %d", module, line);
}

// ----------------------------------------------------------- participants

void register_memory_participant(MemoryParticipant* participant) {
  for (int i = 0; i < g_participant_count; ++i)
    if (g_participants[i] == participant) return;
  if (g_participant_count == g_participant_capacity) {
    const int capacity = g_participant_capacity ? g_participant_capacity * 2 : 50;
    auto* grown = static_cast<MemoryParticipant**>(std::realloc(g_participants, sizeof(void*) * size_t(capacity)));
    if (!grown) raise_out_of_memory(sizeof(void*) * size_t(capacity));
    g_participants = grown;
    g_participant_capacity = capacity;
  }
  g_participants[g_participant_count++] = participant;
}

void unregister_memory_participant(MemoryParticipant* participant) {
  for (int i = 0; i < g_participant_count; ++i) {
    if (g_participants[i] == participant) {
      for (int k = i + 1; k < g_participant_count; ++k) g_participants[k - 1] = g_participants[k];
      --g_participant_count;
      return;
    }
  }
}

void set_out_of_memory_advice(const char* advice) { g_advice = advice ? advice : ""; }
bool out_of_memory_happened() { return g_out_of_memory_happened; }

// ---------------------------------------------------------- out of memory

namespace {

// The report ends with 80 words of the reporting frame's stack, so that a
// user's screenshot tells us who asked for the memory.
__attribute__((noinline)) void build_report(size_t size, char* buffer, size_t buffer_size) {
  volatile uint32_t frame[2] = {0x11223344u, 0x55667788u};
  int used = std::snprintf(buffer, buffer_size,
                           "%s.\r\nAdvice: %s\r\nRequested size = %zu (0x%08zX)\r\n\r\nStack contents:",
                           "Out Of Memory", g_advice, size, size);
  const volatile uint32_t* word = frame;
  for (int i = 0; i < 80 && used > 0 && size_t(used) < buffer_size; ++i) {
    used += std::snprintf(buffer + used, buffer_size - size_t(used), "%c%08X", (i % 8 == 0) ? '\r' : ' ',
                          unsigned(word[i]));
  }
}

}  // namespace

void OutOfMemoryReportForTesting::build(size_t size, char* buffer, size_t buffer_size) {
  build_report(size, buffer, buffer_size);
}

bool handle_out_of_memory(size_t size) {
  g_out_of_memory_happened = true;
  if (++g_out_of_memory_calls <= kMaxOutOfMemoryCalls) {
    bool released = false;
    for (int i = 0; i < g_participant_count; ++i) {
      try {
        if (g_participants[i]->release_memory()) released = true;
      } catch (...) {
      }
    }
    if (released) return true;
  }
  char message[2048];
  build_report(size, message, sizeof message);
  fatal(message);
}

void raise_out_of_memory(size_t size) {
  g_participant_count = 0;  // nothing is freed: they may be what is broken
  handle_out_of_memory(size);
  throw std::bad_alloc();
}

bool g_memory_handler_installed = false;

void install_memory_handler() { g_memory_handler_installed = true; }

}  // namespace cavalon

// Global allocation: retry while participants free memory, else report with
// the requested size (std::set_new_handler cannot tell the size).
void* operator new(size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    if (!cavalon::g_memory_handler_installed) throw std::bad_alloc();
    cavalon::handle_out_of_memory(size);
  }
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

// An exception that nothing catches is an internal error like any other.
// Defining the handler here also keeps libstdc++'s verbose one, and the
// demangler it needs (some 50 KB), out of the stub.
namespace __gnu_cxx {
void __verbose_terminate_handler() { cavalon::fatal("Internal Fatal Error\r\nModule: core\r\nUncaught exception"); }
}  // namespace __gnu_cxx
