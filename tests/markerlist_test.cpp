/*
 * Drives a marker list through appends, replacements, deletions and refused calls, checking what
 * it holds after each stage. Contents() takes a snapshot of codes and payloads through DataAt(),
 * so one comparison covers values, lengths and order. Each test builds its own list and changes it
 * step by step, so later expectations depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/markerlist.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A zero length gives an empty result even when the pointer is null.
Bytes DataAt(const TPxMarkerList& list, int index) {
  const uint8_t* p = list.MarkerData(index);
  return Bytes(p, p + list.MarkerLength(index));
}

// Codes and payloads of the whole list, for comparing its order.
std::vector<std::pair<int, Bytes>> Contents(const TPxMarkerList& list) {
  std::vector<std::pair<int, Bytes>> out;
  for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.MarkerCode(i), DataAt(list, i));
  return out;
}

TEST(MarkerList, AppendCopiesAndKeepsOrder) {
  TPxMarkerList list;
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  ASSERT_TRUE(list.Append(225, exif.data(), exif.size()));
  ASSERT_TRUE(list.Append(254, nullptr, 0));
  ASSERT_TRUE(list.Append(225, exif.data(), 4));
  exif[0] = 'X';  // the list holds its own copy

  EXPECT_EQ(Contents(list), (std::vector<std::pair<int, Bytes>>{
                                {225, {'E', 'x', 'i', 'f', 0, 0}}, {254, {}}, {225, {'E', 'x', 'i', 'f'}}}));
  // Two markers carry code 225; the first one is reported.
  EXPECT_EQ(list.IndexOf(225), 0);
  EXPECT_EQ(list.IndexOf(254), 1);
  EXPECT_EQ(list.IndexOf(237), -1);
}

TEST(MarkerList, ReplaceAndDeleteByIndex) {
  TPxMarkerList list;
  const Bytes a = {1}, b = {2, 2}, c = {3, 3, 3}, d = {4, 4, 4, 4};
  // The code follows from the payload size, giving 225, 226 and 227.
  for (const Bytes* x : {&a, &b, &c}) ASSERT_TRUE(list.Append(static_cast<uint8_t>(224 + x->size()), x->data(), x->size()));

  // Replace takes the length before the data, the reverse of Append. Four bytes take the place of
  // two here, and the neighbours must not change.
  ASSERT_TRUE(list.Replace(1, 238, d.size(), d.data()));
  EXPECT_EQ(Contents(list), (std::vector<std::pair<int, Bytes>>{{225, a}, {238, d}, {227, c}}));

  list.Delete(0);
  EXPECT_EQ(Contents(list), (std::vector<std::pair<int, Bytes>>{{238, d}, {227, c}}));
  EXPECT_EQ(list.IndexOf(238), 0);

  // Indexes outside the list change nothing.
  list.Delete(2);
  list.Delete(-1);
  // Two markers remain, so index 2 is the first one past the end.
  EXPECT_FALSE(list.Replace(2, 225, a.size(), a.data()));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.MarkerCode(5), 0);
  EXPECT_EQ(list.MarkerData(-1), nullptr);
  EXPECT_EQ(list.MarkerLength(2), 0u);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf(238), -1);
}

TEST(MarkerList, PayloadLongerThanASegmentIsRefused) {
  TPxMarkerList list;
  // 65535 is the largest length 16 bits can hold; the other is one byte over.
  const Bytes largest(65535, 0x5A), tooLong(65536, 0x5A);
  ASSERT_TRUE(list.Append(226, largest.data(), largest.size()));
  EXPECT_EQ(list.MarkerLength(0), 65535u);

  EXPECT_FALSE(list.Append(226, tooLong.data(), tooLong.size()));
  EXPECT_EQ(list.Count(), 1);

  const Bytes small = {9};
  // A refused replacement must leave both the old code and the old payload in place.
  EXPECT_FALSE(list.Replace(0, 227, tooLong.size(), tooLong.data()));
  EXPECT_EQ(list.MarkerCode(0), 226);
  EXPECT_EQ(DataAt(list, 0), largest);
  ASSERT_TRUE(list.Replace(0, 227, small.size(), small.data()));
  EXPECT_EQ(DataAt(list, 0), small);
}

}  // namespace
