#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_program.h"

#include <algorithm>
#include <locale>
#include <map>

#include "fg/custom_ops/regex_replace/engines/backtrack/live_states.h"
#include "fg/custom_ops/regex_replace/engines/common/limits.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// Deeper trees are refused rather than risk the builder's recursion on a
// small thread stack. Group nesting is already bounded by the parser; only
// long runs of stacked quantifiers ("a****...") come near this.
constexpr int kMaxBuildDepth = 3000;

// Builds continuation first: Emit(node, next) returns the entry state of
// `node` whose exits lead to `next`. An item that matches the empty text
// without a state of its own (kEmpty) returns `next` itself, which is
// where libstdc++'s dummy states lead once it has eliminated them.
class Builder {
 public:
  explicit Builder(BacktrackProgram* program) : program_(*program) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  std::uint32_t New(BacktrackOp op, std::uint32_t next) {
    if (program_.states.size() >= kMaxBacktrackStates) {
      if (error_.empty()) error_ = "more than 100000 automaton states";
      return 0;
    }
    BacktrackState state;
    state.op = op;
    state.next = next;
    program_.states.push_back(state);
    return static_cast<std::uint32_t>(program_.states.size() - 1);
  }

  std::uint32_t NewRepeat(bool greedy, std::uint32_t next) {
    const std::uint32_t id = New(BacktrackOp::kRepeat, next);
    if (failed()) return 0;
    program_.states[id].negated = !greedy;
    program_.states[id].arg = program_.repeat_count++;
    return id;
  }

  // One kMatch state for the union of the byte sets of `nodes`.
  std::uint32_t EmitMatch(const std::vector<const EcmaNode*>& nodes,
                          std::uint32_t next) {
    const std::uint32_t id = New(BacktrackOp::kMatch, next);
    if (failed()) return 0;
    ByteSet bytes;
    for (const EcmaNode* node : nodes) bytes.AddAll(node->bytes);
    program_.states[id].arg = static_cast<std::uint32_t>(program_.sets.size());
    program_.sets.emplace_back(bytes);
    return id;
  }

  std::uint32_t Emit(const EcmaNode& node, std::uint32_t next, int depth) {
    if (failed()) return 0;
    if (depth > kMaxBuildDepth) {
      error_ = "pattern nests too deeply";
      return 0;
    }
    switch (node.kind) {
      case Kind::kEmpty:
        return next;
      case Kind::kBytes:
        return EmitMatch({&node}, next);
      case Kind::kConcat:
        for (auto it = node.children.rbegin(); it != node.children.rend();
             ++it) {
          next = Emit(*it, next, depth + 1);
        }
        return next;
      case Kind::kAlternation: {
        // Branches that are each one character, such as a|b, go to one
        // state of their union: the branches after the one that matched
        // would go on from the same state at the same position with the
        // same groups and counters, and find what it found. A repeat of
        // them then counts its turns (see BacktrackState::counted).
        bool single_bytes = true;
        std::vector<const EcmaNode*> branches;
        for (const EcmaNode& child : node.children) {
          single_bytes = single_bytes && child.kind == Kind::kBytes;
          branches.push_back(&child);
        }
        if (single_bytes) return EmitMatch(branches, next);
        // libstdc++ nests a|b|c as ((a|b)|c) and tries an alternative's
        // left side first; a chain a|(b|c) tries the branches in the same
        // order and alternative states carry no other state.
        std::uint32_t rest =
            Emit(node.children.back(), next, depth + 1);
        for (std::size_t i = node.children.size() - 1; i-- > 0;) {
          const std::uint32_t branch = Emit(node.children[i], next, depth + 1);
          const std::uint32_t id = New(BacktrackOp::kAlternative, rest);
          if (failed()) return 0;
          program_.states[id].alt = branch;
          rest = id;
        }
        return rest;
      }
      case Kind::kCapture: {
        if (lookahead_nesting_ > 0) NoteLookaheadGroup(node.index);
        const std::uint32_t end = New(BacktrackOp::kSubexprEnd, next);
        if (failed()) return 0;
        program_.states[end].arg = node.index;
        const std::uint32_t body = Emit(node.children[0], end, depth + 1);
        const std::uint32_t begin = New(BacktrackOp::kSubexprBegin, body);
        if (failed()) return 0;
        program_.states[begin].arg = node.index;
        return begin;
      }
      case Kind::kRepeat:
        return EmitRepeat(node, next, depth);
      case Kind::kBackref: {
        const std::uint32_t id = New(BacktrackOp::kBackref, next);
        program_.has_backreference = true;
        if (failed()) return 0;
        program_.states[id].arg = node.index;
        return id;
      }
      case Kind::kLineBegin:
        return New(BacktrackOp::kLineBegin, next);
      case Kind::kLineEnd:
        return New(BacktrackOp::kLineEnd, next);
      case Kind::kWordBoundary: {
        const std::uint32_t id = New(BacktrackOp::kWordBoundary, next);
        if (failed()) return 0;
        program_.states[id].negated = node.negated;
        return id;
      }
      case Kind::kLookahead: {
        // The body ends in an accept state of its own: the executor runs
        // it as a separate search from the current position.
        const std::uint32_t accept = New(BacktrackOp::kAccept, 0);
        ++lookahead_nesting_;
        if (lookahead_nesting_ > program_.lookahead_depth) {
          program_.lookahead_depth = lookahead_nesting_;
        }
        const unsigned groups_before = lookahead_groups_;
        const std::uint32_t body = Emit(node.children[0], accept, depth + 1);
        --lookahead_nesting_;
        const std::uint32_t id = New(BacktrackOp::kLookahead, next);
        if (failed()) return 0;
        if (lookahead_nesting_ == 0 && lookahead_groups_ != groups_before) {
          capturing_lookaheads_.push_back(id);
          // A negative one fails where its body matched, groups and all.
          if (node.negated) nested_lookahead_groups_ = true;
        }
        program_.states[id].alt = body;
        program_.states[id].negated = node.negated;
        return id;
      }
    }
    return next;
  }

