#include "fg/custom_ops/regex_replace/engines/pcre2/ecma_translator.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <utility>


namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// PCRE2's largest repetition count.
constexpr int kMaxCount = 65535;
// RE2's: a larger count is an error to its parser, so for RE2 the
// translation writes it as a sequence of repeats of at most this many.
constexpr int kRe2MaxCount = 1000;

template <typename Predicate>
bool Contains(const EcmaNode& node, const Predicate& predicate) {
  if (predicate(node)) return true;
  for (const EcmaNode& child : node.children) {
    if (Contains(child, predicate)) return true;
  }
  return false;
}

ByteSet AsciiWordCharacters() {
  ByteSet set;
  for (int c = '0'; c <= '9'; ++c) set.Add(c);
  for (int c = 'A'; c <= 'Z'; ++c) set.Add(c);
  for (int c = 'a'; c <= 'z'; ++c) set.Add(c);
  set.Add('_');
  return set;
}

// Whether `locale`'s std::ctype<char>::tolower is ASCII's: 'A'-'Z' to
// 'a'-'z', every other byte to itself.
bool FoldsAsAscii(const std::locale& locale) {
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char ascii = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    if (ctype.tolower(c) != ascii) return false;
  }
  return true;
}

// Joins neighbouring one-character alternatives into one class: among
// neighbours the order of trial cannot matter, as each leaves the same
// position and no group behind. Turns (?:a|b)* into [ab]*, which PCRE2 runs
// without a backtracking frame per character.
void MergeCharacterAlternatives(EcmaNode* node) {
  for (EcmaNode& child : node->children) MergeCharacterAlternatives(&child);
  if (node->kind != Kind::kAlternation) return;
  std::vector<EcmaNode> merged;
  for (EcmaNode& child : node->children) {
    if (child.kind == Kind::kBytes && !merged.empty() &&
        merged.back().kind == Kind::kBytes) {
      merged.back().bytes.AddAll(child.bytes);
    } else {
      merged.push_back(std::move(child));
    }
  }
  if (merged.size() == 1) {
    EcmaNode only = std::move(merged[0]);
    *node = std::move(only);
  } else {
    node->children = std::move(merged);
  }
}

class Emitter {
 public:
  // `line_free`: for texts without '\n' and '\r' (line_free_text).
  Emitter(bool icase, bool word_boundary_ok, bool folding_ok, bool line_free)
      : icase_(icase),
        word_boundary_ok_(word_boundary_ok),
        folding_ok_(folding_ok),
        line_free_(line_free) {}

