/*
 * Checks how TPxIptcList turns datasets into bytes and reads them back. The encoder has two forms:
 * a bare block that opens with a 7-byte record version, and a Photoshop resource with a 26-byte
 * header and no record version. Most tests fill a list, encode it, compare exact bytes or sizes,
 * and decode into a second list. The rest feed damaged blocks to the decoder or follow the changed
 * flag, which decides whether BlockToWrite returns the bytes as read or encodes again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ioparams.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Add must also accept empty data, where the vector's pointer may be null. A failed ASSERT leaves
// this helper but not the test that called it.
void Add(TPxIptcList& list, uint8_t record, uint8_t dataset, const Bytes& data) {
  ASSERT_TRUE(list.Add(record, dataset, data.data(), data.size()));
}

// Reads through at(), so an output that is too short throws and fails the test instead of reading
// past the end. With n up to 4 the result fits 32 bits.
uint32_t BigEndianAt(const Bytes& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

void ExpectDataset(const TPxIptcList& list, int index, uint8_t record, uint8_t dataset, const Bytes& data) {
  // Item is called only with an index below Count().
  ASSERT_LT(index, list.Count());
  const TPxIptcDataset& d = list.Item(index);
  EXPECT_EQ(d.record, record) << index;
  EXPECT_EQ(d.dataset, dataset) << index;
  EXPECT_EQ(d.data, data) << index;
}

// A headline, a record-version dataset and an empty dataset (both dropped
// on encoding), an odd-length keyword and a caption long enough to need the
// extended length form.
struct Sample {
  Bytes headline = Text("Title");
  Bytes keyword = Text("odd");
  Bytes caption = Bytes(40000);
  TPxIptcList list;
  Sample() {
    // The pattern runs through all 256 byte values, the tag 0x1C among them. A decoder that
    // searched for tags inside the data, and did not skip by length, would find false datasets in
    // the caption.
    for (size_t i = 0; i < caption.size(); ++i) caption[i] = static_cast<uint8_t>(i * 7 + 1);
    Add(list, 2, 105, headline);
    Add(list, 2, 0, {0x00, 0x02});
    Add(list, 2, 25, keyword);
    Add(list, 1, 90, {});
    Add(list, 2, 120, caption);
  }
  // The datasets written: 5 + 5, 5 + 3, 9 + 40000.
  static constexpr size_t kDatasetBytes = 10 + 8 + 40009;
};

// The argument first is 1 after a bare block, where the record version occupies index 0, and 0 for
// the Photoshop datasets, which have none.
void ExpectSampleDatasets(const TPxIptcList& list, int first, const Sample& s) {
  ASSERT_EQ(list.Count(), first + 3);
  ExpectDataset(list, first, 2, 105, s.headline);
  ExpectDataset(list, first + 1, 2, 25, s.keyword);
  ExpectDataset(list, first + 2, 2, 120, s.caption);
}

TEST(Iptc, BareBlockRoundTrip) {
  Sample s;
  const Bytes out = s.list.EncodeIptc(false);
  ASSERT_EQ(out.size(), 7 + Sample::kDatasetBytes);  // even: no padding
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02}));
  EXPECT_EQ(Bytes(out.begin() + 7, out.begin() + 12), (Bytes{0x1C, 0x02, 105, 0x00, 0x05}));
  // The caption: 0x80 0x04 and then its 32-bit length.
  const size_t caption = 7 + 10 + 8;
  // 0x9C40 is 40000. The set top bit in 0x8004 marks the extended form, and the 4 says how many
  // length bytes follow.
  EXPECT_EQ(Bytes(out.begin() + caption, out.begin() + caption + 9),
            (Bytes{0x1C, 0x02, 120, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));

  TPxIptcList back;
  back.DecodeIptc(out.data(), out.size());
  // The record version comes back as a dataset of its own.
  ExpectDataset(back, 0, 2, 0, {0x00, 0x02});
  ExpectSampleDatasets(back, 1, s);
}

TEST(Iptc, PhotoshopResourceRoundTrip) {
  Sample s;
  const Bytes out = s.list.EncodeIptc(true);
  // 26 + 40027 is odd: one zero byte of padding.
  ASSERT_EQ(out.size(), 26 + Sample::kDatasetBytes + 1);
  EXPECT_EQ(out.back(), 0);
  const char signature[] = "Photoshop 3.0";
  // Fourteen bytes are compared because the zero that ends the string belongs to the signature.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), Bytes(signature, signature + 14));
  EXPECT_EQ(Bytes(out.begin() + 14, out.begin() + 22), (Bytes{'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00}));
  // The stored size counts the datasets alone, without the padding byte. The header adds up to 14
  // + 4 + 2 + 2 + 4 = 26.
  EXPECT_EQ(BigEndianAt(out, 22, 4), Sample::kDatasetBytes);

  TPxIptcList back;
  back.DecodeIptc(out.data() + 26, Sample::kDatasetBytes);
  ExpectSampleDatasets(back, 0, s);
}

TEST(Iptc, LengthFormAndPadding) {
  struct Case {
    bool header;
    size_t dataLength;
    size_t lengthBytes;  // 2, or 6 for the extended form
    size_t outputSize;
  };
  // Sizes are start + dataset header + data, rounded up to even. Bare with 1 byte: 7 + 5 + 1 = 13,
  // so 14. At 32768 the length no longer fits 15 bits and the header grows from 5 to 9: 7 + 9 +
  // 32768 = 32784.
  const Case cases[] = {
      {false, 1, 2, 14},        {false, 2, 2, 14},        {true, 1, 2, 32},
      {true, 2, 2, 34},         {false, 32767, 2, 32780}, {false, 32768, 6, 32784},
      {true, 32768, 6, 32804},
  };
  for (const Case& c : cases) {
    TPxIptcList list;
    Add(list, 2, 80, Bytes(c.dataLength, 0x41));
    const Bytes out = list.EncodeIptc(c.header);
    EXPECT_EQ(out.size(), c.outputSize) << c.dataLength << (c.header ? " with header" : "");
    const size_t at = (c.header ? 26 : 7) + 3;
    if (c.lengthBytes == 2) {
      EXPECT_EQ(BigEndianAt(out, at, 2), c.dataLength);
    } else {
      EXPECT_EQ(BigEndianAt(out, at, 2), 0x8004u);
      EXPECT_EQ(BigEndianAt(out, at + 2, 4), c.dataLength);
    }
    TPxIptcList back;
    // Decoding starts at the dataset's tag and runs to the end of the output, so a padding byte
    // must not turn into a second dataset.
    back.DecodeIptc(out.data() + at - 3, out.size() - (at - 3));
    ASSERT_EQ(back.Count(), 1) << c.dataLength;
    EXPECT_EQ(back.Item(0).data.size(), c.dataLength);
  }
}

TEST(Iptc, EmptyListEncodesToNothing) {
  TPxIptcList list;
  EXPECT_TRUE(list.EncodeIptc(true).empty());
  EXPECT_TRUE(list.EncodeIptc(false).empty());
}

TEST(Iptc, TruncatedInputKeepsOnlyWholeDatasets) {
  Sample s;
  const Bytes out = s.list.EncodeIptc(false);
  TPxIptcList full;
  full.DecodeIptc(out.data(), out.size());
  // Ends of the datasets: record version, headline, keyword, caption.
  const size_t ends[] = {7, 17, 25, 7 + Sample::kDatasetBytes};
  for (size_t cut = 0; cut <= out.size(); ++cut) {
    // A copy of exactly cut bytes, so reading past it is caught by the
    // sanitizers.
    const Bytes part(out.begin(), out.begin() + cut);
    TPxIptcList list;
    list.DecodeIptc(part.data(), part.size());
    // Counts the datasets that end at or before the cut: 16 bytes leave one, 17 leave two.
    int whole = 0;
    while (whole < 4 && ends[whole] <= cut) ++whole;
    ASSERT_EQ(list.Count(), whole) << "cut at " << cut;
    for (int i = 0; i < whole; ++i) ASSERT_EQ(list.Item(i).data, full.Item(i).data) << "cut at " << cut;
  }
}

TEST(Iptc, DecodeSkipsLeadingBytesAndStopsAtStrayByte) {
  // Two stray bytes in front are skipped, but after the first dataset a 0x00 stands where a tag is
  // due, and decoding ends there. The well-formed dataset 6 behind it must not appear.
  const Bytes block = {0x00, 0x42, 0x1C, 0x02, 0x05, 0x00, 0x02, 'h', 'i',
                       0x00, 0x1C, 0x02, 0x06, 0x00, 0x01, 'x'};
  TPxIptcList list;
  list.DecodeIptc(block.data(), block.size());
  ASSERT_EQ(list.Count(), 1);
  ExpectDataset(list, 0, 2, 5, Text("hi"));
}

TEST(Iptc, DecodeRejectsLengthsPastTheEnd) {
  const Bytes cases[] = {
      {0x1C, 0x02, 0x05, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // 4 GiB claimed
      {0x1C, 0x02, 0x05, 0x80, 0x04, 0x00, 0x00},                    // length bytes cut short
      {0x1C, 0x02, 0x05, 0x7F, 0xFF, 'a', 'b'},
      {0x1C, 0x02, 0x05, 0x00},
  };
  for (const Bytes& block : cases) {
    TPxIptcList list;
    // An old entry is put in first: even when nothing can be decoded, the previous contents must
    // be gone.
    Add(list, 2, 5, Text("old"));
    list.DecodeIptc(block.data(), block.size());
    EXPECT_EQ(list.Count(), 0) << block.size();
  }
}

TEST(Iptc, ChangedFlagFollowsEditsAndDecoding) {
  TPxIptcList list;
  EXPECT_FALSE(list.IptcChanged);
  Add(list, 2, 5, Text("a"));
  EXPECT_TRUE(list.IptcChanged);
  const Bytes out = list.EncodeIptc(false);
  list.DecodeIptc(out.data(), out.size());
  EXPECT_FALSE(list.IptcChanged);
  list.ClearIptc();
  EXPECT_TRUE(list.IptcChanged);
  EXPECT_EQ(list.Count(), 0);
}

TEST(Iptc, IndexOfFindsFirstDataset) {
  TPxIptcList list;
  Add(list, 2, 25, Text("one"));
  Add(list, 2, 80, Text("two"));
  Add(list, 2, 25, Text("three"));
  EXPECT_EQ(list.IndexOf(2, 25), 0);
  EXPECT_EQ(list.IndexOf(2, 80), 1);
  EXPECT_EQ(list.IndexOf(1, 25), -1);
}

// A Photoshop block whose resource size holds the dataset tag byte (28 =
// 0x1C bytes of datasets) and an IPTC digest resource in front: the
// datasets are found through the resource headers, and written back as
// they were read (record version 4 included) until something changes.
TEST(Iptc, PhotoshopBlockIsReadThroughItsResourcesAndWrittenBackAsRead) {
  const Bytes datasets = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04,             // record version 4
                          0x1C, 0x02, 25, 0x00, 0x07, 'h', 'a', 'r', 'b', 'o', 'u', 'r',
                          0x1C, 0x02, 25, 0x00, 0x04, 'd', 'a', 'w', 'n'};
  ASSERT_EQ(datasets.size(), 0x1Cu);
  const char signature[] = "Photoshop 3.0";
  Bytes block(signature, signature + 14);
  // The digest's two data bytes are both 0x1C, so a plain search for the first tag would start
  // inside this resource.
  const Bytes digest = {'8', 'B', 'I', 'M', 0x04, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x1C, 0x1C};
  block.insert(block.end(), digest.begin(), digest.end());
  const Bytes head = {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C};
  block.insert(block.end(), head.begin(), head.end());
  block.insert(block.end(), datasets.begin(), datasets.end());

  TPxIptcList list;
  list.DecodeIptc(block.data(), block.size());
  ASSERT_EQ(list.Count(), 3);
  ExpectDataset(list, 0, 2, 0, {0x00, 0x04});
  ExpectDataset(list, 1, 2, 25, Text("harbour"));
  ExpectDataset(list, 2, 2, 25, Text("dawn"));
  // EncodeIptc writes record version 2, so a version of 4 here shows that the stored bytes were
  // returned.
  EXPECT_EQ(list.BlockToWrite(false), datasets);
  const Bytes withHeader = list.BlockToWrite(true);
  ASSERT_EQ(withHeader.size(), 26 + datasets.size());
  EXPECT_EQ(Bytes(withHeader.begin() + 26, withHeader.end()), datasets);

  // Once changed, the list is encoded afresh.
  Add(list, 2, 25, Text("pier"));
  EXPECT_EQ(list.BlockToWrite(false), list.EncodeIptc(false));
}

}  // namespace
