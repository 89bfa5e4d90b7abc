// ParseRow reads rows of plain texts itself and hands every other line to
// the JSON library; both ways must give the same inputs and the same errors.
#include "tools/fg_run/json_row.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace fg_run {
namespace {

struct Parsed {
  bool ok;
  std::string error;
  std::vector<FeatureValue> inputs;
};

Parsed Fast(const std::string& line) {
  Parsed p;
  p.ok = ParseRow(line, p.inputs, &p.error);
  return p;
}

Parsed Reference(const std::string& line) {
  Parsed p;
  p.ok = ParseJsonRow(line, p.inputs, &p.error);
  return p;
}

void ExpectSame(const std::string& line) {
  SCOPED_TRACE("line: " + line);
  const Parsed fast = Fast(line), reference = Reference(line);
  ASSERT_EQ(fast.ok, reference.ok);
  if (!fast.ok) {
    EXPECT_EQ(fast.error, reference.error);
    return;
  }
  ASSERT_EQ(fast.inputs.size(), reference.inputs.size());
  for (size_t i = 0; i < fast.inputs.size(); ++i) {
    ASSERT_EQ(fast.inputs[i].index(), reference.inputs[i].index()) << i;
    using Text = std::optional<std::string>;
    if (const Text* text = std::get_if<Text>(&fast.inputs[i])) {
      EXPECT_EQ(*text, std::get<Text>(reference.inputs[i])) << i;
    }
  }
}

TEST(JsonRowTest, PlainRowsAreReadDirectly) {
  Parsed p = Fast(" [ \"a b\" ,null,\"\", \"x\x7f\" ] ");
  ASSERT_TRUE(p.ok) << p.error;
  using Text = std::optional<std::string>;
  ASSERT_EQ(p.inputs.size(), 4u);
  EXPECT_EQ(std::get<Text>(p.inputs[0]), Text("a b"));
  EXPECT_EQ(std::get<Text>(p.inputs[1]), std::nullopt);
  EXPECT_EQ(std::get<Text>(p.inputs[2]), Text(""));
  EXPECT_EQ(std::get<Text>(p.inputs[3]), Text("x\x7f"));
}

TEST(JsonRowTest, SameAsTheJsonLibraryOnEdgeLines) {
  for (const std::string line : {
           "", " ", "[]", " [ ] ", "[null]", "[\"a\"]", "[\"a\",]", "[,]",
           "[\"a\" \"b\"]", "[\"a\"", "[\"a", "[nul]", "[nullx]", "[null,",
           "[\"a\"] x", "[\"a\"]]", "[\"\\n\"]", "[\"\\u00e9\"]",
           "[\"caf\xc3\xa9\"]", "[\"\xff\"]", "[\"tab\there\"]", "[1]",
           "[\"a\",1]", "[[\"a\"]]", "[{\"k\":\"v\"}]", "[true]", "\"a\"",
           "{}", "[\"a\"]\r", "\t[\"a\"]\n", "[ null , \"b\" ]", "[\"]\"]",
           "[\"\\\"\"]", "[\"a\",null]x",
       }) {
    ExpectSame(line);
  }
}

// Texts are bytes: raw bytes that are not UTF-8 and the \udcXX escapes
// fg_run writes for them read back as those bytes, in values and keys, and
// nothing else changes.
TEST(JsonRowTest, BytesThatAreNotUtf8ReadBackAsBytes) {
  using Text = std::optional<std::string>;
  using StrMap = absl::flat_hash_map<std::string, std::string>;
  struct BytesCase {
    std::string line;
    std::vector<std::string> texts;  // the inputs, each a text
  };
  const std::vector<BytesCase> cases = {
      {"[\"caf\xe9\"]", {"caf\xe9"}},
      {R"(["caf\udce9"])", {"caf\xe9"}},
      {R"(["caf\uDCE9"])", {"caf\xe9"}},
      {R"(["\udcc3\udca9"])", {"\xc3\xa9"}},  // together valid UTF-8
      {R"(["\ud83d\ude00\udc80"])", {"\xf0\x9f\x98\x80\x80"}},
      {"[\"\xc3\xa9\xff\\n\\\"\\u0041\"]", {"\xc3\xa9\xff\n\"A"}},
      {"[\"\xff\",\"plain\",\"\\udc80\"]", {"\xff", "plain", "\x80"}},
      {R"(["\\udc80"])", {"\\udc80"}},  // an escaped backslash, no escape
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.line);
    for (const Parsed& p : {Fast(c.line), Reference(c.line)}) {
      ASSERT_TRUE(p.ok) << p.error;
      ASSERT_EQ(p.inputs.size(), c.texts.size());
      for (size_t i = 0; i < c.texts.size(); ++i) {
        EXPECT_EQ(std::get<Text>(p.inputs[i]), Text(c.texts[i])) << i;
      }
    }
  }
  // In keys and nested values too, positions of later errors unchanged.
  Parsed map = Reference("[{\"k\xe9\":\"\\udcff\"}]");
  ASSERT_TRUE(map.ok) << map.error;
  EXPECT_EQ(std::get<StrMap>(map.inputs[0]), (StrMap{{"k\xe9", "\xff"}}));
  EXPECT_EQ(Reference("[\"\xe9\", x]").error.substr(0, 22),
            "invalid JSON at byte 7");
}

// Lines stitched from row pieces, mostly plain, now and then not.
TEST(JsonRowTest, SameAsTheJsonLibraryOnGeneratedLines) {
  static const char* kPieces[] = {
      "[", "]", ",", " ", "\"", "\"text\"", "\"a b\"", "null", "\"\"",
      "\"\\\\\"", "\"\xc3\xa9\"", "1", "\"\t\"", "nul", "[\"x\"]", "\"\x7f\"",
  };
  std::mt19937 random(20241212);
  for (int n = 0; n < 20000; ++n) {
    std::string line = "[";
    const int pieces = static_cast<int>(random() % 8);
    for (int i = 0; i < pieces; ++i) {
      // Mostly well-formed: a text or null and a comma between.
      if (random() % 4 != 0) {
        if (i > 0) line += ",";
        line += random() % 3 == 0 ? "null" : "\"v" + std::to_string(i) + "\"";
      } else {
        line += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
      }
    }
    if (random() % 8 != 0) line += "]";
    ExpectSame(line);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace fg_run
