// IPTC records: the ordered datasets of an IPTC-NAA block, read from JPEG
// APP13 segments and TIFF tag 33723 and written back to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPxIptcDataset {
  uint8_t record = 0;
  uint8_t dataset = 0;
  std::vector<uint8_t> data;
};

class TPxIptcList {
 public:
  // Set by every addition or clearing, cleared after decoding: tells a
  // writer that the block no longer matches what was read.
  bool IptcChanged = false;

  int Count() const { return static_cast<int>(items_.size()); }
  // The dataset at index (0 <= index < Count()).
  const TPxIptcDataset& Item(int index) const { return items_.at(static_cast<size_t>(index)); }
  // The first index holding record/dataset, or -1.
  int IndexOf(uint8_t record, uint8_t dataset) const;
  // Appends a copy of length bytes; false (nothing added) when the data is
  // too long for a 32-bit length field.
  bool Add(uint8_t record, uint8_t dataset, const uint8_t* data, size_t length);

  // Replaces the list with the datasets found in an IPTC block. Stops at the
  // first byte that does not start a dataset and at a dataset that would run
  // past the end of the block.
  void DecodeIptc(const uint8_t* data, size_t length);
  // The block to store: with photoshopHeader, as a Photoshop image resource
  // (JPEG APP13 payload); without, as a bare IPTC block (TIFF). An empty list
  // gives no bytes.
  std::vector<uint8_t> EncodeIptc(bool photoshopHeader) const;
  void ClearIptc();
  // What a writer stores: the datasets exactly as they were read while
  // nothing changed them, else EncodeIptc.
  std::vector<uint8_t> BlockToWrite(bool photoshopHeader) const;

 private:
  std::vector<TPxIptcDataset> items_;
  std::vector<uint8_t> read_;  // the datasets' bytes as DecodeIptc found them
};
