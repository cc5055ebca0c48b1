/*
 * Turns uninstall records into CR LF text and back. Writing starts with the journal's item lines,
 * and format_uninstall_data appends one headed section after another; write_uninstall_data gathers
 * these from the journal and the texts and stores the bytes. For reading, parse_uninstall_data
 * cuts the text at each CR LF and hands the lines to a Reader, which remembers the current section
 * and the message text still open. Reader::finish must follow the last line, because an open text
 * and the collected registry script reach the result only there.
 */
#include "installer/uninstall/uninstall_data.h"

#include <windows.h>

#include "core/path_text.h"
#include "core/paths.h"
#include "core/whole_file.h"
#include "installer/uninstall/csv_line.h"

namespace cavalon {
namespace {

// CloseApplication::passMask: the entry belongs to the uninstallation pass.
constexpr uint8_t kCloseInUninstallationPass = 0x2;

// Items has no header of its own: it is the state before the first header, and no line leads back
// to it.
enum class Section { Items, Strings, AutoClose, Associations, Firewall, Inf, Msi, Registry2, ConditionalDelete };

struct SectionHeader {
  const char* text;
  int32_t length;
  Section section;
};

// Each length must equal the character count of its text without the closing zero, since both
// header searches compare by it: "[MSI]" is 5.
constexpr SectionHeader kHeaders[] = {
    {"[Strings]", 9, Section::Strings},         {"[Associations]", 14, Section::Associations},
    {"[AutoClose]", 11, Section::AutoClose},    {"[Firewall]", 10, Section::Firewall},
    {"[INF]", 5, Section::Inf},                 {"[Registry2]", 11, Section::Registry2},
    {"[MSI]", 5, Section::Msi},                 {"[ConditionalDelete]", 19, Section::ConditionalDelete},
};

// Reader::association steps over this separator with a fixed 3, so a longer or shorter one needs a
// change there too.
constexpr const char* kAssociationSeparator = "~!~";

// Both texts must have at least `length` bytes; the callers compare lengths before they call.
bool same_text_nocase(const char* a, const char* b, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (to_lower_char(a[i]) != to_lower_char(b[i])) return false;
  return true;
}

// The whole line has to be the header, so "[MSI] x" is no header here and stays content of the
// current section.
const SectionHeader* header_of_line(const char* line, int32_t length) {
  for (const SectionHeader& header : kHeaders)
    if (length == header.length && same_text_nocase(line, header.text, length)) return &header;
  return nullptr;
}

// A text of the string table ends before a line that begins with any header
// but its own.
bool begins_with_other_header(const char* line, int32_t length) {
  // A prefix is enough here, unlike in header_of_line. Reader::line has already taken the lines
  // that are exactly a header, so this finds those with something after it, such as "[INF] x".
  for (const SectionHeader& header : kHeaders)
    if (header.section != Section::Strings && length >= header.length &&
        same_text_nocase(line, header.text, header.length))
      return true;
  return false;
}

// Accepts digits only, so a sign, a blank or an empty text fails; leading zeros pass. `value` is
// written only on success.
bool parse_decimal(const String& text, uint32_t max, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char c = text.bytes()[i];
    if (!is_digit(c)) return false;
    // `number` is at most `max` before this step, so ten times it plus 9 fits 64 bits and cannot
    // wrap. With max 255, "256" goes 2, 25, 256 and is refused at the last digit.
    number = number * 10 + uint32_t(c - '0');
    if (number > max) return false;
  }
  value = uint32_t(number);
  return true;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Half of a surrogate pair has no UTF-8 form: it is written as "?".
void append_utf8(String& out, const String& wide) {
  if (wide.empty()) return;
  String text = wide;
  wchar_t* c = text.wide_data();
  const int32_t n = text.wide_length();
  for (int32_t i = 0; i < n; ++i) {
    // A whole pair is stepped over by the extra ++i, so its low half is not judged alone. D83D
    // DE00 stays as it is, while D83D 0041 becomes "?A"; a high half at the very end fails i + 1 <
    // n and becomes "?" too.
    if (is_high_surrogate(c[i]) && i + 1 < n && is_low_surrogate(c[i + 1]))
      ++i;
    else if (is_high_surrogate(c[i]) || is_low_surrogate(c[i]))
      c[i] = L'?';
  }
  String utf8;
  (void)from_utf16(text.wide(), n, utf8, CP_UTF8);
  out.append(utf8.bytes(), utf8.length());
}

String from_utf8(const char* bytes, int32_t length) {
  String wide;
  if (length > 0) (void)to_utf16(bytes, length, wide, CP_UTF8);
  return wide;
}

void append_line(String& out, const String& line) { out.append(line.bytes(), line.length()).append("\r\n", 2); }

// The text before ends with its own CR LF, so the two line breaks here read back as empty lines.
// The reader drops them in the line sections, trims them off a message text, and keeps them among
// the item lines.
void append_section_header(String& out, const char* header) { out.append("\r\n\r\n", 4).append(header).append("\r\n", 2); }

// Each entry must be free of CR LF, or it would read back as two lines.
void append_lines_section(String& out, const char* header, const Vector<String>& lines) {
  if (lines.empty()) return;
  append_section_header(out, header);
  for (int32_t i = 0; i < lines.count(); ++i) append_line(out, lines.at(i));
}

// This section is written even when the others are left out for want of lines, with one "~id"
// entry for each listed id.
void append_strings(String& out, const UninstallSections& sections) {
  out.append("\r\n\r\n[Strings]\r\n");
  for (const int32_t id : kUninstallMessageIds) {
    out.append_format("~%d\r\n", int(id));
    append_utf8(out, sections.messages.get(id));
    out.append("\r\n", 2);
  }
  // The title uses the same form as the messages; Reader::end_text tells it apart by its id alone.
  out.append_format("~%d\r\n", int(kWindowTitleId));
  append_utf8(out, sections.windowTitle);
  out.append("\r\n", 2);
}

void append_auto_close(String& out, const Vector<CloseApplication>& entries) {
  if (entries.empty()) return;
  append_section_header(out, "[AutoClose]");
  // passMask is not written: the reader derives it again from the action.
  for (int32_t i = 0; i < entries.count(); ++i) {
    const CloseApplication& entry = entries.at(i);
    const String fields[] = {entry.windowClass, entry.windowTitle, entry.displayName,
                             String::format("%u", unsigned(entry.action))};
    append_csv_line(out, fields, 4);
  }
}

void append_associations(String& out, const Vector<FileAssociation>& associations) {
  if (associations.empty()) return;
  append_section_header(out, "[Associations]");
  for (int32_t i = 0; i < associations.count(); ++i) {
    const FileAssociation& a = associations.at(i);
    // The icon is held as UTF-16 and needs converting, while the other three fields go out as the
    // bytes they are. It comes last and ends the line, so a separator inside it does no harm on
    // reading.
    const String icon = wide_to_path_text(a.icon.wide(), a.icon.wide_length());
    out.append(a.extension.bytes(), a.extension.length()).append(kAssociationSeparator);
    out.append(a.fileTypeName.bytes(), a.fileTypeName.length()).append(kAssociationSeparator);
    out.append(a.verb.bytes(), a.verb.length()).append(kAssociationSeparator);
    append_line(out, icon);
  }
}

void append_registry_script(String& out, const String& script) {
  if (script.empty()) return;
  append_section_header(out, "[Registry2]");
  // The script goes in as one block with its own line breaks; Reader::line later takes it apart
  // line by line, trimming each line and dropping empty ones.
  append_utf8(out, script);
  // A script without a final line break would read back with one.
  if (!out.ends_with("\r\n")) out.append("\r\n", 2);
}

void append_conditional_deletes(String& out, const Vector<FileDeletion>& deletions) {
  // The lines are collected apart from `out` first, because only the flag test below shows whether
  // there is one to write, and a header without lines must not appear.
  String lines;
  for (int32_t i = 0; i < deletions.count(); ++i) {
    const FileDeletion& d = deletions.at(i);
    if (!(d.flags & kDeleteAtUninstallation)) continue;
    const String fields[] = {d.specification, String::format("%u", unsigned(d.conditionKind)), d.conditionValue,
                             String::format("%u", unsigned(d.flags))};
    append_csv_line(lines, fields, 4);
  }
  if (lines.empty()) return;
  append_section_header(out, "[ConditionalDelete]");
  out.append(lines.bytes(), lines.length());
}

// ----------------------------------------------------------------- reading

class Reader {
 public:
  // Keeps a reference, so `data` must outlive the reader.
  explicit Reader(UninstallData& data) : data_(data) {}

