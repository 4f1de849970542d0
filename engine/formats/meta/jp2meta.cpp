/*
 * Carries EXIF, XMP and IPTC between the parameter record and top-level uuid boxes. Reading hops
 * from box to box by their lengths and recognises the contents by the 16-byte identifier; writing
 * appends one box per non-empty block behind the finished file.
 */
#include "formats/meta/jp2meta.h"

#include <cstring>
#include <vector>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxstream.h"
#include "formats/libs/jp2box.h"
#include "formats/meta/metacarry.h"

namespace {

constexpr uint32_t kUuidBox = 0x75756964;  // 'uuid'
constexpr int kMaxBoxes = 4096;
constexpr size_t kUuidLength = 16;
const uint8_t kExifUuid[kUuidLength] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
const uint8_t kXmpUuid[kUuidLength] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                       0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
const uint8_t kIptcUuid[kUuidLength] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                        0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
const char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void WriteUuidBox(TPxStream& s, const uint8_t* uuid, const std::vector<uint8_t>& body, TProgressRec& pr) {
  // An empty block writes nothing, so callers need not check for absent metadata.
  if (body.empty() || body.size() > kMaxMetadataBlock) return;
  std::vector<uint8_t> box;
  // The length covers head, identifier and body: 100 bytes of metadata make 8 + 16 + 100 = 124.
  PutU32BE(box, static_cast<uint32_t>(8 + kUuidLength + body.size()));
  PutU32BE(box, kUuidBox);
  box.insert(box.end(), uuid, uuid + kUuidLength);
  box.insert(box.end(), body.begin(), body.end());
  CheckedWrite(pr, s, box.data(), box.size());
}

}  // namespace

void ReadJp2MetadataBoxes(TPxStream& s, TIOParams& p, TProgressRec& pr) {
  const int64_t start = s.Position(), end = s.Size();
  int64_t at = start;
  for (int boxes = 0; boxes < kMaxBoxes && at + 8 <= end; ++boxes) {
    bool ok = true;
    const TJp2BoxHeader box = ReadJp2BoxHeader(s, at, end, ok);
    const uint64_t length = box.length;
    const uint32_t type = box.type;
    const int64_t header = box.headerBytes;
    // A length below the head size could keep the walk from advancing, and one past the end would
    // overrun the stream. Comparing with the bytes left avoids adding an unchecked 64-bit length
    // to the position.
    if (!ok || length < static_cast<uint64_t>(header) || length > static_cast<uint64_t>(end - at)) break;
    const uint64_t body = length - static_cast<uint64_t>(header);
    uint8_t uuid[kUuidLength];
    // The read starts wherever ReadJp2BoxHeader left the stream, so it relies on that being the
    // start of the body. At least one byte must follow the identifier.
    if (type == kUuidBox && body > kUuidLength && s.ReadExact(uuid, kUuidLength)) {
      std::vector<uint8_t>* target = nullptr;
      const char* what = nullptr;
      if (std::memcmp(uuid, kExifUuid, kUuidLength) == 0) target = &p.ExifBlock, what = "EXIF block";
      else if (std::memcmp(uuid, kXmpUuid, kUuidLength) == 0) target = &p.XmpPacket, what = "XMP packet";
      else if (std::memcmp(uuid, kIptcUuid, kUuidLength) == 0) what = "IPTC block";
      // An unknown identifier leaves what null and is skipped. The size check comes before the
      // allocation, so a huge declared length reserves no memory.
      if (what && MetadataBlockFits(body - kUuidLength, what, pr)) {
        std::vector<uint8_t> data(static_cast<size_t>(body - kUuidLength));
        if (s.ReadExact(data.data(), data.size())) {
          // Some writers keep the JPEG marker's "Exif" prefix.
          if (target == &p.ExifBlock && data.size() > 6 && std::memcmp(data.data(), kExifPrefix, 6) == 0)
            data.erase(data.begin(), data.begin() + 6);
          // A later EXIF or XMP box replaces an earlier one. IPTC has no raw block to fill and
          // goes to the decoder.
          if (target) *target = std::move(data);
          else p.IptcInfo.DecodeIptc(data.data(), data.size());
        }
      }
    }
    // Counted from the start of the box, not from the read position, so skipped or partly read
    // boxes do not disturb the walk.
    at += static_cast<int64_t>(length);
  }
  s.SetPosition(start);
}

void WriteJp2MetadataBoxes(TPxStream& s, const TIOParams& p, int32_t width, int32_t height, TProgressRec& pr) {
  s.SetPosition(s.Size());
  std::vector<uint8_t> exif = ExifBlockForSave(p, width, height);
  // When no patched block can be made, the original bytes are carried unchanged.
  if (exif.empty()) exif = p.ExifBlock;
  WriteUuidBox(s, kExifUuid, exif, pr);
  WriteUuidBox(s, kXmpUuid, p.XmpPacket, pr);
  WriteUuidBox(s, kIptcUuid, p.IptcInfo.BlockToWrite(false), pr);
}
