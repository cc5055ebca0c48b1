/*
 * Pins the byte layout of one installed-file record from both ends. Most tests build a record with
 * write_file_entry and read it back, whole or as its fields alone, while the byte-table test
 * compares the written bytes with a hand-made list, because a round trip would still pass if
 * writer and reader changed their order together. A view points into the byte vector it was read
 * from, so the vector has to outlive it. The remaining tests check the helpers for overwrite
 * modes, kinds and time stamps, which need no record.
 */
#include "format/file_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/checksum.h"
#include "format/payload_format.h"

namespace cavalon {
namespace {

using Bytes = std::vector<uint8_t>;

// The cast to uint32_t makes the shift work on the bit pattern, so -1 gives FF FF FF FF. Lowest
// byte first, whatever the byte order of the host.
void add_i32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// An empty string still adds its one NUL byte, which is how an empty text is stored.
void add_text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Copies by length, since a view has no terminator; a zero inside the content therefore survives
// the comparison.
std::string text(const ByteView& v) { return std::string(reinterpret_cast<const char*>(v.data), v.length); }

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros work only in functions
// returning void. After a refused write the caller carries on with the bytes the writer holds.
Bytes written(const FileEntry& entry, const std::string& content) {
  ByteWriter w;
  EXPECT_TRUE(write_file_entry(w, entry, content.data(), content.size()));
  return w.take();
}

TEST(FileEntry, PlainRecordByteTable) {
  FileEntry entry;
  entry.name = "a.txt";
  Bytes expected;
  add_text(expected, "a.txt");
  add_i32(expected, 0);   // kind
  add_i32(expected, 0);   // flags
  add_i32(expected, -1);  // attributes
  // The default time stamp: the fourth value is the hour, and its -1 means "no time".
  for (int32_t v : {0, 0, 0, -1, 0, 0}) add_i32(expected, v);
  add_text(expected, "");  // text A; no icon without a shortcut flag
  add_text(expected, "");  // arguments
  expected.push_back(0);   // wide destination: the 16-bit terminator
  expected.push_back(0);
  add_text(expected, "");  // text B; no UI level for kind 0
  expected.push_back('h');
  expected.push_back('i');
  // The checksum covers the two content bytes, not the fields before them.
  add_i32(expected, int32_t(payloadChecksum("hi", 2)));
  EXPECT_EQ(written(entry, "hi"), expected);
}

TEST(FileEntry, OptionalFieldsFollowKindAndFlags) {
  // The icon appears only with a shortcut flag, the UI level only for packages.
  struct Row {
    int32_t kind, flags;
    // Whether the field is expected in the record, not its value.
    bool icon, ui_level;
  };
  const Row rows[] = {
      {0, 0, false, false},
      {0, file_flags::DesktopShortcut, true, false},
      {0, file_flags::StartMenuShortcut, true, false},
      {11, 0, false, true},
      {11, file_flags::DesktopShortcut | file_flags::Permanent, true, true},
  };
  for (const Row& row : rows) {
    FileEntry entry;
    entry.name = "n";
    entry.kind = row.kind;
    entry.flags = row.flags;
    // Icon and UI level are set in every row, so their absence from the bytes comes from kind and
    // flags, not from an empty value.
    entry.icon = "ICON";
    entry.ui_level = 7;
    const Bytes bytes = written(entry, "");
    // Name "n" with NUL 2, three i32 12, time stamp 24, text A 1, arguments 1, wide terminator 2,
    // text B 1, checksum 4: 47 bytes. The last row adds "ICON" with NUL (5) and the UI level (4),
    // giving 56.
    const size_t base = 2 + 4 * 3 + 24 + 1 + 1 + 2 + 1 + 4;
    EXPECT_EQ(bytes.size(), base + (row.icon ? 5 : 0) + (row.ui_level ? 4 : 0)) << row.kind << " " << row.flags;

    FileEntryView view;
    ASSERT_EQ(read_file_entry(bytes.data(), bytes.size(), 0, &view), FileEntryStatus::Ok);
    EXPECT_EQ(text(view.icon), row.icon ? "ICON" : "");
    EXPECT_EQ(view.ui_level, row.ui_level ? 7 : 0);
    EXPECT_EQ(view.record_length, bytes.size());
  }
}

TEST(FileEntry, EveryFieldRoundTrips) {
  FileEntry entry;
  entry.name = "sub\\tool.exe";
  entry.kind = int32_t(FileKind::MsiPackage);
  // OnlyIfAbsent is stored as 3, which is 0x0C in bits 2-4; with the shortcut bit the field is
  // 0x0D.
  entry.flags = file_flags::DesktopShortcut | overwrite_mode_bits(OverwriteMode::OnlyIfAbsent);
  entry.attributes = 0x21;
  entry.time = {2024, 2, 29, 23, 59, 58};
  entry.text_a = "1.2.3";
  entry.icon = "tool.ico";
  entry.arguments = "/x \xE9";
  entry.wide_destination = u"bin\\\u00e9t\u00e9\\";
  entry.text_b = "C:\\work";
  entry.ui_level = 5;
  // The length is given because the constructor would otherwise stop at the zero: 7 + 1 + 5 = 13
  // bytes.
  const std::string content("content\0bytes", 13);
  const Bytes bytes = written(entry, content);

  FileEntryView v;
  ASSERT_EQ(read_file_entry(bytes.data(), bytes.size(), int32_t(content.size()), &v), FileEntryStatus::Ok);
  EXPECT_EQ(text(v.name), entry.name);
  EXPECT_EQ(v.kind, entry.kind);
  EXPECT_EQ(v.flags, entry.flags);
  EXPECT_EQ(v.attributes, 0x21);
  EXPECT_EQ(v.time.year, 2024);
  EXPECT_EQ(v.time.month, 2);
  EXPECT_EQ(v.time.day, 29);
  EXPECT_EQ(v.time.hour, 23);
  EXPECT_EQ(v.time.minute, 59);
  EXPECT_EQ(v.time.second, 58);
  EXPECT_TRUE(v.time.complete());
  EXPECT_EQ(text(v.text_a), "1.2.3");
  EXPECT_EQ(text(v.icon), "tool.ico");
  EXPECT_EQ(text(v.arguments), "/x \xE9");
  // Eight UTF-16 units, so 16 bytes; the terminator is not counted.
  EXPECT_EQ(v.wide_destination.length, entry.wide_destination.size() * 2);
  // Units are put together from low and high byte instead of casting the pointer: texts of varying
  // length come before this field, so it may start at an odd address.
  std::u16string wide;
  for (uint32_t i = 0; i + 1 < v.wide_destination.length; i += 2)
    wide.push_back(char16_t(v.wide_destination.data[i] | (v.wide_destination.data[i + 1] << 8)));
  EXPECT_EQ(wide, entry.wide_destination);
  EXPECT_EQ(text(v.text_b), "C:\\work");
  EXPECT_EQ(v.ui_level, 5);
  EXPECT_EQ(text(v.content), content);
  EXPECT_EQ(v.stored_checksum, payloadChecksum(content.data(), int32_t(content.size())));
  EXPECT_TRUE(content_checksum_matches(v));
  EXPECT_EQ(overwrite_mode(v.flags), OverwriteMode::OnlyIfAbsent);
}

// Kind 11 and a shortcut flag bring in both optional fields, so the cuts also fall inside those. A
// cut at 0 is Truncated and not EmptyName, since even the name's NUL is missing.
TEST(FileEntry, EveryShortenedRecordIsReportedTruncated) {
  FileEntry entry;
  entry.name = "x.bin";
  entry.kind = 11;
  entry.flags = file_flags::StartMenuShortcut;
  entry.wide_destination = u"w";
  const Bytes bytes = written(entry, "12345");
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FileEntryView v;
    EXPECT_EQ(read_file_entry(bytes.data(), cut, 5, &v), FileEntryStatus::Truncated) << "cut at " << cut;
  }
  // A content length from the header that runs past the record.
  FileEntryView v;
  // Nine bytes follow the fields (5 content, 4 checksum), but a length of 6 needs ten.
  EXPECT_EQ(read_file_entry(bytes.data(), bytes.size(), 6, &v), FileEntryStatus::Truncated);
  EXPECT_EQ(file_entry_error_number(FileEntryStatus::Truncated), 100);
}

TEST(FileEntry, DamagedRecordsGiveTheirNumbers) {
  FileEntry entry;
  entry.name = "ok";
  const Bytes good = written(entry, "abc");
  Bytes empty_name = good;
  empty_name.erase(empty_name.begin(), empty_name.begin() + 2);  // drop "ok", keep its NUL
  Bytes bad_checksum = good;
  // The checksum is the last four bytes, so this flips a bit in its lowest byte and leaves the
  // content whole.
  bad_checksum[bad_checksum.size() - 4] ^= 1;

  struct Row {
    const Bytes* bytes;
    int32_t content_length;
    FileEntryStatus status;
    int number;
  };
  // The size limit is inclusive: kMaxPartSize itself passes the range check and fails later
  // because the bytes are not there, while one more is refused as too large.
  const Row rows[] = {
      {&good, 3, FileEntryStatus::Ok, 0},
      {&empty_name, 3, FileEntryStatus::EmptyName, 70},
      {&good, -1, FileEntryStatus::NegativeSize, 71},
      {&good, kMaxPartSize + 1, FileEntryStatus::SizeTooLarge, 72},
      {&good, kMaxPartSize, FileEntryStatus::Truncated, 100},
  };
  for (const Row& row : rows) {
    FileEntryView v;
    const FileEntryStatus status = read_file_entry(row.bytes->data(), row.bytes->size(), row.content_length, &v);
    EXPECT_EQ(status, row.status) << row.number;
    EXPECT_EQ(file_entry_error_number(status), row.number);
  }

  FileEntryView v;
  ASSERT_EQ(read_file_entry(good.data(), good.size(), 3, &v), FileEntryStatus::Ok);
  EXPECT_TRUE(content_checksum_matches(v));
  // A wrong checksum still reads as Ok; the mismatch shows up in the separate comparison.
  ASSERT_EQ(read_file_entry(bad_checksum.data(), bad_checksum.size(), 3, &v), FileEntryStatus::Ok);
  EXPECT_FALSE(content_checksum_matches(v));
}

TEST(FileEntry, WriterRefusesWhatCannotBeRead) {
  FileEntry no_name;
  FileEntry zero_in_text;
  zero_in_text.name = "a";
  // The literal is split because "\02" would be a single octal escape. The three bytes are '1',
  // zero, '2'.
  zero_in_text.text_a = std::string("1\0" "2", 3);
  ByteWriter w;
  EXPECT_FALSE(write_file_entry(w, no_name, "x", 1));
  EXPECT_FALSE(write_file_entry(w, zero_in_text, "x", 1));
  // Both refusals used the same writer, so size 0 shows that neither left part of a record behind.
  EXPECT_EQ(w.size(), 0u);
}

TEST(FileEntry, OverwriteModeOfEveryStoredValue) {
  // Indexed by the stored value of bits 2-4.
  const OverwriteMode expected[8] = {OverwriteMode::ByKind,        OverwriteMode::Skip,
                                     OverwriteMode::OnlyIfPresent, OverwriteMode::OnlyIfAbsent,
                                     OverwriteMode::UnlessExistingNewer, OverwriteMode::Skip,
                                     OverwriteMode::ByKind,        OverwriteMode::ByKind};
  // Example: value 4 becomes 0x10, and with the neighbours 0x02 and 0x20 the flags are 0x32, which
  // must still read as UnlessExistingNewer.
  for (int32_t value = 0; value < 8; ++value) {
    // The neighbouring bits must not leak into the mode.
    const int32_t flags = (value << 2) | file_flags::StartMenuShortcut | file_flags::Permanent;
    EXPECT_EQ(overwrite_mode(flags), expected[value]) << value;
  }
  // Mode to bits and back is exact. The other way round is not: stored value 5 reads as Skip,
  // which is written as 1.
  for (OverwriteMode mode : {OverwriteMode::ByKind, OverwriteMode::Skip, OverwriteMode::OnlyIfPresent,
                             OverwriteMode::OnlyIfAbsent, OverwriteMode::UnlessExistingNewer})
    EXPECT_EQ(overwrite_mode(overwrite_mode_bits(mode)), mode);
}

TEST(FileEntry, ValidKinds) {
  for (int32_t kind = -2; kind <= 14; ++kind) {
    // Spelled out apart from the kind table, so a row added or lost there fails here.
    const bool valid = kind >= 0 && kind <= 12 && kind != 2 && kind != 3;
    EXPECT_EQ(is_valid_file_kind(kind), valid) << kind;
  }
}

TEST(FileEntry, TimeStampParts) {
  EXPECT_FALSE(FileTimeStamp{}.has_date());
  EXPECT_FALSE(FileTimeStamp{}.has_time());
  // Hour 0 is midnight and counts as a time. The extra parentheses keep the preprocessor from
  // splitting the macro argument at the commas inside the braces.
  EXPECT_TRUE((FileTimeStamp{2020, 1, 1, 0, 0, 0}.complete()));
  EXPECT_FALSE((FileTimeStamp{2020, 1, 1, -1, 0, 0}.complete()));
  EXPECT_FALSE((FileTimeStamp{0, 0, 0, 12, 0, 0}.complete()));
}

}  // namespace
}  // namespace cavalon