  // Both forms of the line are needed: headers and records are read from the trimmed one, message
  // texts from the raw one so that their indentation survives.
  void line(const char* raw, int32_t raw_length) {
    String trimmed(raw, raw_length);
    trimmed.trim();
    if (const SectionHeader* header = header_of_line(trimmed.bytes(), trimmed.length())) {
      // The header also ends the message text before it. When no text is open this does nothing.
      end_text();
      section_ = header->section;
      return;
    }
    UninstallSections& s = data_.sections;
    switch (section_) {
      case Section::Items:
        data_.itemLines.append(std::move(trimmed));
        break;
      case Section::Strings:
        string_line(raw, raw_length, trimmed);
        break;
      case Section::Associations:
        association(trimmed);
        break;
      case Section::AutoClose:
        auto_close(trimmed);
        break;
      case Section::Firewall:
        if (!trimmed.empty()) s.firewallLines.append(std::move(trimmed));
        break;
      case Section::Inf:
        if (!trimmed.empty()) s.infLines.append(std::move(trimmed));
        break;
      case Section::Msi:
        if (!trimmed.empty()) s.msiLines.append(std::move(trimmed));
        break;
      case Section::Registry2:
        // Kept as UTF-8 bytes until finish, which converts the whole script at once.
        if (!trimmed.empty()) append_line(registry_script_, trimmed);
        break;
      case Section::ConditionalDelete:
        conditional_delete(trimmed);
        break;
    }
  }

