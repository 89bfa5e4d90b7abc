// The failure memory's two stores: the bitmap of rows times positions and
// the hashed set beyond it, the cost each gives back for a key, and what
// Reset forgets.
#include "fg/custom_ops/regex_replace/engines/backtrack/failure_memo.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fg {
namespace regex_replace_internal {
namespace {

constexpr std::uint32_t kNoRow = FailureMemo::kNoRow;

TEST(FailureMemoTest, KeysAreKeptApartAndGiveBackNoMoreThanTheirCost) {
  FailureMemo memo;
  memo.Reset(/*rows=*/3, /*positions=*/10);
  std::uint32_t cost = 0;
  // Bitmap rows: a row reports the least cost inserted in it, which is no
  // more than any of its keys cost.
  memo.Insert(/*state=*/7, /*row=*/1, /*position=*/5, /*context=*/0, 40);
  ASSERT_TRUE(memo.Contains(7, 1, 5, 0, &cost));
  EXPECT_EQ(cost, 40u);
  memo.Insert(8, 1, 9, 0, 12);
  ASSERT_TRUE(memo.Contains(7, 1, 5, 0, &cost));
  EXPECT_EQ(cost, 12u);
  EXPECT_FALSE(memo.Contains(7, 0, 5, 0, &cost));  // another row
  EXPECT_FALSE(memo.Contains(7, 2, 5, 0, &cost));
  EXPECT_FALSE(memo.Contains(7, 1, 4, 0, &cost));  // another position
  // Hashed keys: each keeps its own cost, apart by state, position and
  // context, and apart from the bitmap's.
  memo.Insert(7, kNoRow, 5, 0x10000001, 900);
  ASSERT_TRUE(memo.Contains(7, kNoRow, 5, 0x10000001, &cost));
  EXPECT_EQ(cost, 900u);
  EXPECT_FALSE(memo.Contains(7, kNoRow, 5, 0x10000002, &cost));
  EXPECT_FALSE(memo.Contains(6, kNoRow, 5, 0x10000001, &cost));
  EXPECT_FALSE(memo.Contains(7, kNoRow, 4, 0x10000001, &cost));
  EXPECT_FALSE(memo.Contains(7, 0, 5, 0x10000001, &cost));

  memo.Reset(3, 10);
  EXPECT_FALSE(memo.Contains(7, 1, 5, 0, &cost));
  EXPECT_FALSE(memo.Contains(7, kNoRow, 5, 0x10000001, &cost));
  // A fresh row's costs start over.
  memo.Insert(7, 1, 5, 0, 30);
  ASSERT_TRUE(memo.Contains(7, 1, 5, 0, &cost));
  EXPECT_EQ(cost, 30u);
}

TEST(FailureMemoTest, RowsBeyondTheBitmapGoToTheHashedSet) {
  // Positions enough that the largest bitmap covers two rows only: the
  // keys of the others are still kept, each with its own cost.
  const std::size_t positions = FailureMemo::kMaxBitmapBytes * 8 / 2;
  FailureMemo memo;
  memo.Reset(/*rows=*/5, positions);
  std::uint32_t cost = 0;
  for (std::uint32_t row = 0; row < 5; ++row) {
    memo.Insert(/*state=*/100 + row, row, positions - 1, /*context=*/row,
                10 + row);
  }
  for (std::uint32_t row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(memo.Contains(100 + row, row, positions - 1, row, &cost));
    EXPECT_EQ(cost, 10 + row);
    EXPECT_FALSE(memo.Contains(100 + row, row, positions - 2, row, &cost));
  }
  // A row's marks say where a lookup may be skipped: only where the
  // bitmap covers the row; beyond it (or for kNoRow) the caller must look.
  EXPECT_FALSE(memo.MayHold(1, 7));
  memo.Mark(1, 7);
  EXPECT_TRUE(memo.MayHold(1, 7));
  EXPECT_FALSE(memo.MayHold(1, 8));
  EXPECT_FALSE(memo.MayHold(0, 7));
  EXPECT_TRUE(memo.MayHold(3, 7));
  EXPECT_TRUE(memo.MayHold(kNoRow, 7));
  memo.Trim(0);  // gives the memory back, and forgets
  memo.Reset(5, 10);
  EXPECT_FALSE(memo.Contains(104, 4, 9, 4, &cost));
  EXPECT_FALSE(memo.MayHold(1, 7));
}

TEST(FailureMemoTest, AFullHashedSetForgetsToMakeRoom) {
  FailureMemo memo;
  memo.Reset(0, 1 << 22);
  std::uint32_t cost = 0;
  // Twice what the set holds at a time: keys past the room forget the
  // earlier ones, and the newest are kept, with their costs.
  const std::uint32_t keys = FailureMemo::kMaxEntries;
  for (std::uint32_t i = 0; i < keys; ++i) memo.Insert(1, kNoRow, i, 0, i);
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < keys; ++i) {
    kept += memo.Contains(1, kNoRow, i, 0, &cost) ? 1 : 0;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, keys / 2);
  EXPECT_FALSE(memo.Contains(1, kNoRow, 0, 0, &cost));
  ASSERT_TRUE(memo.Contains(1, kNoRow, keys - 1, 0, &cost));
  EXPECT_EQ(cost, keys - 1);
  // A forgotten key can be recorded again.
  memo.Insert(1, kNoRow, 0, 0, 5);
  ASSERT_TRUE(memo.Contains(1, kNoRow, 0, 0, &cost));
  EXPECT_EQ(cost, 5u);
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
