// LineReader cuts a byte stream into the same lines whatever the size of
// the pieces the stream arrives in and whatever the chunk limits.
#include "tools/fg_run/line_reader.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace fg_run {
namespace {

// The lines as the reader must hand them out, '\n' included.
std::vector<std::string> ExpectedLines(const std::string& input) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < input.size()) {
    size_t end = input.find('\n', begin);
    end = end == std::string::npos ? input.size() : end + 1;
    lines.push_back(input.substr(begin, end - begin));
    begin = end;
  }
  return lines;
}

// Writes input into a pipe in pieces of piece_size bytes from another
// thread, so that reads return partial lines, and reads it back with the
// limits, checking every chunk against them.
std::vector<std::string> ReadThroughPipe(const std::string& input,
                                         size_t piece_size,
                                         const LineLimits& limits) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < input.size(); at += piece_size) {
      const std::string piece = input.substr(at, piece_size);
      EXPECT_EQ(write(fds[1], piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
    }
    close(fds[1]);
  });
  std::FILE* in = fdopen(fds[0], "r");
  std::vector<std::string> lines;
  {
    LineReader reader(in);
    std::string bytes;
    std::vector<size_t> ends;
    while (reader.ReadLines(limits, bytes, ends)) {
      EXPECT_LE(ends.size(), limits.max_lines);
      EXPECT_EQ(ends.back(), bytes.size());
      // Only the last line may take a chunk past max_bytes.
      if (ends.size() > 1) EXPECT_LT(ends[ends.size() - 2], limits.max_bytes);
      size_t begin = 0;
      for (size_t end : ends) {
        lines.push_back(bytes.substr(begin, end - begin));
        begin = end;
      }
    }
    EXPECT_FALSE(reader.ReadLines(limits, bytes, ends));  // stays at the end
  }
  writer.join();
  std::fclose(in);
  return lines;
}

TEST(LineReaderTest, SameLinesWhateverPiecesAndLimits) {
  const std::string long_line(200 << 10, 'x');  // several reads long
  std::string many;
  for (int i = 0; i < 20000; ++i) many += std::to_string(i) + "\n";
  const std::vector<std::string> inputs = {
      "",
      "\n",
      "\n\n\n",
      "last line without newline",
      "a\nb\n",
      "a\n\nb",
      long_line + "\n" + "short\n" + long_line,
      std::string("nul\0byte\r\n", 10) + "\xff\xfe\n",
      many,
  };
  const std::vector<LineLimits> limits = {
      {1, 4 << 20}, {3, 4 << 20}, {4096, 4 << 20}, {4096, 1}, {4096, 100}};
  for (const std::string& input : inputs) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}, input.size()}) {
      for (const LineLimits& limit : limits) {
        if (piece == 1 && input.size() > 1000) continue;  // slow, adds nothing
        SCOPED_TRACE("input of " + std::to_string(input.size()) +
                     " bytes, pieces of " + std::to_string(piece) +
                     ", max_lines " + std::to_string(limit.max_lines) +
                     ", max_bytes " + std::to_string(limit.max_bytes));
        EXPECT_EQ(ReadThroughPipe(input, piece == 0 ? 1 : piece, limit),
                  ExpectedLines(input));
      }
    }
  }
}

TEST(LineReaderTest, HandsOutACompleteLineWithoutWaitingForMore) {
  // A person typing rows: the first line must come back while the writer
  // still holds the pipe open.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "first\nsec", 9), 9);
  std::FILE* in = fdopen(fds[0], "r");
  LineReader reader(in);
  std::string bytes;
  std::vector<size_t> ends;
  ASSERT_TRUE(reader.ReadLines({1, 4 << 20}, bytes, ends));
  EXPECT_EQ(bytes, "first\n");
  ASSERT_EQ(write(fds[1], "ond\n", 4), 4);
  ASSERT_TRUE(reader.ReadLines({1, 4 << 20}, bytes, ends));
  EXPECT_EQ(bytes, "second\n");
  close(fds[1]);
  EXPECT_FALSE(reader.ReadLines({1, 4 << 20}, bytes, ends));
  std::fclose(in);
}

}  // namespace
}  // namespace fg_run
