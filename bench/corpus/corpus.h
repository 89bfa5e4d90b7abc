// Texts the peer benchmark runs on, built the same way on every run: each
// is a deterministic function of a fixed seed and, for English prose, of
// Debian's American word list (/usr/share/dict/words, package wamerican),
// so two runs on one machine rewrite identical bytes.
//
// Guarantees: each text is about `bytes` long (whole lines; never cut inside
// a UTF-8 character), lines end with '\n', and the same arguments give the
// same text. Does not guarantee natural language: the prose has the word
// and stop-word statistics of prose, not its grammar.
#ifndef BENCH_CORPUS_CORPUS_H_
#define BENCH_CORPUS_CORPUS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace bench_corpus {

// English prose wrapped at 72 columns in paragraphs: a third of the words
// are stop words ("the", "a", "of", "and", "to", "in", ...), the rest drawn
// from the word list, with the names the benchmark's literal patterns look
// for (Sherlock Holmes, Tom Sawyer, Twain, ...) about once in 400 words.
// With colour_every > 0, one word in colour_every is a form of "colour"
// or "color" in mixed case. Empty if the word list is missing.
std::string EnglishProse(std::size_t bytes, int colour_every = 0);

// Russian prose in UTF-8 (two bytes per letter), wrapped at about 72
// characters, from a fixed vocabulary with its stop words and with names
// (Шерлок Холмс, Джон Уотсон, ...) about once in 300 words.
std::string RussianProse(std::size_t bytes);

// Lines of 60 nucleotides, lower-case acgt with about one upper-case
// ambiguity code (B, D, H, K, M, N, R, S, V, W, Y) in 50.
std::string Dna(std::size_t bytes);

// Service log lines: ISO timestamps, levels, components, IPv4 addresses,
// e-mail addresses, paths, durations and hex request ids.
std::string Logs(std::size_t bytes);

// C++ source: the headers under `root` (e.g. /usr/include/absl), read in
// sorted path order and concatenated up to `bytes`. Empty if none.
std::string SourceCode(const std::string& root, std::size_t bytes);

// `row` on every line, about `bytes` in all.
std::string RepeatedRows(const std::string& row, std::size_t bytes);

// `text`'s lines joined by spaces into rows of about `row_bytes` each (one
// row per line of the result).
std::string LongRows(const std::string& text, std::size_t row_bytes);

// An alternation of `count` words of the word list, spread evenly over it:
// "w1|w2|...", ready to stand in a group. Empty if the word list is missing.
std::string WordAlternation(std::size_t count);

// The text's lines without their '\n'.
std::vector<std::string> Lines(const std::string& text);

}  // namespace bench_corpus

#endif  // BENCH_CORPUS_CORPUS_H_
