// The JP2 boxes in front of the codestream, written by the engine itself
// when the file carries an ICC profile: OpenJPEG 2.5.0 cannot write a
// colour specification box of method 2 (restricted ICC).
#pragma once

#include <cstdint>
#include <vector>

class TPxStream;
struct TProgressRec;

// Writes the signature, file type and header boxes (image header and an
// ICC colour specification) and the head of the contiguous codestream
// box; answers that box's position, or -1 after a short write.
int64_t WriteJp2HeaderWithProfile(TPxStream& s, uint32_t width, uint32_t height, uint16_t components,
                                  uint8_t bitsPerSample, const std::vector<uint8_t>& profile, TProgressRec& pr);

// Once the codestream is written: the codestream box's length, from its
// position to the end of the stream.
void FinishJp2Codestream(TPxStream& s, int64_t boxAt, TProgressRec& pr);
