// Reads bench/corpus/initialize_patterns.tsv, the table of pattern shapes
// hosts configure, which the Initialize benchmark and the engine choice
// report both run: one pattern a line, name, flags ("i" for icase, "-" for
// none) and pattern separated by tabs; lines that are empty or start with
// '#' are comments. A line without two tabs is passed over; a file that
// cannot be read gives no patterns.
#ifndef BENCH_INITIALIZE_PATTERNS_H_
#define BENCH_INITIALIZE_PATTERNS_H_

#include <fstream>
#include <string>
#include <vector>

namespace bench_patterns {

struct Pattern {
  std::string name;
  bool icase = false;
  std::string text;
};

inline std::vector<Pattern> ReadPatterns(const std::string& path) {
  std::ifstream in(path);
  std::vector<Pattern> patterns;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    patterns.push_back({line.substr(0, tab1),
                        line.compare(tab1 + 1, tab2 - tab1 - 1, "i") == 0,
                        line.substr(tab2 + 1)});
  }
  return patterns;
}

}  // namespace bench_patterns

#endif  // BENCH_INITIALIZE_PATTERNS_H_