  // Whether a path that fails can pass a lookahead that captured: where
  // every lookahead holding a group is positive, outermost (not nested in
  // another), and followed by nothing but the ends of groups before the
  // pattern's accept, and that accept cannot refuse an empty match (the
  // pattern cannot match empty), every path through such a lookahead whose
  // body matched accepts.
  bool FailedPathsMayHoldLookaheadGroups(std::uint32_t accept,
                                         bool may_match_empty) const {
    if (lookahead_groups_ == 0) return false;
    if (nested_lookahead_groups_ || may_match_empty) return true;
    for (std::uint32_t id : capturing_lookaheads_) {
      std::uint32_t s = program_.states[id].next;
      while (program_.states[s].op == BacktrackOp::kSubexprEnd) {
        s = program_.states[s].next;
      }
      if (s != accept) return true;
    }
    return false;
  }

 private:
  // The shapes of _Compiler::_M_quantifier:
  //   x*     R(alt: x -> R, next)
  //   x+     x -> R(alt: that same x, next)  (not x{1,}: see below)
  //   x?     R(alt: x -> next, next)
  //   x{m,}  m copies of x, then a fresh copy of x*
  //   x{m,n} m copies of x, then n-m nested optional copies
  //          R1(alt: x -> R2(alt: x -> ... -> next, next), next)
  std::uint32_t EmitRepeat(const EcmaNode& node, std::uint32_t next,
                           int depth) {
    const EcmaNode& body = node.children[0];
    const bool greedy = node.greedy;
    if (node.max == EcmaNode::kUnbounded) {
      const std::uint32_t loop = NewRepeat(greedy, next);
      if (failed()) return 0;
      const std::uint32_t turn = Emit(body, loop, depth + 1);
      if (failed()) return 0;
      program_.states[loop].alt = turn;
      if (node.min == 1 && !node.braced) return turn;
      std::uint32_t entry = loop;
      for (int i = 0; i < node.min && !failed(); ++i) {
        entry = Emit(body, entry, depth + 1);
      }
      return entry;
    }
    std::uint32_t entry = next;
    for (int i = node.max - node.min; i > 0 && !failed(); --i) {
      const std::uint32_t optional = Emit(body, entry, depth + 1);
      const std::uint32_t repeat = NewRepeat(greedy, next);
      if (failed()) return 0;
      program_.states[repeat].alt = optional;
      entry = repeat;
    }
    for (int i = 0; i < node.min && !failed(); ++i) {
      entry = Emit(body, entry, depth + 1);
    }
    return entry;
  }

  BacktrackProgram& program_;
  std::string error_;
  std::uint32_t lookahead_nesting_ = 0;
  // Groups captured inside lookaheads so far, and the outermost lookaheads
  // that hold one; whether one is negative or nested in another.
  unsigned lookahead_groups_ = 0;
  std::vector<std::uint32_t> capturing_lookaheads_;
  bool nested_lookahead_groups_ = false;

  void NoteLookaheadGroup(unsigned index) {
    ++lookahead_groups_;
    if (lookahead_nesting_ > 1) nested_lookahead_groups_ = true;
    if (program_.first_lookahead_group == 0 ||
        index < program_.first_lookahead_group) {
      program_.first_lookahead_group = index;
    }
  }

};

