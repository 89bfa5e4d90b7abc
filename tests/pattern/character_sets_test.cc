// The byte sets the parser gives one-character items are the bytes
// std::regex itself matches with them, under every locale the tests run
// under and with and without icase: std::regex_match of each single byte
// is the judge.
#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/character_sets.h"
#include "tests/support/installed_locale.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// The locales whose classes, case folding and collation differ from "C"'s
// in the bytes above 0x7F (and, for Turkish, in i and I).
const char* const kLocales[] = {"C",
                                testing_support::kLatin1,
                                "tr_TR.ISO-8859-9",
                                "ru_RU.KOI8-R",
                                "el_GR.ISO-8859-7",
                                "en_US.UTF-8"};

// Items of one character: literals, '.', the quoted classes, and bracket
// expressions with every kind of term, plain and negated.
const char* const kItems[] = {
    "a",           "Z",          "i",           "I",           "\xe4",
    "\xc4",        "\xfd",       "\xdd",        "\xd7",        "\xf7",
    "5",           "_",          ".",           "\\d",         "\\D",
    "\\s",         "\\S",        "\\w",         "\\W",         "[a-z]",
    "[A-Z]",       "[^a-z]",     "[\xc0-\xff]", "[\x80-\xbf]", "[a-z\xe4]",
    "[[:alpha:]]", "[[:upper:]]", "[[:lower:]]", "[^[:alpha:]]", "[[:w:]]",
    "[[:space:]]", "[[:punct:]]", "[[:digit:][:blank:]]",     "[\\w-]",
    "[^\\W]",      "[\\D\\s]",   "[^\\S\\d]",   "[[=a=]]",     "[[=e=]x]",
    "[[.hyphen.]]", "[[.a.]-c]", "[\\x41-\\x5a]", "[]",          "[^]",
    "\\cJ",        "\\x0d",      "[.\\n]",      "[\\0-\\x1f]",
};

// The set of the one item `pattern` is, or nullopt.
std::optional<ByteSet> ItemBytes(const std::string& pattern, bool icase,
                                 const std::locale& locale) {
  ParsedPattern parsed;
  std::string why_not;
  if (!ParseEcmaPattern(pattern, icase, locale, &parsed, &why_not)) {
    return std::nullopt;
  }
  const EcmaNode* node = &parsed.root;
  while (node->kind == EcmaNode::Kind::kConcat && node->children.size() == 1) {
    node = &node->children[0];
  }
  if (node->kind != EcmaNode::Kind::kBytes) return std::nullopt;
  return node->bytes;
}

TEST(CharacterSetsTest, EachItemMatchesTheBytesStdRegexMatches) {
  for (const char* name : kLocales) {
    const std::optional<std::locale> locale =
        testing_support::InstalledLocale(name);
    if (!locale) continue;  // a machine without it
    for (const bool icase : {false, true}) {
      for (const char* item : kItems) {
        const std::string pattern = item;
        std::regex regex;
        regex.imbue(*locale);
        try {
          regex.assign(pattern, icase ? std::regex::ECMAScript |
                                            std::regex::icase
                                      : std::regex::ECMAScript);
        } catch (const std::regex_error&) {
          EXPECT_FALSE(ItemBytes(pattern, icase, *locale))
              << pattern << " under " << name;
          continue;
        }
        const std::optional<ByteSet> bytes = ItemBytes(pattern, icase, *locale);
        ASSERT_TRUE(bytes) << pattern << " under " << name;
        for (unsigned b = 0; b < 256; ++b) {
          const std::string text(1, static_cast<char>(b));
          EXPECT_EQ(bytes->Contains(static_cast<unsigned char>(b)),
                    std::regex_match(text, regex))
              << "/" << pattern << "/" << (icase ? "i" : "") << " under "
              << name << " on byte " << b;
        }
      }
    }
  }
}

// \b and \B test regex_traits::isctype(c, lookup_classname("w")) byte by
// byte; the set computed once must agree with it.
TEST(CharacterSetsTest, WordCharactersAreTheTraitsOwn) {
  for (const char* name : kLocales) {
    const std::optional<std::locale> locale =
        testing_support::InstalledLocale(name);
    if (!locale) continue;
    std::regex_traits<char> traits;
    traits.imbue(*locale);
    const char w = 'w';
    const auto mask = traits.lookup_classname(&w, &w + 1);
    for (const bool icase : {false, true}) {
      const ByteSet word = CharacterSets(traits, icase).WordCharacters();
      for (unsigned b = 0; b < 256; ++b) {
        EXPECT_EQ(word.Contains(static_cast<unsigned char>(b)),
                  traits.isctype(static_cast<char>(b), mask))
            << name << " byte " << b;
      }
    }
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
