/*
 * Collects the boxes in memory and writes them in one call, ending with a codestream box whose
 * length is still zero. The caller keeps the returned position, writes the codestream directly
 * behind, then hands that position to FinishJp2Codestream, which fills the length in.
 */
#include "formats/meta/jp2header.h"

#include "core/progress.h"
#include "core/pxstream.h"

namespace {

void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void U16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
// The length counts its own 8-byte head, so a 4-byte body gives 12. A finished box can serve as
// the body of another, as jp2h does.
void Box(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  U32(out, static_cast<uint32_t>(8 + body.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

int64_t WriteJp2HeaderWithProfile(TPxStream& s, uint32_t width, uint32_t height, uint16_t components,
                                  uint8_t bitsPerSample, const std::vector<uint8_t>& profile, TProgressRec& pr) {
  std::vector<uint8_t> out;
  Box(out, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  std::vector<uint8_t> ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  Box(out, "ftyp", ftyp);
  std::vector<uint8_t> ihdr;
  U32(ihdr, height);
  U32(ihdr, width);
  U16(ihdr, components);
  // The depth is stored less one: 8 bits become 7.
  ihdr.push_back(static_cast<uint8_t>(bitsPerSample - 1));  // unsigned samples
  ihdr.insert(ihdr.end(), {7, 0, 0});  // wavelet coding, colour space known, no IPR
  std::vector<uint8_t> colr = {2, 0, 0};  // restricted ICC, precedence and approximation 0
  colr.insert(colr.end(), profile.begin(), profile.end());
  std::vector<uint8_t> header;
  Box(header, "ihdr", ihdr);
  Box(header, "colr", colr);
  Box(out, "jp2h", header);
  // Taken before the length and type are appended, so it points at the length field to be patched.
  const int64_t boxAt = s.Position() + static_cast<int64_t>(out.size());
  U32(out, 0);  // the length, filled in by FinishJp2Codestream
  out.insert(out.end(), {'j', 'p', '2', 'c'});
  return CheckedWrite(pr, s, out.data(), out.size()) ? boxAt : -1;
}

void FinishJp2Codestream(TPxStream& s, int64_t boxAt, TProgressRec& pr) {
  const int64_t end = s.Size();
  std::vector<uint8_t> length;
  U32(length, static_cast<uint32_t>(end - boxAt));
  s.SetPosition(boxAt);
  CheckedWrite(pr, s, length.data(), length.size());
  // Back to the end, so that later writes append instead of overwriting the codestream.
  s.SetPosition(end);
}