  bool Emit(const EcmaNode& node, std::string* out) {
    switch (node.kind) {
      case Kind::kEmpty:
        return true;
      case Kind::kBytes:
        EmitBytes(node.bytes, out);
        return true;
      case Kind::kConcat:
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          const EcmaNode& child = node.children[i];
          any_byte_ = line_free_ && i + 1 < node.children.size() &&
                      node.children[i + 1].kind == Kind::kLineEnd &&
                      IsLineRun(child);
          tails_line_ = tails_line_ || any_byte_;
          const bool emitted =
              EmitWrapped(child, child.kind == Kind::kAlternation, out);
          any_byte_ = false;
          if (!emitted) return false;
        }
        return true;
      case Kind::kAlternation:
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          if (i > 0) EmitBar(out);
          if (!Emit(node.children[i], out)) return false;
        }
        return true;
      case Kind::kCapture:
        OpenGroup("(", out);
        if (!Emit(node.children[0], out)) return false;
        CloseGroup(out);
        return true;
      case Kind::kRepeat:
        return EmitRepeat(node, out);
      case Kind::kBackref:
        // PCRE2 folds a backreference's case only inside (?i:), and with
        // its own tables: ASCII-only, as the "C" locale folds.
        if (icase_ && !folding_ok_) {
          return Refuse("case-folded backreference under a non-ASCII folding");
        }
        *out += icase_ ? "(?i:\\g{" : "\\g{";
        *out += std::to_string(node.index);
        *out += icase_ ? "})" : "}";
        return true;
      case Kind::kLineBegin:
        *out += '^';
        return true;
      case Kind::kLineEnd:
        *out += "\\z";  // end of text only, never before a final newline
        return true;
      case Kind::kWordBoundary:
        if (!word_boundary_ok_) {
          return Refuse("word boundary under a non-ASCII word class");
        }
        *out += node.negated ? "\\B" : "\\b";
        return true;
      case Kind::kLookahead:
        return EmitLookahead(node, out);
    }
    return Refuse("unknown node");
  }

  const std::string& why_not() const { return why_not_; }
  // Whether what was emitted leaves PCRE2's start-of-match optimisations
  // safe to use (see Pcre2Pattern::start_optimisation_safe).
  bool start_optimisation_safe() const { return start_optimisation_safe_; }
  // Whether a line-free emitter wrote a \C run before \z, which PCRE2
  // runs through at once rather than byte by byte.
  bool tails_line() const { return tails_line_; }

  // Counts above kRe2MaxCount written as a sequence of repeats for RE2
  // (Pcre2Pattern::re2_text); split_counts() then says whether any was.
  void SplitCountsForRe2() { for_re2_ = true; }
  bool split_counts() const { return split_counts_; }

 private:
  // Groups are tracked as they are written so that a '|' inside one is seen
  // whichever construct of the tree put the group there.
  void OpenGroup(const char* opening, std::string* out) {
    *out += opening;
    ++open_groups_;
  }
  void CloseGroup(std::string* out) {
    *out += ')';
    --open_groups_;
  }
  void EmitBar(std::string* out) {
    *out += '|';
    if (open_groups_ > 0) start_optimisation_safe_ = false;
  }
  void EmitLookaheadOpening(const char* opening, std::string* out) {
    OpenGroup(opening, out);
    start_optimisation_safe_ = false;
  }

  bool Refuse(const char* reason) {
    if (why_not_.empty()) why_not_ = reason;
    return false;
  }

  bool EmitWrapped(const EcmaNode& node, bool wrap, std::string* out) {
    if (wrap) OpenGroup("(?:", out);
    if (!Emit(node, out)) return false;
    if (wrap) CloseGroup(out);
    return true;
  }

  bool EmitRepeat(const EcmaNode& node, std::string* out) {
    const EcmaNode& body = node.children[0];
    if (node.min > kMaxCount || node.max > kMaxCount) {
      return Refuse("repetition count beyond PCRE2's limit");
    }
    if (for_re2_ && (node.min > kRe2MaxCount || node.max > kRe2MaxCount) &&
        CanSplitCount(node)) {
      return EmitSplitRepeat(node, out);
    }
    if (node.max == EcmaNode::kUnbounded && CanMatchEmpty(body)) {
      // libstdc++ stops such a loop after revisiting a position twice,
      // PCRE2 after one empty iteration: the groups they leave differ.
      return Refuse("unbounded repetition of a body that can match empty");
    }
    const bool self_delimited =
        body.kind == Kind::kCapture || body.kind == Kind::kBackref ||
        (body.kind == Kind::kBytes && !body.bytes.Empty());
    if (node.max == 0) {
      // PCRE2 10.42 takes a {0}-repeated group whose branch starts with ^
      // as anchoring the whole pattern; a never-taken optional group keeps
      // the group numbers without that mistake.
      OpenGroup("(?:", out);
      EmitNeverMatches(out);
      if (!EmitWrapped(body, true, out)) return false;
      CloseGroup(out);
      *out += '?';
      return true;
    }
    if (!EmitWrapped(body, !self_delimited, out)) return false;
    if (node.min == 0 && node.max == EcmaNode::kUnbounded) {
      *out += '*';
    } else if (node.min == 1 && node.max == EcmaNode::kUnbounded) {
      *out += '+';
    } else if (node.min == 0 && node.max == 1) {
      *out += '?';
    } else {
      *out += '{';
      *out += std::to_string(node.min);
      if (node.max != node.min) {
        *out += ',';
        if (node.max != EcmaNode::kUnbounded) *out += std::to_string(node.max);
      }
      *out += '}';
    }
    if (!node.greedy) *out += '?';
    if (any_byte_) *out += '+';  // the run before $ (IsLineRun)
    return true;
  }

  // Whether X{n,m} finds what X{n}X{0,m-n} finds, with X{n} written as a
  // sequence of repeats of at most kRe2MaxCount each. X{n,m} is n turns of
  // X and then m-n optional ones, nested: so X{n} as X{a}X{b} with
  // a + b = n walks the same paths in the same order, and so does X{n,} as
  // X{n}X*. An optional part of more than kRe2MaxCount turns is not
  // split (its program would be too large to serve anyway, see
  // re2_rewriter.cc), nor is a body with a group, which would be written
  // once a copy and counted as many times.
  static bool CanSplitCount(const EcmaNode& node) {
    if (Contains(node.children[0],
                 [](const EcmaNode& n) { return n.kind == Kind::kCapture; })) {
      return false;
    }
    return node.max == EcmaNode::kUnbounded ||
           node.max - node.min <= kRe2MaxCount;
  }

  bool EmitSplitRepeat(const EcmaNode& node, std::string* out) {
    std::string item;
    const EcmaNode& body = node.children[0];
    if (!EmitWrapped(body, body.kind != Kind::kBytes, &item)) return false;
    const auto emit = [&](int min, int max) {
      *out += item;
      *out += '{';
      *out += std::to_string(min);
      if (max != min) *out += ',' + std::to_string(max);
      *out += '}';
      if (!node.greedy && max != min) *out += '?';
    };
    for (int left = node.min; left > 0; left -= kRe2MaxCount) {
      const int turns = std::min(left, kRe2MaxCount);
      emit(turns, turns);
    }
    if (node.max == EcmaNode::kUnbounded) {
      *out += item;
      *out += node.greedy ? "*" : "*?";
    } else if (node.max != node.min) {
      emit(0, node.max - node.min);
    }
    split_counts_ = true;
    return true;
  }

  bool EmitLookahead(const EcmaNode& node, std::string* out) {
    const EcmaNode& body = node.children[0];
    // libstdc++ runs a lookahead as a fresh search that starts at the
    // current position and inherits the caller's match flags, so inside it
    // ^ and \b see a different text start, an empty body is refused while
    // retrying after an empty match, and groups are copied back only when
    // they matched.
    if (Contains(body,
                 [](const EcmaNode& n) { return n.kind == Kind::kCapture; })) {
      return Refuse("group inside a lookahead");
    }
    if (Contains(body, [](const EcmaNode& n) {
          return n.kind == Kind::kLineBegin || n.kind == Kind::kWordBoundary;
        })) {
      return Refuse("^, \\b or \\B inside a lookahead");
    }
    if (CanMatchEmpty(body)) return Refuse("lookahead that can match empty");
    EmitLookaheadOpening(node.negated ? "(?!" : "(?=", out);
    if (!Emit(body, out)) return false;
    CloseGroup(out);
    return true;
  }

  // (?!) fails everywhere; it is a lookahead to PCRE2 all the same.
  void EmitNeverMatches(std::string* out) {
    EmitLookaheadOpening("(?!", out);
    CloseGroup(out);
  }

  static void EmitByte(unsigned char byte, std::string* out) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      *out += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x{%02x}", byte);
      *out += escaped;
    }
  }

  static void EmitRanges(const ByteSet& set, std::string* out) {
    unsigned b = 0;
    while (b < 256) {
      if (!set.Contains(b)) {
        ++b;
        continue;
      }
      unsigned end = b;
      while (end + 1 < 256 && set.Contains(end + 1)) ++end;
      EmitByte(b, out);
      if (end >= b + 2) *out += '-';
      if (end >= b + 1) EmitByte(end, out);
      b = end + 1;
    }
  }

  void EmitBytes(const ByteSet& set, std::string* out) {
    if (any_byte_ && LacksOnlyLineTerminators(set)) {
      *out += "\\C";  // one code unit: any byte, as no UTF mode is set
    } else if (set.Empty()) {
      OpenGroup("(?:", out);
      EmitNeverMatches(out);
      CloseGroup(out);
    } else if (set.Full()) {
      *out += "[\\x{00}-\\x{ff}]";
    } else if (set.Count() == 1) {
      EmitByte(set.Single(), out);
    } else if (set.Count() > 128) {
      *out += "[^";
      EmitRanges(set.Complement(), out);
      *out += ']';
    } else {
      *out += '[';
      EmitRanges(set, out);
      *out += ']';
    }
  }

  // Whether every byte but '\n' and '\r' lies in `set` (ECMAScript's '.',
  // [\s\S] and the like).
  static bool LacksOnlyLineTerminators(ByteSet set) {
    set.Add('\n');
    set.Add('\r');
    return set.Full();
  }

  // Whether `node` is a greedy unbounded run of such a set (".*", ".+"),
  // or a group around one: before $ it reads to the end of a text without
  // line terminators, and giving bytes back can only leave $ failing, so
  // it is written possessive. Only there is \C written: where PCRE2's JIT
  // code gives a \C run back byte by byte, it counts each byte against
  // the match limit, where a class's run counts none, so a long row would
  // meet the limit sooner (".*.*=.*").
  static bool IsLineRun(const EcmaNode& node) {
    if (node.kind == Kind::kCapture) return IsLineRun(node.children[0]);
    return node.kind == Kind::kRepeat && node.greedy &&
           node.max == EcmaNode::kUnbounded &&
           node.children[0].kind == Kind::kBytes &&
           LacksOnlyLineTerminators(node.children[0].bytes);
  }

  bool icase_;
  bool word_boundary_ok_;
  bool folding_ok_;  // the locale folds case as PCRE2's tables do
  bool line_free_;
  bool any_byte_ = false;  // the item being written is such a run
  std::string why_not_;
  int open_groups_ = 0;
  bool start_optimisation_safe_ = true;
  bool tails_line_ = false;
  bool for_re2_ = false;
  bool split_counts_ = false;
};

}  // namespace

