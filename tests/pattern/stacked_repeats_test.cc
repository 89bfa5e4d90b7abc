// Stacked quantifiers on one fixed-width item fold into the quantifier they
// amount to; every other stack stays as written. The operator's results on
// folded patterns are checked against std::regex_replace in
// tests/engines/limit_regressions_test.cc.
#include "fg/custom_ops/regex_replace/pattern/stacked_repeats.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// The tree's shape, enough to tell two trees apart here.
std::string Describe(const EcmaNode& node) {
  std::string out = std::to_string(static_cast<int>(node.kind));
  if (node.kind == EcmaNode::Kind::kRepeat) {
    out += "{" + std::to_string(node.min) + "," + std::to_string(node.max) +
           (node.greedy ? "" : "?") + (node.braced ? "b" : "") + "}";
  }
  if (node.kind == EcmaNode::Kind::kBytes) {
    out += "[" + std::to_string(node.bytes.Count()) + "]";
  }
  out += "(";
  for (const EcmaNode& child : node.children) out += Describe(child) + " ";
  return out + ")";
}

// The tree of `pattern`, folded or as parsed.
std::string Tree(const std::string& pattern, bool fold) {
  ParsedPattern parsed;
  std::string why_not;
  EXPECT_TRUE(ParseEcmaPattern(pattern, false, std::locale::classic(),
                               &parsed, &why_not))
      << pattern << ": " << why_not;
  if (fold) FoldStackedRepeats(&parsed.root);
  return Describe(parsed.root);
}

std::string FoldedTree(const std::string& pattern) { return Tree(pattern, true); }
std::string ParsedTree(const std::string& pattern) { return Tree(pattern, false); }

TEST(FoldStackedRepeatsTest, FoldsGreedyStacksOnFixedWidthItems) {
  const struct {
    const char* stacked;
    const char* folded;
  } kCases[] = {
      {"a**", "a*"},           {"a*+", "a*"},
      {"a+*", "a*"},           {"a++", "a+"},
      {"a?*", "a*"},           {"a?+", "a*"},
      {"(?:a?)?", "a?"},       {"[0-9]+++", "[0-9]+"},
      {"(?:ab)**", "(?:ab)*"}, {"x(?:a**)y", "xa*y"},
      {"(?:a**)*", "a*"},      {"(b)a**|c*+", "(b)a*|c*"},
      {"(?=a**)", "(?=a*)"},   {"^[\\x19^09-]************+", "^[\\x19^09-]*"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FoldedTree(c.stacked), ParsedTree(c.folded)) << c.stacked;
  }
}

TEST(FoldStackedRepeatsTest, LeavesEveryOtherStackAsWritten) {
  for (const char* pattern : {
           "(?:(?:a**)b)*",  // inside another repeat
           "(?:x|a**)+",     // likewise, through an alternation
           "(a*)*",          // the item captures
           "a{0,}*",         // braced
           "a*?*", "a**?",   // lazy
           "(?:a|b)**",      // the item's width varies
           "(?:a*b)**", "a*", "a+?",
       }) {
    EXPECT_EQ(FoldedTree(pattern), ParsedTree(pattern)) << pattern;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
