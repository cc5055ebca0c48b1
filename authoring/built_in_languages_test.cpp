#include "authoring/built_in_languages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "authoring/catalog.h"
#include "authoring/text_encoding.h"
#include "format/text_ids.h"

namespace cavalon::authoring {
namespace {

// The languages that installers are expected to find built in, by the name
// that `languages = [...]` uses, with the name the language page shows.
const std::pair<const char*, const char*> kExpected[] = {
    {"English", "English"},
    {"German", "Deutsch"},
    {"French", "Fran\u00e7ais"},
    {"Spanish", "Espa\u00f1ol"},
    {"Italian", "Italiano"},
    {"Dutch", "Nederlands"},
    {"Portuguese (Brazil)", "Portugu\u00eas (Brasil)"},
    {"Polish", "Polski"},
    {"Russian", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    {"Japanese", "\u65e5\u672c\u8a9e"},
    {"Chinese (Simplified)", "\u4e2d\u6587(\u7b80\u4f53)"},
    {"Korean", "\ud55c\uad6d\uc5b4"},
    {"Turkish", "T\u00fcrk\u00e7e"},
};

// The shape of a text that must survive translation: its printf
// conversions and line breaks, in order ("%s", "\n", "%c", ...), and its
// placeholders with their counts.
std::vector<std::string> skeleton(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') out.push_back("\\n");
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t k = i + 1;
    while (k < text.size() && std::string_view("-+ #0123456789.lh").find(text[k]) != std::string_view::npos) ++k;
    out.push_back(std::string(text.substr(i, k + 1 - i)));
    i = k;
  }
  return out;
}
std::multiset<std::string> placeholders(std::string_view text) {
  std::multiset<std::string> out;
  for (const char* p : {"<product>", "<description>", "<os>", "<file>"})
    for (size_t at = text.find(p); at != std::string_view::npos; at = text.find(p, at + 1)) out.insert(p);
  return out;
}

// Roughly how wide a text is drawn, in average Latin characters: an East
// Asian wide character counts two, "&" none (it underlines the next
// character), a placeholder as a twelve-character name.
int width_of(std::string_view text) {
  std::string plain(text);
  for (const char* p : {"<product>", "<description>", "<os>", "<file>"})
    for (size_t at; (at = plain.find(p)) != std::string::npos;) plain.replace(at, std::string_view(p).size(), "Product Name");
  int width = 0;
  const std::u16string wide_text = utf8_to_utf16(plain).value_or(u"");
  for (char16_t c : wide_text) {
    if (c == u'&') continue;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    width += wide ? 2 : 1;
  }
  return width;
}

// What the pages leave for a text, in average characters: buttons are 78
// dialog units wide (Browse 66), four units to a character, less the frame
// and the picture that button images add; the summary's check boxes run
// 177 units less the box; the language, licence and read-me texts have
// three lines of 175 units; the progress text two lines of the small
// progress page.
int width_limit(int number) {
  switch (number) {
    case TextId::kBrowseButton: return 14;
    case TextId::kNextButton: case TextId::kCancelButton: case TextId::kInstallButton:
    case TextId::kLicenseAcceptButton: case TextId::kLicenseCancelButton: case TextId::kUninstallButton:
    case TextId::kYesButton: case TextId::kNoButton: case TextId::kOkButton: case TextId::kRetryButton:
      return 16;
    case TextId::kSummaryOpen1: case TextId::kSummaryOpen2: case TextId::kSummaryRun: case TextId::kSummaryViewLog:
      return 38;
    case TextId::kSpaceRequiredLabel: case TextId::kSpaceFreeLabel: return 30;
    case TextId::kLanguageText: case TextId::kLicenseText: case TextId::kReadmeText: return 115;
    case TextId::kProgressText: case TextId::kUninstallProgressText: return 90;
    default: return 0;  // no control of a fixed size
  }
}

int accelerators(std::string_view text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (i + 1 < text.size() && text[i + 1] == '&') {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

TEST(BuiltInLanguages, EveryFileIsReadWithoutProblems) {
  EXPECT_EQ(built_in_language_problems(), std::vector<std::string>{});
}

TEST(BuiltInLanguages, TheListedLanguagesAreBuiltInUnderTheirNames) {
  std::vector<std::pair<std::string, std::string>> expected, found;
  for (const auto& [name, own] : kExpected) expected.emplace_back(name, own);
  for (const BuiltInLanguage& l : built_in_languages()) found.emplace_back(l.name, l.ownName);
  std::sort(expected.begin() + 1, expected.end());
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, expected);
  ASSERT_NE(find_built_in_language("German"), nullptr);
  EXPECT_EQ(find_built_in_language("German")->ownName, "Deutsch");
  EXPECT_EQ(find_built_in_language("german"), nullptr);
  EXPECT_EQ(find_built_in_language("Deutsch"), nullptr);  // the shown name is not the name that picks
}

// Every text of every language against its English original.
TEST(BuiltInLanguages, EveryTranslationKeepsTheShapeOfItsEnglishText) {
  for (const BuiltInLanguage& language : built_in_languages()) {
    if (language.name == "English") continue;
    for (const TextName& t : text_names()) {
      SCOPED_TRACE(language.name + " " + std::string(t.key));
      const auto found = language.texts.find(t.number);
      if (t.english.empty()) {
        EXPECT_EQ(found, language.texts.end()) << "the project's own text";
        continue;
      }
      ASSERT_NE(found, language.texts.end());
      const std::string& text = found->second;
      ASSERT_TRUE(utf8_to_utf16(text)) << "not UTF-8";
      EXPECT_FALSE(text.empty());
      // The installer formats it with the English text's arguments.
      EXPECT_EQ(skeleton(text), skeleton(t.english));
      if (!t.arguments.empty()) EXPECT_EQ(check_format(text, t.arguments), std::nullopt);
      EXPECT_EQ(placeholders(text), placeholders(t.english));
      const int keys = accelerators(t.english);
      EXPECT_EQ(accelerators(text), keys);
      if (keys == 1) {
        const size_t at = text.find('&');
        ASSERT_LT(at + 1, text.size());
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(text[at + 1])) || (text[at + 1] & 0x80))
            << "\"&\" marks the key letter";
      }
      if (const int limit = width_limit(t.number)) EXPECT_LE(width_of(text), limit) << text;
      // A text ends where Uninstall.DAT's reader trims and a line that
      // starts with "~" or "[" would begin the next entry there.
      EXPECT_NE(text.back(), ' ');
      for (size_t at = 0; at != std::string::npos; at = text.find('\n', at), at = at == std::string::npos ? at : at + 1)
        if (at < text.size()) EXPECT_TRUE(text[at] != '~' && text[at] != '[') << text;
      if (t.number == TextId::kUninstallerShortcutName || t.number == TextId::kLogShortcutName) {
        std::string name = text;
        for (size_t at; (at = name.find("<product>")) != std::string::npos;) name.erase(at, 9);
        EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos) << "a shortcut's file name";
      }
    }
  }
}

