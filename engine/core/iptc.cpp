#include "core/iptc.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kTag = 0x1C;                   // starts every dataset
constexpr size_t kHeaderLength = 5;              // tag, record, dataset, 16-bit length
constexpr size_t kExtendedLengthBytes = 4;       // follow the 16-bit field when its top bit is set
constexpr size_t kLongestShortLength = 0x7FFF;
// Photoshop resource header: signature text, "8BIM", resource 0x0404 (IPTC),
// empty name, then the 32-bit size of the datasets.
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";
// The record version dataset (record 2, dataset 0, value 2) that opens a
// bare block.
constexpr uint8_t kRecordVersion[] = {kTag, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};

uint32_t ReadBE(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void PutBE(std::vector<uint8_t>& out, uint32_t v, size_t n) {
  for (size_t i = n; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// The IPTC resource (0x0404) of a Photoshop image resource block: each
// resource is "8BIM", its 16-bit id, a Pascal name padded to an even
// length and a 32-bit size, its data padded to an even length. False when
// the block holds none.
bool FindIptcResource(const uint8_t*& data, size_t& length) {
  size_t pos = sizeof kPhotoshopSignature;
  while (length - pos >= 12 && std::memcmp(data + pos, "8BIM", 4) == 0) {
    const uint32_t id = ReadBE(data + pos + 4, 2);
    const size_t nameBytes = (size_t{data[pos + 6]} + 2) & ~size_t{1};  // length byte and text, even
    if (length - pos - 6 < nameBytes + 4) return false;
    const size_t sizeAt = pos + 6 + nameBytes;
    const size_t size = ReadBE(data + sizeAt, 4);
    const size_t start = sizeAt + 4;
    if (size > length - start) return false;
    if (id == 0x0404) {
      data += start;
      length = size;
      return true;
    }
    pos = start + size + (size & 1);
    if (pos > length) return false;
  }
  return false;
}

}  // namespace

int TPxIptcList::IndexOf(uint8_t record, uint8_t dataset) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].record == record && items_[i].dataset == dataset) return i;
  return -1;
}

bool TPxIptcList::Add(uint8_t record, uint8_t dataset, const uint8_t* data, size_t length) {
  if (length > std::numeric_limits<uint32_t>::max() || (length > 0 && data == nullptr)) return false;
  items_.push_back(TPxIptcDataset{record, dataset, std::vector<uint8_t>(data, data + length)});
  IptcChanged = true;
  return true;
}

void TPxIptcList::ClearIptc() {
  items_.clear();
  read_.clear();
  IptcChanged = true;
}

void TPxIptcList::DecodeIptc(const uint8_t* data, size_t length) {
  items_.clear();
  read_.clear();
  size_t pos = 0;
  if (data == nullptr) length = 0;
  // A Photoshop block's sizes may hold the dataset tag byte: read the IPTC
  // resource through its header rather than scanning for the first tag.
  if (length >= sizeof kPhotoshopSignature &&
      std::memcmp(data, kPhotoshopSignature, sizeof kPhotoshopSignature) == 0 && !FindIptcResource(data, length)) {
    IptcChanged = false;
    return;
  }
  while (pos < length && data[pos] != kTag) ++pos;
  const size_t first = pos;
  while (pos < length && data[pos] == kTag) {
    if (length - pos < kHeaderLength) break;
    const uint8_t record = data[pos + 1];
    const uint8_t dataset = data[pos + 2];
    size_t size = ReadBE(data + pos + 3, 2);
    pos += kHeaderLength;
    if (size & 0x8000) {
      if (length - pos < kExtendedLengthBytes) break;
      size = ReadBE(data + pos, kExtendedLengthBytes);
      pos += kExtendedLengthBytes;
    }
    if (size > length - pos) break;
    items_.push_back(TPxIptcDataset{record, dataset, std::vector<uint8_t>(data + pos, data + pos + size)});
    pos += size;
  }
  if (!items_.empty()) read_.assign(data + first, data + pos);
  IptcChanged = false;
}

std::vector<uint8_t> TPxIptcList::BlockToWrite(bool photoshopHeader) const {
  if (IptcChanged || read_.empty() || items_.empty()) return EncodeIptc(photoshopHeader);
  std::vector<uint8_t> out;
  if (photoshopHeader) {
    Append(out, kPhotoshopSignature, sizeof kPhotoshopSignature);
    Append(out, "8BIM", 4);
    out.insert(out.end(), {0x04, 0x04, 0x00, 0x00});
    PutBE(out, static_cast<uint32_t>(read_.size()), 4);
  }
  Append(out, read_.data(), read_.size());
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

std::vector<uint8_t> TPxIptcList::EncodeIptc(bool photoshopHeader) const {
  std::vector<uint8_t> out;
  if (items_.empty()) return out;
  size_t sizeAt = 0;
  if (photoshopHeader) {
    Append(out, kPhotoshopSignature, sizeof kPhotoshopSignature);  // text and its zero byte
    Append(out, "8BIM", 4);
    out.insert(out.end(), {0x04, 0x04, 0x00, 0x00});
    sizeAt = out.size();
    PutBE(out, 0, 4);  // filled in once the datasets are written
  } else {
    Append(out, kRecordVersion, sizeof kRecordVersion);
  }
  const size_t start = out.size();
  for (const TPxIptcDataset& d : items_) {
    if ((d.record == 2 && d.dataset == 0) || d.data.empty()) continue;
    out.insert(out.end(), {kTag, d.record, d.dataset});
    if (d.data.size() <= kLongestShortLength) {
      PutBE(out, static_cast<uint32_t>(d.data.size()), 2);
    } else {
      out.insert(out.end(), {0x80, static_cast<uint8_t>(kExtendedLengthBytes)});
      PutBE(out, static_cast<uint32_t>(d.data.size()), kExtendedLengthBytes);
    }
    Append(out, d.data.data(), d.data.size());
  }
  if (photoshopHeader) {
    const uint32_t size = static_cast<uint32_t>(out.size() - start);
    for (size_t i = 0; i < 4; ++i) out[sizeAt + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
  }
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}
