/*
 * Checks the record writer and reader against each other and against fixed bytes. Round trips show
 * that the two agree, while the byte test pins the layout itself. The damage tests break one rule
 * at a time and expect a BuildError from the writer or a certain number from the reader. Positions
 * come from the RecordOffsets that the writer fills in, so the tests need no hard-coded offsets
 * into the record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "authoring/build_error.h"
#include "authoring/record_reader.h"
#include "authoring/record_writer.h"
#include "authoring/test_fixtures.h"
#include "format/checksum.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

using testing::full_configuration;

// One language and one text are the smallest counts the limits allow, and the text has its one
// translation. A test can thus break a single rule without tripping over another.
Configuration minimal_configuration() {
  Configuration c;
  c.languages = {u"English"};
  c.texts = {{u""}};
  return c;
}

// Stores the low byte first, as the record does: 101 becomes 65 00 00 00 in hex. at() throws for a
// position outside the record instead of writing past its end.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

TEST(Record, EveryFieldReadsBackAsWritten) {
  const Configuration written = full_configuration();
  const Bytes record = write_record(written);
  // Passing the record's own checksum makes the comparison after field 6 run, and it has to
  // succeed.
  const RecordReadResult read = read_record(record, payloadChecksum(record.data(), int32_t(record.size())));
  ASSERT_EQ(read.errorCode, 0) << read.error;
  EXPECT_TRUE(read.config == [&] {
    Configuration expected = written;
    expected.productFlags2 = 0;  // header word, not part of the record
    return expected;
  }());
  // Spot checks that a broken operator== would not hide.
  EXPECT_EQ(read.config.shortcuts.at(0).show, 2);
  // The text index comes first, then the language: this is the third text in the first language.
  EXPECT_EQ(read.config.texts.at(2).at(0), u"two\r\nlines");
  EXPECT_EQ(read.config.extraDiskSpace, 0x123456789ull);
}

TEST(Record, MinimalRecordBytes) {
  Configuration c = minimal_configuration();
  // Eight different bytes, so that swapped words or swapped bytes within a word would show.
  c.productFlags = 0x1122334455667788ull;
  c.productName = u"A";
  RecordOffsets at;
  const Bytes record = write_record(c, &at);
  // Field 1: the low word first, each little-endian.
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 8), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(at[2], 8u);
  // The distance between neighbouring offsets is the stored size of a field, and 0 for an absent
  // one.
  EXPECT_EQ(at[7] - at[6], 4u);  // progressPlacement is a u32
  EXPECT_EQ(Bytes(record.begin() + long(at[6]), record.begin() + long(at[6]) + 4), (Bytes{27, 0, 0, 0}));
  EXPECT_EQ(Bytes(record.begin() + long(at[9]), record.begin() + long(at[10])),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The leading 2 counts bytes, not characters: "A" is one UTF-16 unit of two bytes.
  EXPECT_EQ(Bytes(record.begin() + long(at[11]), record.begin() + long(at[12])), (Bytes{2, 'A', 0}));
  // Without the uninstaller bit field 55 is absent; without a required product field 41 too.
  EXPECT_EQ(at[56], at[55]);
  EXPECT_EQ(at[42], at[41]);
  // Empty lists: the deletion list is just its end text, the close list likewise.
  const std::string end_d(record.begin() + long(at[56]), record.begin() + long(at[57]));
  // The length 12 takes in the literal's terminating zero, which the record stores after the 11
  // visible characters.
  EXPECT_EQ(end_d, std::string("~~THE END~~", 12));
  const std::string end_close(record.begin() + long(at[62]), record.begin() + long(at[63]));
  EXPECT_EQ(end_close, std::string("~~THE~END~~", 12));
  // The tail: one language, one text, the languages, the empty text, the end marker.
  const Bytes tail(record.begin() + long(at[63]), record.end());
  // The language count is one byte and the text count four. After the 14 bytes of "English" come
  // two zero bytes that end it, two more that are the whole empty text, and then the marker with
  // its low byte first.
  EXPECT_EQ(tail, (Bytes{1, 1, 0, 0, 0, 'E', 0, 'n', 0, 'g', 0, 'l', 0, 'i', 0, 's', 0, 'h', 0, 0, 0, 0, 0,
                         0x97, 0x2B, 0xE8, 0xD3}));
}

TEST(Record, WriterRefusesWhatTheInstallerWouldReject) {
  struct Row {
    const char* what;
    std::function<void(Configuration&)> damage;
  };
  // Each row steps just past one rule. The language rows also adjust the translations, so that
  // only the language count is wrong. Texts with an embedded zero are built with an explicit
  // length, since otherwise they would end at that zero. Blobs of 256 and 65536 bytes are the
  // first sizes that no longer fit a length of one or two bytes.
  const Row rows[] = {
      {"21 licence texts", [](Configuration& c) { c.licenseTexts.resize(21); }},
      {"21 read-me texts", [](Configuration& c) { c.readmeTexts.resize(21); }},
      {"1001 shortcuts", [](Configuration& c) { c.shortcuts.resize(1001); }},
      {"1001 associations", [](Configuration& c) { c.fileAssociations.resize(1001); }},
      {"1001 uninstall values", [](Configuration& c) { c.uninstallValues.resize(1001); }},
      {"1001 deletions", [](Configuration& c) { c.fileDeletions.resize(1001, FileDeletion{"x"}); }},
      {"1001 programs to close", [](Configuration& c) { c.closeApplications.resize(1001, CloseApplication{"x"}); }},
      {"deletion named like the end text", [](Configuration& c) { c.fileDeletions = {{"~~THE END~~"}}; }},
      {"close entry named like the end text", [](Configuration& c) { c.closeApplications = {{"~~THE~END~~"}}; }},
      {"no language", [](Configuration& c) { c.languages.clear(); c.texts = {{}}; }},
      {"201 languages", [](Configuration& c) { c.languages.resize(201, u"x"); c.texts = {std::vector<std::u16string>(201)}; }},
      {"no text", [](Configuration& c) { c.texts.clear(); }},
      {"10001 texts", [](Configuration& c) { c.texts.resize(10001, {u""}); }},
      {"a text without its translation", [](Configuration& c) { c.texts = {{}}; }},
      {"minStepDisplayTime 10000", [](Configuration& c) { c.minStepDisplayTime = 10000; }},
      {"bitmapSize 101", [](Configuration& c) { c.bitmapSize = 101; }},
      {"zero in a zwide text", [](Configuration& c) { c.installFolder = std::u16string(u"a\0b", 3); }},
      {"zero in a znarrow text", [](Configuration& c) { c.titleFont = std::string("a\0b", 3); }},
      {"blob8 of 256 bytes", [](Configuration& c) { c.noDowngradeBelow.resize(256); }},
      {"blob16 of 65536 bytes", [](Configuration& c) { c.greetingLink.resize(65536); }},
  };
  for (const Row& row : rows) {
    Configuration c = minimal_configuration();
    row.damage(c);
    EXPECT_THROW(write_record(c), BuildError) << row.what;
  }
  // The limits themselves are accepted.
  Configuration c = minimal_configuration();
  c.licenseTexts.resize(20);
  c.readmeTexts.resize(20);
  c.shortcuts.resize(1000);
  c.fileDeletions.resize(1000, FileDeletion{"x"});
  c.closeApplications.resize(1000, CloseApplication{"x"});
  c.minStepDisplayTime = 9999;
  c.bitmapSize = 100;
  const Bytes record = write_record(c);
  // Reading back shows that the reader accepts the same edges as the writer.
  EXPECT_EQ(read_record(record, std::nullopt).errorCode, 0);
}

// Damages a sound record at one field and expects the installer's number.
TEST(Record, ReaderStopsWithTheInstallersNumbers) {
  Configuration base = full_configuration();
  // Both marked lists are filled to exactly 1000 entries. Once the end text is damaged, the reader
  // takes it for entry 1001 and stops at the limit straight away, instead of running on through
  // the fields that follow.
  base.fileDeletions.assign(1000, FileDeletion{"x", 0, "", 4});
  base.closeApplications.assign(1000, CloseApplication{"C", "", "", 0, 3});
  RecordOffsets at;
  const Bytes sound = write_record(base, &at);
  ASSERT_EQ(read_record(sound, std::nullopt).errorCode, 0);

  const auto find_end = [&](const char* text, size_t from) {
    const std::string haystack(sound.begin(), sound.end());
    // Searching from the start of the list's field keeps earlier data from matching. The position
    // also holds for the damaged copies, which are equal to the sound record until a row changes
    // them.
    return haystack.find(std::string(text, 12), from);
  };
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    int code;
  };
  // The bytes 10 27 are 0x2710, or 10000, with the low byte first. 0xFFFFFFFF is read as -1
  // because bitmapSize is signed. With one text too many the reader takes the bytes of the end
  // marker for text, so the marker is no longer found where it looks.
  const Row rows[] = {
      {"minStepDisplayTime 10000", [&](Bytes& b) { b[at[7]] = 0x10; b[at[7] + 1] = 0x27; }, 19},
      {"bitmapSize 101", [&](Bytes& b) { put32(b, at[23], 101); }, 39},
      {"bitmapSize -1", [&](Bytes& b) { put32(b, at[23], 0xFFFFFFFF); }, 39},
      {"21 licence texts", [&](Bytes& b) { put32(b, at[26], 21); }, 24},
      {"21 read-me texts", [&](Bytes& b) { put32(b, at[27], 21); }, 26},
      {"deletion list without its end text", [&](Bytes& b) { b[find_end("~~THE END~~", at[56]) + 5] = '-'; }, 38},
      {"1001 associations", [&](Bytes& b) { put32(b, at[57], 1001); }, 36},
      {"1001 shortcuts", [&](Bytes& b) { put32(b, at[58], 1001); }, 48},
      {"1001 uninstall values", [&](Bytes& b) { put32(b, at[60], 1001); }, 37},
      {"close list without its end text", [&](Bytes& b) { b[find_end("~~THE~END~~", at[62]) + 5] = '-'; }, 41},
      {"language count 0", [&](Bytes& b) { b[at[63]] = 0; }, 30},
      {"language count 201", [&](Bytes& b) { b[at[63]] = 201; }, 30},
      {"text count 0", [&](Bytes& b) { put32(b, at[64], 0); }, 31},
      {"text count 10001", [&](Bytes& b) { put32(b, at[64], 10001); }, 31},
      {"end marker", [&](Bytes& b) { b[b.size() - 1] ^= 1; }, 32},
      {"record cut short", [&](Bytes& b) { b.resize(b.size() - 1); }, 32},
      {"one text too many", [&](Bytes& b) { put32(b, at[64], 4); }, 32},
  };
  for (const Row& row : rows) {
    Bytes damaged = sound;
    row.damage(damaged);
    // No checksum is passed, because every row damages something after field 6 and a mismatch
    // there would stop the read before the damaged place is reached.
    EXPECT_EQ(read_record(damaged, std::nullopt).errorCode, row.code) << row.what;
  }
  // The checksum sits between fields 6 and 7: it is checked before field 7's limit.
  Bytes both = sound;
  both[at[7]] = 0x10;
  both[at[7] + 1] = 0x27;
  // The sound record's checksum does not match the damaged bytes, so the read ends at 25. With the
  // damaged record's own checksum it gets further and meets the limit of field 7.
  EXPECT_EQ(read_record(both, payloadChecksum(sound.data(), int32_t(sound.size()))).errorCode, 25);
  EXPECT_EQ(read_record(both, payloadChecksum(both.data(), int32_t(both.size()))).errorCode, 19);
}

TEST(Record, OneLanguageAndAThousandEntriesAreAccepted) {
  Configuration c = minimal_configuration();
  // These are the two lists with a limit of 1000 that the writer's limit test does not fill.
  // Default entries will do, as counted lists have no end text that an entry could clash with.
  c.fileAssociations.resize(1000);
  c.uninstallValues.resize(1000);
  const Bytes record = write_record(c);
  const RecordReadResult read = read_record(record, std::nullopt);
  ASSERT_EQ(read.errorCode, 0);
  EXPECT_EQ(read.config.fileAssociations.size(), 1000u);
  EXPECT_EQ(read.config.uninstallValues.size(), 1000u);
}

}  // namespace
}  // namespace cavalon::authoring
