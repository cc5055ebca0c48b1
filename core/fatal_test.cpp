/*
 * Checks how the program ends on fatal errors and on failed allocations. Each EXPECT_EXIT
 * statement runs in a child process, so displays, routines and participants set inside it do not
 * reach other tests. The display routines print to stderr, and the pattern then tells which one
 * ran, in what order and with what text. Tests outside a child process change the globals of the
 * test program itself and have to undo that.
 */
#include "core/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/string.h"

namespace cavalon {
namespace {

// The display routines of these tests write the message to stderr, where the
// death test's pattern reads it.
void print_display(const char* message) { std::fprintf(stderr, "DISPLAY[%s]", message); }
// Code page 65001 is UTF-8, so the expected text for U+00E9 is the two bytes C3 A9.
void print_display_wide(const wchar_t* message) {
  String narrow;
  from_utf16(message, kUpToZero, narrow, 65001);
  std::fprintf(stderr, "WIDE[%s]", narrow.bytes());
}

TEST(FatalDeathTest, InternalErrorNamesModuleAndLine) {
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        internal_error("core", 20782);
      },
      testing::ExitedWithCode(1), "DISPLAY\\[Internal Fatal Error\r\nModule: core\r\nLine: 20782\\]");
}

TEST(FatalDeathTest, WithoutDisplayExitsSilentlyWithCodeOne) {
  // The anchored empty pattern proves that nothing at all was printed, not just that the message
  // is missing.
  EXPECT_EXIT(fatal("nobody sees this"), testing::ExitedWithCode(1), "^$");
}

TEST(FatalDeathTest, SecondFatalFromTheDisplayShowsNothing) {
  EXPECT_EXIT(
      {
        set_fatal_display([](const char* message) {
          std::fprintf(stderr, "SHOWN[%s]", message);
          // The in-progress flag is already set, so this call skips the routines and the display
          // and goes straight to exit code 1.
          fatal("second");  // as if another error arrived while the box is open
        });
        fatal("first");
      },
      testing::ExitedWithCode(1), "^SHOWN\\[first\\]$");
}

TEST(FatalDeathTest, AtFatalRoutinesRunOnceInOrderBeforeTheDisplay) {
  EXPECT_EXIT(
      {
        add_at_fatal([](const char* m) { std::fprintf(stderr, "one(%s)", m); });
        add_at_fatal([](const char* m) {
          std::fprintf(stderr, "two(%s)", m);
          // fatal catches whatever a routine throws, so "three" and the display must still follow.
          throw 42;  // ignored
        });
        add_at_fatal([](const char*) { std::fprintf(stderr, "three"); });
        set_fatal_display(print_display);
        fatal("x");
      },
      testing::ExitedWithCode(1), "^one\\(x\\)two\\(x\\)threeDISPLAY\\[x\\]$");
}

TEST(FatalDeathTest, WideFatalUsesWideDisplayOrConvertsForTheNarrowOne) {
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        set_fatal_display_wide(print_display_wide);
        fatal_wide(L"caf\u00E9");
      },
      testing::ExitedWithCode(1), "^WIDE\\[caf\xC3\xA9\\]$");
  // With no wide display set in this child, fatal_wide converts the text and uses the narrow one.
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        fatal_format_wide(L"%ls %d", L"n\u4E2D", 7);  // not in the ANSI code page: "?"
      },
      testing::ExitedWithCode(1), "^DISPLAY\\[n\\? 7\\]$");
}

TEST(FatalDeathTest, CheckedByteAccessOutsideTheStringIsAnInternalError) {
  EXPECT_EXIT(
      {
        set_fatal_display(print_display);
        String s("abc");
        s.checked_byte(3) = 'x';
      },
      testing::ExitedWithCode(1), "DISPLAY\\[Internal Fatal Error\r\nModule: core\r\nLine: \\d+\\]");
}

TEST(OutOfMemoryTest, ReportGivesAdviceSizeAndStackWords) {
  char report[2048];
  set_out_of_memory_advice("Close other programs.");
  OutOfMemoryReportForTesting::build(3000000000u, report, sizeof report);
  // The advice is a global, and FailedRequestEndsWithTheReport expects the default text.
  set_out_of_memory_advice("Make sure the hard drive is not full.");
  const std::string text = report;
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  // The two hex words are the markers that build_report puts first in its frame.
  EXPECT_EQ(text.rfind("Out Of Memory.\r\nAdvice: Close other programs.\r\n"
                       "Requested size = 3000000000 (0xB2D05E00)\r\n\r\nStack contents:\r11223344 55667788 ",
                       0),
            0u)
      << text;
  // 80 words: 10 lines of 8, each line begun by a carriage return, no line feed after the header.
  const std::string stack = text.substr(text.find("Stack contents:") + 15);
  // Each word takes one separator and eight hex digits, so 80 words give 720 characters.
  EXPECT_EQ(stack.size(), 80u * 9u);
  size_t returns = 0;
  for (char c : stack) returns += c == '\r';
  EXPECT_EQ(returns, 10u);
  EXPECT_EQ(stack.find('\n'), std::string::npos);
}

TEST(OutOfMemoryDeathTest, FailedRequestEndsWithTheReport) {
  EXPECT_EXIT(
      {
        install_memory_handler();
        set_fatal_display(print_display);
        volatile size_t size = 0xB2D05E00u;  // three thousand million bytes
        void* volatile p = ::operator new(size);
        std::fprintf(stderr, "allocated %p", p);
      },
      testing::ExitedWithCode(1),
      "DISPLAY\\[Out Of Memory.\r\nAdvice: Make sure the hard drive is not full.\r\n"
      "Requested size = 3000000000 \\(0xB2D05E00\\)");
}

// Gives its block back once. Later calls return false, as they must: a participant that reports
// success without freeing anything keeps operator new retrying.
class ReleasingParticipant final : public MemoryParticipant {
 public:
  explicit ReleasingParticipant(void* reserve) : reserve_(reserve) {}
  bool release_memory() override {
    ++calls;
    if (!reserve_) return false;
    std::free(reserve_);
    reserve_ = nullptr;
    return true;
  }
  int calls = 0;

 private:
  void* reserve_;
};

TEST(OutOfMemoryTest, ParticipantThatFreesMemoryMakesTheHandlerRetry) {
  ReleasingParticipant participant(std::malloc(64));
  register_memory_participant(&participant);
  EXPECT_TRUE(handle_out_of_memory(64));  // retry: something was freed
  EXPECT_EQ(participant.calls, 1);
  // The list holds a bare pointer to this local object, so it must be taken out before the test
  // returns.
  unregister_memory_participant(&participant);
  // The flag stays set even though the retry was granted.
  EXPECT_TRUE(out_of_memory_happened());
}

// The participant could free its 64 bytes and ask for a retry. The report appears all the same,
// because raise_out_of_memory empties the list before it calls the handler.
TEST(OutOfMemoryDeathTest, StringThatCannotGrowReportsEvenWithParticipants) {
  EXPECT_EXIT(
      {
        ReleasingParticipant participant(std::malloc(64));
        register_memory_participant(&participant);
        set_fatal_display(print_display);
        String s;
        s.set_length(0x7FFFFF00);  // 2 GB: more than a 32-bit process can get
        std::fprintf(stderr, "grew to %d", s.length());
      },
      testing::ExitedWithCode(1), "DISPLAY\\[Out Of Memory.\r\n");
}

}  // namespace
}  // namespace cavalon