  // The last message text may have no "~" line or header after it to close it, so it is closed
  // here. Without this call that text and the registry script would be lost.
  void finish() {
    end_text();
    data_.sections.registryScript = from_utf8(registry_script_.bytes(), registry_script_.length());
  }

 private:
  void string_line(const char* raw, int32_t raw_length, const String& trimmed) {
    // Only a "~" in the first column starts an entry; one after blanks belongs to the text. The
    // line therefore has at least one character once trimmed, and the length minus 1 below cannot
    // be negative.
    if (raw_length > 0 && raw[0] == '~') {
      end_text();
      uint32_t id = 0;
      String number(trimmed.bytes() + 1, trimmed.length() - 1);
      // A refused number such as "~0" or "~1001" leaves text_id_ at 0, so the lines under it are
      // skipped until the next "~" line instead of joining the text before.
      if (parse_decimal(number, uint32_t(kLastUninstallMessageId), id) && id >= 1) text_id_ = int32_t(id);
      return;
    }
    // The section stays [Strings], but with no text open the following lines are skipped until a
    // "~" line or a real header comes.
    if (begins_with_other_header(raw, raw_length)) {
      end_text();
      return;
    }
    if (text_id_ == 0) return;
    text_.append(raw, raw_length).append("\r\n", 2);
  }

  void end_text() {
    if (text_id_ == 0) return;
    // Removes the CR LF that string_line put after the last line, and the empty lines before the
    // next header. Blanks that a message really ended with are lost as well.
    text_.trim_right();
    String wide = from_utf8(text_.bytes(), text_.length());
    if (text_id_ == kWindowTitleId)
      data_.sections.windowTitle = std::move(wide);
    else
      data_.sections.messages.set(text_id_, wide);
    // Back to 0 so that a second call, from finish for example, does not store the entry again.
    text_id_ = 0;
    text_.clear();
  }

  void association(const String& line) {
    FileAssociation a;
    String* fields[] = {&a.extension, &a.fileTypeName, &a.verb};
    int32_t start = 0;
    // For ".abc~!~App.File~!~open~!~C:\a.ico" the separators are found at 4, 15 and 22, so the
    // fields start at 0, 7 and 18 and the icon at 25. When a separator is missing, the field takes
    // the rest of the line and the later ones stay empty.
    for (String* field : fields) {
      const int32_t end = line.find_text(kAssociationSeparator, start);
      if (end < 0) {
        *field = String(line.bytes() + start, line.length() - start);
        start = line.length();
      } else {
        *field = String(line.bytes() + start, end - start);
        start = end + 3;
      }
      field->trim();
    }
    String icon(line.bytes() + start, line.length() - start);
    icon.trim();
    // The icon may be empty; the other three fields may not. A line with fewer than two separators
    // has no verb and is dropped here.
    if (a.extension.empty() || a.fileTypeName.empty() || a.verb.empty()) return;
    a.icon = path::to_wide(icon);
    data_.sections.associations.append(std::move(a));
  }

  void auto_close(const String& line) {
    split_csv_line(line.bytes(), line.length(), fields_);
    uint32_t action = 0;
    // The fields are checked before they are moved out, so a bad line adds nothing.
    if (fields_.count() != 4 || !parse_decimal(fields_.at(3), 0xFFFFFFFFu, action)) return;
    CloseApplication entry;
    entry.windowClass = std::move(fields_.at(0));
    entry.windowTitle = std::move(fields_.at(1));
    entry.displayName = std::move(fields_.at(2));
    entry.action = action;
    entry.passMask = action == 2 ? 2 : 1;
    data_.sections.closeApplications.append(std::move(entry));
  }

  void conditional_delete(const String& line) {
    split_csv_line(line.bytes(), line.length(), fields_);
    uint32_t kind = 0;
    uint32_t flags = 0;
    // The limit of 255 keeps the casts to uint8_t below exact: "256" drops the line instead of
    // turning into 0.
    if (fields_.count() != 4 || !parse_decimal(fields_.at(1), 255, kind) || !parse_decimal(fields_.at(3), 255, flags))
      return;
    FileDeletion deletion;
    deletion.specification = std::move(fields_.at(0));
    deletion.conditionKind = uint8_t(kind);
    deletion.conditionValue = std::move(fields_.at(2));
    deletion.flags = uint8_t(flags);
    data_.sections.fileDeletions.append(std::move(deletion));
  }