bool TranslateToPcre2(const PatternFacts& facts, Pcre2Pattern* out,
                      std::string* why_not) {
  // The regex's own locale decides what its classes and case folding mean.
  // Classes reach PCRE2 as explicit byte sets whatever the locale; only \b
  // and case-folded backreferences lean on PCRE2's own tables, which are
  // "C"'s, so those need the locale to agree with "C" there.
  const bool word_boundary_ok =
      facts.word_characters() == AsciiWordCharacters();
  const bool folding_ok = FoldsAsAscii(facts.locale());

  EcmaNode root = facts.root();
  MergeCharacterAlternatives(&root);
  Emitter emitter(facts.icase(), word_boundary_ok, folding_ok,
                  /*line_free=*/false);
  std::string text;
  if (!emitter.Emit(root, &text)) {
    *why_not = emitter.why_not();
    return false;
  }
  // The same constructs again, so the same verdict: only byte sets differ.
  Emitter line_free(facts.icase(), word_boundary_ok, folding_ok,
                    /*line_free=*/true);
  std::string line_free_text;
  line_free.Emit(root, &line_free_text);
  if (line_free.tails_line()) {
    out->line_free_text = std::move(line_free_text);
  }
  // And again for RE2 where some count is above its limit, which is then
  // written otherwise.
  if (Contains(root, [](const EcmaNode& n) {
        return n.kind == Kind::kRepeat &&
               (n.min > kRe2MaxCount || n.max > kRe2MaxCount);
      })) {
    Emitter for_re2(facts.icase(), word_boundary_ok, folding_ok,
                    /*line_free=*/false);
    for_re2.SplitCountsForRe2();
    std::string re2_text;
    for_re2.Emit(root, &re2_text);
    if (for_re2.split_counts()) out->re2_text = std::move(re2_text);
  }
  out->text = std::move(text);
  out->capture_count = facts.parsed().capture_count;
  out->start_optimisation_safe = emitter.start_optimisation_safe();
  // Joining one-character alternatives leaves the start bytes as they were.
  out->start_bytes = facts.start_bytes();
  return true;
}

bool TranslateEcmaToPcre2(std::string_view pattern, bool icase,
                          const std::locale& locale, Pcre2Pattern* out,
                          std::string* why_not) {
  ParsedPattern parsed;
  if (!ParseEcmaPattern(pattern, icase, locale, &parsed, why_not)) {
    return false;
  }
  const PatternFacts facts(parsed, pattern, icase, locale);
  return TranslateToPcre2(facts, out, why_not);
}

}  // namespace regex_replace_internal
}  // namespace fg
