/*
 * Decodes a configuration record by expanding the field list CAVALON_CONFIG_RECORD into one call
 * per value, each going to the reader method named after the value's encoding. The methods share
 * one ByteReader, so each must consume exactly the bytes that were written for its value, in the
 * same order. A broken limit, a wrong checksum or a wrong end marker throws Stop, which
 * read_record turns into an error code and its meaning. The caller's Configuration is filled in
 * place, so what was decoded before the stop is kept.
 */
#include "authoring/record_reader.h"

#include <algorithm>

#include "format/checksum.h"
#include "format/config_record.h"
#include "format/corrupt_codes.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

// Joins byte pairs with the low byte first, whatever the host's byte order or the data's
// alignment: {0x41, 0x00} gives u'A'. An odd last byte is dropped by the halving.
std::u16string wide(const ByteView& v) {
  std::u16string out(v.length / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(v.data[2 * i] | (v.data[2 * i + 1] << 8));
  return out;
}
std::string narrow(const ByteView& v) { return std::string(reinterpret_cast<const char*>(v.data), v.length); }
Bytes bytes(const ByteView& v) { return Bytes(v.data, v.data + v.length); }

// Leaves the whole chain of reads from any depth, also from inside a list callback. read_record
// catches just this type, so other exceptions still reach its caller.
struct Stop {
  int code;
};

// The values of format/config_record.h as the installer reads them, stored
// values without the installer's defaults: a failed read yields an empty
// value, as in the installer, and only the limits and the end marker stop.
class FieldReader {
 public:
  FieldReader(const Bytes& record, std::optional<uint32_t> expectedCheck, Configuration& c)
      : record_(record), expected_check_(expectedCheck), r_(record.data(), record.size()), c_(c) {}

  void read() {
#define CAVALON_READ_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  if (present(Presence::presence)) {                                                  \
    encoding(c_.builder, field);                                                      \
    after(StubStep::step);                                                            \
  }
    CAVALON_CONFIG_RECORD(CAVALON_READ_VALUE)
#undef CAVALON_READ_VALUE
    uint32_t marker = 0;
    // A record cut short by one byte ends here too: the marker cannot be read whole, does not
    // match, and the result is the end marker's code, 32.
    u32(marker, 67);
    if (marker != kConfigEndMarker) throw Stop{CorruptCode::kEndMarkerWrong};
  }

 private:
  bool present(Presence p) const {
    return is_present(p, c_.productFlags, !c_.backgroundBitmap.empty(), c_.copyrightPos);
  }

  // Of the installer's steps only the checksum matters here: the values are shown as stored.
  void after(StubStep step) {
    // The sum covers the whole record, not just the part read so far. A limit broken in an earlier
    // field is therefore reported first, and one in a later field only if the checksum matches.
    if (step == StubStep::check_block && expected_check_ &&
        payloadChecksum(record_.data(), int32_t(record_.size())) != *expected_check_)
      throw Stop{CorruptCode::kConfigurationChecksumMismatch};
  }

  // Taking int64_t keeps the sign and size of every 32-bit value: the bytes FF FF FF FF read as
  // i32 are judged as -1, not as 4294967295.
  static void limit(int field, int64_t value) {
    if (int error = limit_error(field, value)) throw Stop{error};
  }

  template <class T, class Read>
  void number(T& v, int field, Read read) {
    // Cleared first because the result of the read is ignored. The limit then judges the empty
    // value like a stored one.
    v = T();
    (void)(r_.*read)(&v);
    limit(field, int64_t(v));
  }
  void u8(uint8_t& v, int field) { number(v, field, &ByteReader::u8); }
  void u16(uint16_t& v, int field) { number(v, field, &ByteReader::u16); }
  void u32(uint32_t& v, int field) { number(v, field, &ByteReader::u32); }
  void i32(int32_t& v, int field) { number(v, field, &ByteReader::i32); }
  void u64(uint64_t& v, int) { v = 0; (void)r_.u64(&v); }
  void f64(double& v, int) { v = 0; (void)r_.f64(&v); }
  void counted(std::u16string& v, int) { ByteView b; (void)r_.counted(&b); v = wide(b); }
  void counted(Bytes& v, int) { ByteView b; (void)r_.counted(&b); v = bytes(b); }
  void zwide(std::u16string& v, int) { ByteView b; (void)r_.zwide(&b); v = wide(b); }
  void znarrow(std::string& v, int) { ByteView b; (void)r_.znarrow(&b); v = narrow(b); }
  void blob8(Bytes& v, int) { ByteView b; (void)r_.blob8(&b); v = bytes(b); }
  void blob16(Bytes& v, int) { ByteView b; (void)r_.blob16(&b); v = bytes(b); }
  void blob32(Bytes& v, int) { ByteView b; (void)r_.blob32(&b); v = bytes(b); }
  void raw20(std::array<uint8_t, kReservedBlockSize>& v, int) {
    ByteView b;
    // The copy fits because exactly as many bytes are asked for as the array holds. After a failed
    // read v keeps what it had.
    if (r_.raw(kReservedBlockSize, &b)) std::copy(b.data, b.data + b.length, v.begin());
  }

  void flags64(uint64_t& v, int) {
    uint32_t low = 0, high = 0;
    (void)r_.u32(&low);
    (void)r_.u32(&high);
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    v = low | (uint64_t(high) << 32);
  }
  void stamp(TimeStamp& t, int) {
    for (int32_t* v : {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second}) i32(*v, 0);
  }
  void bitmap(Bytes& v, int) {
    int32_t length = 0;
    i32(length, 0);
    ByteView b;
    // A zero or negative length consumes no data. Without the test, -1 would turn into a request
    // for 4294967295 bytes.
    if (length > 0 && r_.raw(uint32_t(length), &b)) v = bytes(b);
  }
  void pages(std::vector<Bytes>& texts, int field) {
    uint32_t n = 0;
    u32(n, field);
    for (uint32_t i = 0; i < n; ++i) blob32(texts.emplace_back(), 0);
  }

// Both item macros expect the surrounding lambda to name its entry e; the second also needs a
// local called first.
#define CAVALON_READ_ITEM(encoding, form, need, stub, builder, key) encoding(e.builder, 0);
// Skips the key member, which marked_list has already consumed; reading it again would shift
// everything after it. Addresses are compared as void pointers because the members have different
// types.
#define CAVALON_READ_ITEM_AFTER_FIRST(encoding, form, need, stub, builder, key) \
  if (static_cast<const void*>(&e.builder) != &(e.*first)) encoding(e.builder, 0);

  // A marked list: entries until its end text, counted against its limit.
  template <class Entry, class ReadRest>
  void marked_list(std::vector<Entry>& list, int field, std::string Entry::*first, const char* end, ReadRest rest) {
    // The end text is tested before the limit, so 1000 entries and their end text pass, while
    // another text in that place is judged as entry 1001 and stops. This also ends the loop on a
    // truncated record, where failed reads keep giving empty texts that never match.
    for (;;) {
      std::string text;
      znarrow(text, 0);
      if (text == end) return;
      limit(field, int64_t(list.size()) + 1);
      Entry e;
      e.*first = std::move(text);
      rest(e);
      list.push_back(std::move(e));
    }
  }
  template <class Entry, class ReadEntry>
  void counted_list(std::vector<Entry>& list, int field, ReadEntry read_entry) {
    uint32_t n = 0;
    u32(n, field);
    for (uint32_t i = 0; i < n; ++i) read_entry(list.emplace_back());
  }

  void deletions(std::vector<FileDeletion>& list, int field) {
    std::string FileDeletion::*first = &FileDeletion::specification;
    marked_list(list, field, first, kDeletionListEnd,
                [&](FileDeletion& e) { CAVALON_FILE_DELETION_FIELDS(CAVALON_READ_ITEM_AFTER_FIRST) });
  }
  void close_apps(std::vector<CloseApplication>& list, int field) {
    std::string CloseApplication::*first = &CloseApplication::classPattern;
    marked_list(list, field, first, kCloseApplicationsListEnd,
                [&](CloseApplication& e) { CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_READ_ITEM_AFTER_FIRST) });
  }
  void associations(std::vector<FileAssociation>& list, int field) {
    counted_list(list, field, [&](FileAssociation& e) { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_READ_ITEM) });
  }
  void shortcuts(std::vector<ShortcutRequest>& list, int field) {
    counted_list(list, field, [&](ShortcutRequest& e) { CAVALON_SHORTCUT_FIELDS(CAVALON_READ_ITEM) });
  }
  void uninstall_values(std::vector<UninstallValue>& list, int field) {
    counted_list(list, field, [&](UninstallValue& e) { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_READ_ITEM) });
  }