// docs/project-file.md lists every built-in language with both its names.
TEST(BuiltInLanguages, DocumentationListsEveryLanguage) {
  std::ifstream in(std::string(CAVALON_SOURCE_DIR) + "/docs/project-file.md");
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(doc.empty());
  for (const BuiltInLanguage& l : built_in_languages())
    EXPECT_NE(doc.find("\n| `" + l.name + "` | " + l.ownName + " |"), std::string::npos) << l.name;
}

// The checks above are only as good as their helpers.
TEST(BuiltInLanguages, ShapeHelpersSeeWhatTheyCheck) {
  EXPECT_EQ(skeleton("A %s\nB: %c 100%% %d"), (std::vector<std::string>{"%s", "\\n", "%c", "%d"}));
  EXPECT_NE(skeleton("%s then %d"), skeleton("%d then %s"));
  EXPECT_EQ(placeholders("<product> and <product> <file>").count("<product>"), 2u);
  EXPECT_EQ(width_of("&OK"), 2);
  EXPECT_EQ(width_of("\u6b21\u3078(&N) >"), 9);
  EXPECT_EQ(width_of("<product>"), 12);
  EXPECT_EQ(accelerators("Tom && &Jerry"), 1);
}

}  // namespace
}  // namespace cavalon::authoring