// The states a step that consumes nothing leads to from `id`, within one
// run: a lookahead's body runs with counters of its own, so only its exit
// is followed; a counted repeat's turn consumes a byte.
int EmptySteps(const BacktrackState& state, std::uint32_t out[2]) {
  switch (state.op) {
    case BacktrackOp::kMatch:
    case BacktrackOp::kAccept:
      return 0;
    case BacktrackOp::kAlternative:
      out[0] = state.alt;
      out[1] = state.next;
      return 2;
    case BacktrackOp::kRepeat:
      if (state.counted) break;
      out[0] = state.alt;
      out[1] = state.next;
      return 2;
    default:
      break;
  }
  out[0] = state.next;
  return 1;
}

// The strongly connected components of the graph of steps that consume
// nothing (Tarjan's algorithm, without recursion): two states lie on a
// cycle of such steps exactly when they share a component.
std::vector<std::uint32_t> EmptyStepComponents(
    const std::vector<BacktrackState>& states) {
  constexpr std::uint32_t kUnseen = 0xFFFFFFFF;
  const std::size_t n = states.size();
  std::vector<std::uint32_t> order(n, kUnseen), low(n, 0),
      component(n, kUnseen);
  std::vector<std::uint32_t> stack;
  std::vector<bool> on_stack(n, false);
  struct Visit {
    std::uint32_t state;
    int edge;
  };
  std::vector<Visit> visits;
  std::uint32_t next_order = 0;
  std::uint32_t components = 0;
  auto enter = [&](std::uint32_t v) {
    order[v] = low[v] = next_order++;
    stack.push_back(v);
    on_stack[v] = true;
    visits.push_back(Visit{v, 0});
  };
  for (std::uint32_t root = 0; root < n; ++root) {
    if (order[root] != kUnseen) continue;
    enter(root);
    while (!visits.empty()) {
      Visit& visit = visits.back();
      std::uint32_t out[2];
      const int edges = EmptySteps(states[visit.state], out);
      if (visit.edge < edges) {
        const std::uint32_t w = out[visit.edge++];
        if (order[w] == kUnseen) {
          enter(w);
        } else if (on_stack[w]) {
          low[visit.state] = std::min(low[visit.state], order[w]);
        }
        continue;
      }
      const std::uint32_t v = visit.state;
      visits.pop_back();
      if (!visits.empty()) {
        low[visits.back().state] = std::min(low[visits.back().state], low[v]);
      }
      if (low[v] == order[v]) {
        std::uint32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component[w] = components;
        } while (w != v);
        ++components;
      }
    }
  }
  return component;
}

// Whether, from `starts`, steps that consume nothing reach ^, \b, \B or an
// accept state.
bool SeesFlags(const std::vector<BacktrackState>& states,
               std::vector<std::uint32_t> starts) {
  std::vector<bool> seen(states.size(), false);
  std::vector<std::uint32_t> pending;
  for (const std::uint32_t start : starts) {
    pending.push_back(start);
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (seen[id]) continue;
      seen[id] = true;
      switch (states[id].op) {
        case BacktrackOp::kLineBegin:
        case BacktrackOp::kWordBoundary:
        case BacktrackOp::kAccept:
          return true;
        default:
          break;
      }
      std::uint32_t out[2];
      const int steps = EmptySteps(states[id], out);
      for (int i = 0; i < steps; ++i) pending.push_back(out[i]);
    }
  }
  return false;
}