#undef CAVALON_READ_ITEM
#undef CAVALON_READ_ITEM_AFTER_FIRST

  // Fields 63 to 66.
  void text_table(std::vector<std::u16string>& languages, int) {
    uint8_t language_count = 0;
    u8(language_count, 63);
    uint32_t text_count = 0;
    u32(text_count, 64);
    for (uint8_t i = 0; i < language_count; ++i) zwide(languages.emplace_back(), 65);
    // The inner size comes from the language count, as the record stores none per text. All
    // translations of one text lie together, so texts[t][n] is text t in language n.
    c_.texts.assign(text_count, std::vector<std::u16string>(language_count));
    for (auto& text : c_.texts)
      for (auto& translation : text) zwide(translation, 66);
  }

  // Kept by reference, and r_ reads the same bytes, so the record must outlive the reader.
  const Bytes& record_;
  std::optional<uint32_t> expected_check_;
  ByteReader r_;
  Configuration& c_;
};

}  // namespace

RecordReadResult read_record(const Bytes& record, std::optional<uint32_t> expectedCheck) {
  RecordReadResult result;
  try {
    FieldReader(record, expectedCheck, result.config).read();
  } catch (const Stop& stop) {
    result.errorCode = stop.code;
    result.error = corrupt_code_meaning(stop.code);
  }
  return result;
}

}  // namespace cavalon::authoring
