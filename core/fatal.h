// Last-resort exits: a message, the registered display routine, exit code 1.
//
// The first fatal call wins: a second one (another thread, or a display
// routine that fails again) exits without showing anything. Nothing here
// returns an error; every function marked [[noreturn]] ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cavalon {

using FatalDisplay = void (*)(const char* message);
using FatalDisplayWide = void (*)(const wchar_t* message);
using AtFatalRoutine = void (*)(const char* message);

[[noreturn]] void fatal(const char* message);
[[noreturn]] void fatal_wide(const wchar_t* message);
[[noreturn]] void fatal_format(const char* format, ...);
[[noreturn]] void fatal_format_wide(const wchar_t* format, ...);
// "Internal Fatal Error\r\nModule: %s\r\nLine: %d"; module is "core" or "thread".
[[noreturn]] void internal_error(const char* module, int line);

#define CAVALON_CHECK(condition) \
  do {                           \
    if (!(condition)) ::cavalon::internal_error("core", __LINE__); \
  } while (0)

void set_fatal_display(FatalDisplay routine);
void set_fatal_display_wide(FatalDisplayWide routine);
// The message box display: "FATAL ERROR - <program>" caption, error icon, topmost.
void install_default_fatal_displays(const wchar_t* program_name);
// The name given to install_default_fatal_displays, "" before.
const wchar_t* fatal_program_name();
// Each routine runs once, in order of registration, before the display.
void add_at_fatal(AtFatalRoutine routine);

// Objects that can give memory back when an allocation fails.
class MemoryParticipant {
 public:
  virtual ~MemoryParticipant() = default;
  // True when something was freed, so the failed allocation is worth retrying.
  virtual bool release_memory() = 0;
};
void register_memory_participant(MemoryParticipant* participant);
void unregister_memory_participant(MemoryParticipant* participant);

void set_out_of_memory_advice(const char* advice);
bool out_of_memory_happened();
// Handler for a failed request of `size` bytes: returns true to retry after
// participants released memory, otherwise reports through fatal.
bool handle_out_of_memory(size_t size);
// For containers and String that cannot grow: forgets the participants, so
// this always reports and ends the program.
[[noreturn]] void raise_out_of_memory(size_t size);
// Makes operator new report failures through handle_out_of_memory. Once.
void install_memory_handler();

// For tests: the message the out-of-memory report would show for `size`.
struct OutOfMemoryReportForTesting {
  static void build(size_t size, char* buffer, size_t buffer_size);
};

}  // namespace cavalon