// Numbers the branching states and finds their failure keys (see
// BacktrackProgram::FailureKey). A repeat's counter at a position is set
// when the repeat is entered there once more and holds only on the paths
// from its "once more" that have consumed nothing; it is read only where
// the repeat is reached again at that position. So it can matter to a
// state only if the repeat's "once more" leads back to the repeat without
// consuming and the state lies on such a cycle with it: the repeat, its
// "once more" and the state share a component.
void FindFailureKeys(BacktrackProgram* program) {
  const std::vector<BacktrackState>& states = program->states;
  const std::vector<std::uint32_t> component = EmptyStepComponents(states);
  std::vector<std::vector<std::uint32_t>> slots_of(states.size());
  for (const BacktrackState& state : states) {
    if (state.op == BacktrackOp::kRepeat && !state.counted) {
      const auto self =
          static_cast<std::uint32_t>(&state - states.data());
      if (component[self] == component[state.alt]) {
        slots_of[component[self]].push_back(state.arg);
      }
    }
  }
  // Each component's slots, listed once for all its states.
  std::vector<std::uint32_t> listed_begin(states.size(), 0);
  std::vector<bool> listed(states.size(), false);
  program->branch_index.assign(states.size(),
                               BacktrackProgram::kNotBranching);
  for (std::size_t i = 0; i < states.size(); ++i) {
    const BacktrackState& state = states[i];
    const bool branching =
        state.op == BacktrackOp::kAlternative ||
        state.op == BacktrackOp::kLookahead ||
        (state.op == BacktrackOp::kRepeat && !state.counted);
    if (!branching) continue;
    program->branch_index[i] = program->branch_count++;
    BacktrackProgram::FailureKey key;
    // A lookahead's body runs with fresh counters: the outer ones cannot
    // change whether it fails.
    const std::uint32_t c = component[i];
    if (state.op != BacktrackOp::kLookahead && !slots_of[c].empty()) {
      if (!listed[c]) {
        listed[c] = true;
        listed_begin[c] =
            static_cast<std::uint32_t>(program->failure_key_slots.size());
        program->failure_key_slots.insert(program->failure_key_slots.end(),
                                          slots_of[c].begin(),
                                          slots_of[c].end());
      }
      key.slots_begin = listed_begin[c];
      key.slots_end =
          key.slots_begin + static_cast<std::uint32_t>(slots_of[c].size());
    }
    const std::uint32_t slots = key.slots_end - key.slots_begin;
    if (slots <= 2) {
      key.first_row = program->failure_rows;
      program->failure_rows += slots == 0 ? 1 : slots == 1 ? 3 : 9;
    } else {
      key.keyed_row = program->failure_rows++;
    }
    program->failure_keys.push_back(key);
  }
}

// The most exits a state lists, and the most states the search for them
// visits: the list is read at every visit of the state once counters are
// live, so it must stay short.
constexpr std::size_t kMaxExits = 16;
constexpr std::size_t kMaxExitSearch = 512;

// In an exit list as FindExits builds it: an accept reached only through
// a $ (BacktrackProgram::kAcceptAtEndExit).
constexpr std::uint32_t kBehindEnd = 0x80000000;

// The exits of `from` (see BacktrackProgram::exits_of), or false when
// there are more than kMaxExits or the search grows past kMaxExitSearch.
// Past a $ the search goes on for the accept alone: the walk gets there
// only at the text's end, where nothing else can consume.
bool FindExits(const std::vector<BacktrackState>& states, std::uint32_t from,
               std::vector<std::uint32_t>* exits) {
  exits->clear();
  // States as id | kBehindEnd once the path to them passed a $.
  std::vector<std::uint32_t> seen;
  std::vector<std::uint32_t> pending{from};
  while (!pending.empty()) {
    const std::uint32_t entry = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), entry) != seen.end()) continue;
    if (seen.size() == kMaxExitSearch) return false;
    seen.push_back(entry);
    const std::uint32_t behind_end = entry & kBehindEnd;
    const BacktrackState& state = states[entry & ~kBehindEnd];
    switch (state.op) {
      case BacktrackOp::kMatch:
        if (!behind_end) exits->push_back(entry);
        continue;
      case BacktrackOp::kAccept:
        exits->push_back(entry);
        continue;
      case BacktrackOp::kBackref:
        return false;  // consumes what the groups say: no fixed exit
      case BacktrackOp::kRepeat:
        // A counted repeat's first turn consumes; leaving it at once does
        // not.
        if (state.counted && !behind_end) exits->push_back(entry);
        break;
      default:
        break;
    }
    if (exits->size() > kMaxExits) return false;
    const std::uint32_t mark =
        behind_end | (state.op == BacktrackOp::kLineEnd ? kBehindEnd : 0);
    std::uint32_t out[2];
    const int steps = EmptySteps(state, out);
    for (int i = 0; i < steps; ++i) pending.push_back(out[i] | mark);
  }
  return true;
}