  UninstallData& data_;
  Section section_ = Section::Items;
  int32_t text_id_ = 0;  // the [Strings] entry being read, 0 for none
  String text_;          // its UTF-8 lines so far
  String registry_script_;
  // Work space shared by auto_close and conditional_delete; its fields are moved from after a good
  // line, so nothing in it holds from one line to the next.
  Vector<String> fields_;
};

}  // namespace

// The item lines must come first, as they have no header. The reader would accept the sections in
// another order, since it switches at each header.
String format_uninstall_data(const String& items, const UninstallSections& sections) {
  String out = items;
  append_strings(out, sections);
  append_auto_close(out, sections.closeApplications);
  append_associations(out, sections.associations);
  append_lines_section(out, "[Firewall]", sections.firewallLines);
  append_lines_section(out, "[INF]", sections.infLines);
  append_lines_section(out, "[MSI]", sections.msiLines);
  append_registry_script(out, sections.registryScript);
  append_conditional_deletes(out, sections.fileDeletions);
  return out;
}

void parse_uninstall_data(const char* text, int32_t length, UninstallData& data) {
  // Emptied first, so that records from an earlier use do not mix with the new ones.
  data = UninstallData();
  Reader reader(data);
  int32_t start = 0;
  // Only CR followed by LF ends a line; either one alone stays in it. In "a\r\nb" the pair at 1
  // gives the line "a" and moves start to 3, and "b" is never handed on. The second ++i steps over
  // the LF.
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (text[i] != '\r' || text[i + 1] != '\n') continue;
    reader.line(text + start, i - start);
    start = i + 2;
    ++i;
  }
  // The writer ends every line with CR LF, so text after the last one is a
  // cut line: read as an item or a record it would name something else (a
  // key path cut short is a parent key, deleted with its whole tree).
  reader.finish();
}

FileError read_uninstall_data(const wchar_t* path, UninstallData& data) {
  String text;
  const FileError error = read_file(path, text);
  if (error != FileError::Success) {
    data = UninstallData();
    return error;
  }
  parse_uninstall_data(text.bytes(), text.length(), data);
  return FileError::Success;
}

FileError read_uninstall_data(const char* path, UninstallData& data) {
  // The converted path is a temporary that lives until the call returns, so its pointer stays
  // valid throughout.
  return read_uninstall_data(path_text_to_wide(path).wide(), data);
}

String uninstall_data_path(const wchar_t* uninstall_folder) { return path::join(uninstall_folder, L"Uninstall.DAT"); }

UninstallTexts installation_uninstall_texts(const InstallationSettings& settings, const String& program_title) {
  UninstallTexts texts;
  // The texts are taken over at installation, so the uninstaller finds them in the file.
  for (const int32_t id : kUninstallMessageIds) texts.messages.set(id, configText(id));
  texts.windowTitle = program_title;
  // The installation pass has done its closing; the uninstaller gets the
  // entries meant for its own pass.
  for (const CloseApplication& entry : settings.closeApplications)
    if (entry.passMask & kCloseInUninstallationPass) texts.closeApplications.append(entry);
  return texts;
}

void record_configuration_undo(const InstallationSettings& settings, UninstallJournal& journal) {
  // There is no filter here: deletions without kDeleteAtUninstallation are dropped only when
  // append_conditional_deletes writes the section.
  for (const FileDeletion& deletion : settings.fileDeletions) journal.record(JournalRecord::conditional_deletion(deletion));
}

// The journal's item lines are not part of the result; uninstall_data_bytes passes them on
// separately.
UninstallSections uninstall_sections_of(const UninstallJournal& journal, const UninstallTexts& texts) {
  UninstallSections sections;
  sections.messages = texts.messages;
  sections.windowTitle = texts.windowTitle;
  sections.closeApplications = texts.closeApplications;
  sections.associations = journal.associations();
  sections.firewallLines = journal.firewall_lines();
  sections.infLines = journal.inf_lines();
  sections.msiLines = journal.msi_lines();
  sections.registryScript = journal.registry_script();
  sections.fileDeletions = journal.conditional_deletions();
  return sections;
}

// Gives exactly the bytes that write_uninstall_data stores, without touching the disk.
String uninstall_data_bytes(const UninstallJournal& journal, const UninstallTexts& texts) {
  return format_uninstall_data(journal.item_lines(), uninstall_sections_of(journal, texts));
}

bool write_uninstall_data(const wchar_t* uninstall_folder, const UninstallJournal& journal,
                          const UninstallTexts& texts) {
  const String bytes = uninstall_data_bytes(journal, texts);
  // Every file error becomes false, so the caller does not learn which one it was.
  return write_file(uninstall_data_path(uninstall_folder).wide(), bytes) == FileError::Success;
}

}  // namespace cavalon