namespace cavalon {
namespace {

// The fields alone are read from any prefix that holds them, with the same
// checks as the whole record; the content starts where they end.
TEST(FileEntryFields, ReadFromAPrefixThatHoldsThem) {
  FileEntry entry;
  entry.name = "dir\\big.bin";
  entry.text_a = "1.2.3";
  ByteWriter out;
  ASSERT_TRUE(write_file_entry(out, entry, "content", 7));
  const std::vector<uint8_t> record = out.take();
  FileEntryView whole;
  ASSERT_EQ(read_file_entry(record.data(), record.size(), 7, &whole), FileEntryStatus::Ok);
  // The content view points into the record, so the distance from its start is the length of the
  // fields, here 58 bytes.
  const size_t fields = size_t(whole.content.data - record.data());

  FileEntryView view;
  size_t length = 0;
  // Passes exactly the bytes of the fields: the 7 content bytes are announced but absent, and the
  // result is still Ok.
  EXPECT_EQ(read_file_entry_fields(record.data(), fields, 7, &view, &length), FileEntryStatus::Ok);
  EXPECT_EQ(length, fields);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.name.data), view.name.length), "dir\\big.bin");
  EXPECT_EQ(view.content.length, 0u);
  // One byte less cuts off the NUL of text B, the last field for kind 0.
  EXPECT_EQ(read_file_entry_fields(record.data(), fields - 1, 7, &view, &length), FileEntryStatus::Truncated);
  EXPECT_EQ(read_file_entry_fields(record.data(), fields, -1, &view, &length), FileEntryStatus::NegativeSize);
  EXPECT_EQ(read_file_entry_fields(record.data(), fields, kMaxPartSize + 1, &view, &length),
            FileEntryStatus::SizeTooLarge);
}

}  // namespace
}  // namespace cavalon