// Lists the exits of every branching state whose key holds counters, and
// gives each listed kMatch and counted repeat a bitmap row of its own.
void FindExitLists(BacktrackProgram* program) {
  const std::vector<BacktrackState>& states = program->states;
  program->exits_of.assign(program->branch_count,
                           BacktrackProgram::ExitList());
  program->exit_row.assign(states.size(), BacktrackProgram::kNoRows);
  std::vector<std::uint32_t> exits;
  // The states of one cycle of repeats mostly share their exits: they
  // share one list, which a search can then find failed once for all.
  std::map<std::vector<std::uint32_t>, BacktrackProgram::ExitList> listed;
  for (std::uint32_t id = 0; id < states.size(); ++id) {
    const std::uint32_t branch = program->branch_index[id];
    if (branch == BacktrackProgram::kNotBranching) continue;
    const BacktrackProgram::FailureKey& key = program->failure_keys[branch];
    if (key.slots_begin == key.slots_end) continue;
    if (!FindExits(states, id, &exits)) continue;
    std::sort(exits.begin(), exits.end());
    BacktrackProgram::ExitList& list = program->exits_of[branch];
    const auto found = listed.find(exits);
    if (found != listed.end()) {
      list = found->second;
      continue;
    }
    list.begin = static_cast<std::uint32_t>(program->exit_states.size());
    for (const std::uint32_t listed_exit : exits) {
      const std::uint32_t exit = listed_exit & ~kBehindEnd;
      const BacktrackState& state = states[exit];
      BacktrackProgram::Exit entry;
      entry.state = exit;
      if (listed_exit & kBehindEnd) {
        entry.set = BacktrackProgram::kAcceptAtEndExit;
      } else if (state.op != BacktrackOp::kAccept) {
        if (program->exit_row[exit] == BacktrackProgram::kNoRows) {
          program->exit_row[exit] = program->failure_rows++;
        }
        // A counted repeat's first turn is its body's kMatch.
        entry.set = state.op == BacktrackOp::kMatch ? state.arg
                                                     : states[state.alt].arg;
        entry.row = program->exit_row[exit];
      }
      program->exit_states.push_back(entry);
    }
    list.end = static_cast<std::uint32_t>(program->exit_states.size());
    listed.emplace(exits, list);
  }
}

// tolower of every byte under `locale`'s std::ctype<char>, which
// case-insensitive backreferences compare through.
std::array<unsigned char, 256> LowerCaseTable(const std::locale& locale) {
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(ctype.tolower(static_cast<char>(b)));
  }
  return table;
}

}  // namespace

bool BuildBacktrackProgram(const PatternFacts& facts, BacktrackProgram* program,
                           std::string* why_not,
                           std::size_t highest_group_read) {
  const ParsedPattern& parsed = facts.parsed();
  BacktrackProgram built;
  built.group_count = parsed.capture_count + 1;
  built.icase = facts.icase();
  built.lower = LowerCaseTable(facts.locale());
  built.word = ByteTable(facts.word_characters());
  Builder builder(&built);
  // subexpr-begin 0, the pattern, subexpr-end 0, accept.
  const std::uint32_t accept = builder.New(BacktrackOp::kAccept, 0);
  const std::uint32_t end = builder.New(BacktrackOp::kSubexprEnd, accept);
  const std::uint32_t body = builder.Emit(parsed.root, end, 0);
  const std::uint32_t begin = builder.New(BacktrackOp::kSubexprBegin, body);
  if (builder.failed()) {
    *why_not = builder.error();
    return false;
  }
  built.states[end].arg = 0;
  built.states[begin].arg = 0;
  built.start = begin;
  for (BacktrackState& state : built.states) {
    if (state.op != BacktrackOp::kRepeat) continue;
    const BacktrackState& body_state = built.states[state.alt];
    const auto self = static_cast<std::uint32_t>(&state - built.states.data());
    state.counted =
        body_state.op == BacktrackOp::kMatch && body_state.next == self;
  }
  built.walks_in_full =
      built.has_backreference ||
      (built.first_lookahead_group != 0 &&
       built.first_lookahead_group <= highest_group_read &&
       builder.FailedPathsMayHoldLookaheadGroups(accept,
                                                 facts.may_match_empty()));
  built.remembers_lookahead_successes =
      !built.walks_in_full && built.lookahead_depth != 0 &&
      (built.first_lookahead_group == 0 ||
       built.first_lookahead_group > highest_group_read);
  FindFailureKeys(&built);
  FindExitLists(&built);
  PrepareLiveStates(&built);
  std::vector<std::uint32_t> bodies;
  for (const BacktrackState& state : built.states) {
    if (state.op == BacktrackOp::kLookahead) bodies.push_back(state.alt);
  }
  built.lookahead_sees_flags = SeesFlags(built.states, bodies);
  built.start_sees_flags = SeesFlags(built.states, {built.start});
  built.first_bytes_known = !facts.may_match_empty();
  built.first_bytes = ByteTable(facts.start_bytes());
  built.anchored_at_begin = facts.starts_at_line_begin();
  built.literal_starts =
      LiteralStarts::For(facts.required_literal(), kBacktrackMaxLiteralShare);
  *program = std::move(built);
  return true;
}

}  // namespace regex_replace_internal
}  // namespace fg
