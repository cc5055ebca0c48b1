/*
 * Encodes a Configuration as a plain record by expanding CAVALON_CONFIG_RECORD into one call per
 * value, each going to the method named after the value's encoding. These methods append to one
 * shared ByteWriter, so the order of the calls is the byte order of the record. Values outside a
 * field's limit or beyond what an encoding can hold end the build with a BuildError. When offsets
 * are asked for, mark notes the size written so far as each new field begins.
 */
#include "authoring/record_writer.h"

#include <string>

#include "authoring/build_error.h"
#include "format/config_record.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

// Every value of format/config_record.h in its encoding. ByteWriter refuses
// values by returning false; here every refusal is fatal for the build, with
// the member named.
class RecordWriter {
 public:
  // Both arguments are kept by reference or pointer, so they must outlive the writer.
  RecordWriter(const Configuration& c, RecordOffsets* offsets) : c_(c), offsets_(offsets) {}

  Bytes write() {
#define CAVALON_WRITE_VALUE(field, encoding, form, presence, stub, builder, key, step) \
  mark(field);                                                                        \
  if (present(Presence::presence)) encoding(c_.builder, field, #builder);
    CAVALON_CONFIG_RECORD(CAVALON_WRITE_VALUE)
#undef CAVALON_WRITE_VALUE
    mark(67);
    w_.u32(kConfigEndMarker);
    return w_.take();
  }

 private:
  // Where each field begins: at its first value, also when that value is absent.
  void mark(int field) {
    // Several values can share one field number. Only a change of number stores an offset, so
    // later values of the same field do not overwrite its start.
    if (offsets_ && field != marked_) (*offsets_)[field] = w_.size();
    marked_ = field;
  }

  // Has to give the same answer as the reader's test of the same three members. If the two
  // differed, the reader would take one field's bytes for another's.
  bool present(Presence p) const {
    return is_present(p, c_.productFlags, !c_.backgroundBitmap.empty(), c_.copyrightPos);
  }

  static void check(bool ok, const char* name, const char* why = " is too long for its encoding") {
    if (!ok) throw BuildError(std::string(name) + why);
  }
  static void check_limit(int field, int64_t value, const char* name) {
    if (!limit_error(field, value)) return;
    // Relies on limit_error reporting an error only for fields that have a limit, as the pointer
    // is not tested.
    const FieldLimit& l = *field_limit(field);
    throw BuildError(std::string(name) + ": " + std::to_string(value) + " is outside " + std::to_string(l.min) +
                     " to " + std::to_string(l.max));
  }

  // Encodings.
  void u8(uint8_t v, int field, const char* name) { check_limit(field, v, name); w_.u8(v); }
  void u16(uint16_t v, int field, const char* name) { check_limit(field, v, name); w_.u16(v); }
  void u32(uint32_t v, int field, const char* name) { check_limit(field, v, name); w_.u32(v); }
  void i32(int32_t v, int field, const char* name) { check_limit(field, v, name); w_.i32(v); }
  void u64(uint64_t v, int, const char*) { w_.u64(v); }
  void f64(double v, int, const char*) { w_.f64(v); }
  void counted(const std::u16string& text, int, const char* name) { check(w_.counted(std::u16string_view(text)), name); }
  void counted(const Bytes& bytes, int, const char* name) { check(w_.counted(bytes.data(), bytes.size()), name); }
  // The reader ends such a text at its first zero. A zero inside would cut the text there, and the
  // rest would be taken for the next value.
  void zwide(const std::u16string& text, int, const char* name) { check(w_.zwide(text), name, " holds a zero character"); }
  void znarrow(const std::string& text, int, const char* name) { check(w_.znarrow(text), name, " holds a zero byte"); }
  void blob8(const Bytes& b, int, const char* name) { check(w_.blob8(b.data(), b.size()), name); }
  void blob16(const Bytes& b, int, const char* name) { check(w_.blob16(b.data(), b.size()), name); }
  void blob32(const Bytes& b, int, const char* name) { check(w_.blob32(b.data(), b.size()), name); }
  // Needs no check, since the array type fixes the size.
  void raw20(const std::array<uint8_t, kReservedBlockSize>& b, int, const char*) { w_.raw(b.data(), b.size()); }

  // Low word first: 0x1122334455667788 is written as 0x55667788 and then 0x11223344, which gives
  // the bytes 88 77 66 55 44 33 22 11.
  void flags64(uint64_t v, int, const char*) {
    w_.u32(uint32_t(v));
    w_.u32(uint32_t(v >> 32));
  }
  void stamp(const TimeStamp& t, int, const char*) {
    for (int32_t v : {t.year, t.month, t.day, t.hour, t.minute, t.second}) w_.i32(v);
  }
  void bitmap(const Bytes& b, int, const char* name) {
    // The length is stored as a signed 32-bit number. A larger size would turn negative in the
    // cast, and the reader would then take no data for it. An empty bitmap is just the length 0.
    if (b.size() > 0x7FFFFFFF) throw BuildError(std::string(name) + " is too large");
    w_.i32(int32_t(b.size()));
    w_.raw(b.data(), b.size());
  }
  void pages(const std::vector<Bytes>& texts, int field, const char* name) {
    count(texts.size(), field, name);
    w_.u32(uint32_t(texts.size()));
    for (const Bytes& text : texts) blob32(text, field, name);
  }

  // Judges the size before the callers narrow it to 32 bits; 4294967297 entries would otherwise be
  // written as a count of 1.
  static void count(size_t n, int field, const char* list) {
    if (!limit_error(field, int64_t(n))) return;
    throw BuildError(std::string(list) + ": " + std::to_string(n) + " entries, at most " +
                     std::to_string(field_limit(field)->max) + " are allowed");
  }

// An entry's fields in list order, each named "list.member" in messages.
#define CAVALON_WRITE_ITEM(encoding, form, need, stub, builder, key) encoding(e.builder, 0, item_name(name, #builder));

  // A marked list: the entries, then its end text, which no entry may equal.
  template <class Entry, class WriteEntry>
  void marked_list(const std::vector<Entry>& list, int field, const char* name, const std::string Entry::*first,
                   const char* end, WriteEntry write_entry) {
    count(list.size(), field, name);
    for (const Entry& e : list) {
      // Such an entry would end the list early for the reader, which would then take the entry's
      // other fields for whatever follows the list.
      if (e.*first == end) throw BuildError(std::string(name) + ": an entry equals the end text");
      write_entry(e);
    }
    // Written like an entry's first text, with a terminating zero, because the reader fetches both
    // with the same call. An empty list consists of this text alone.
    znarrow(end, field, name);
  }
  template <class Entry, class WriteEntry>
  void counted_list(const std::vector<Entry>& list, int field, const char* name, WriteEntry write_entry) {
    count(list.size(), field, name);
    w_.u32(uint32_t(list.size()));
    for (const Entry& e : list) write_entry(e);
  }

  // The member given here must come first in the entry's field list: the reader fetches it before
  // the others to compare it with the end text. The same holds for close_apps.
  void deletions(const std::vector<FileDeletion>& list, int field, const char* name) {
    marked_list(list, field, name, &FileDeletion::specification, kDeletionListEnd,
                [&](const FileDeletion& e) { CAVALON_FILE_DELETION_FIELDS(CAVALON_WRITE_ITEM) });
  }
  void close_apps(const std::vector<CloseApplication>& list, int field, const char* name) {
    marked_list(list, field, name, &CloseApplication::classPattern, kCloseApplicationsListEnd,
                [&](const CloseApplication& e) { CAVALON_CLOSE_APPLICATION_FIELDS(CAVALON_WRITE_ITEM) });
  }
  void associations(const std::vector<FileAssociation>& list, int field, const char* name) {
    counted_list(list, field, name, [&](const FileAssociation& e) { CAVALON_FILE_ASSOCIATION_FIELDS(CAVALON_WRITE_ITEM) });
  }
  void shortcuts(const std::vector<ShortcutRequest>& list, int field, const char* name) {
    counted_list(list, field, name, [&](const ShortcutRequest& e) { CAVALON_SHORTCUT_FIELDS(CAVALON_WRITE_ITEM) });
  }
  void uninstall_values(const std::vector<UninstallValue>& list, int field, const char* name) {
    counted_list(list, field, name, [&](const UninstallValue& e) { CAVALON_UNINSTALL_VALUE_FIELDS(CAVALON_WRITE_ITEM) });
  }
#undef CAVALON_WRITE_ITEM

  // The pointer is valid only until the next call, which reuses item_name_. That is enough because
  // the encoding methods use the name at once, for their message.
  const char* item_name(const char* list, const char* member) {
    item_name_ = std::string(list) + "." + member;
    return item_name_.c_str();
  }

  // Fields 63 to 66.
  void text_table(const std::vector<std::u16string>& languages, int, const char* name) {
    if (limit_error(63, int64_t(languages.size()))) throw BuildError("languages: 1 to 200 are needed");
    if (limit_error(64, int64_t(c_.texts.size()))) throw BuildError("texts: 1 to 10000 are needed");
    // The cast loses nothing, as the limit just checked allows at most 200 languages.
    w_.u8(uint8_t(languages.size()));
    // One call writes four fields, so the offsets of 64 to 66 have to be noted here rather than by
    // the field list.
    mark(64);
    w_.u32(uint32_t(c_.texts.size()));
    mark(65);
    for (const std::u16string& language : languages) zwide(language, 65, name);
    mark(66);
    for (const auto& text : c_.texts) {
      // The record stores no count per text, and the reader expects one translation for each
      // language. A text with more or fewer would shift everything after it.
      if (text.size() != languages.size()) throw BuildError("texts: every text needs one entry per language");
      for (const std::u16string& translation : text) zwide(translation, 66, "texts");
    }
  }

  const Configuration& c_;
  RecordOffsets* offsets_;
  ByteWriter w_;
  // 0 is not a field number, so the very first field counts as a change and gets its offset.
  int marked_ = 0;
  std::string item_name_;
};

}  // namespace

Bytes write_record(const Configuration& c, RecordOffsets* offsets) { return RecordWriter(c, offsets).write(); }

}  // namespace cavalon::authoring
