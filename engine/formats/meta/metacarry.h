// The metadata blocks of the parameter record on their way to a writer: the
// EXIF block with the facts the conversion changed patched in, and the
// checks every reader applies before it keeps a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exiftree.h"

class TIOParams;
struct TProgressRec;

// The record's EXIF block taken apart, with the pixel dimensions (where the
// block states them) set to width x height and the resolution (where it
// states one) set to the record's, in inches. False when there is no block
// or it does not parse.
bool ExifTreeForSave(const TIOParams& p, int32_t width, int32_t height, TExifTree& tree);
// The same laid out as a TIFF structure; empty when there is none.
std::vector<uint8_t> ExifBlockForSave(const TIOParams& p, int32_t width, int32_t height);

// Whether a block of size bytes may be kept; a larger one is refused with a
// warning naming what it was.
bool MetadataBlockFits(uint64_t size, const std::string& what, TProgressRec& pr);

// Whether an ICC profile describes pixels of this kind: an RGB profile for
// colour and palette images, a grey one for grey images. A profile too
// short to say is refused.
bool IccProfileFits(const std::vector<uint8_t>& profile, bool grey);
// Whether the profile's data colour space is space ("RGB ", "GRAY", "CMYK").
bool IccProfileIs(const std::vector<uint8_t>& profile, const char* space);
