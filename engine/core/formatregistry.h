// The process-wide table of image formats. Each format is described once, by
// one row: its number, names, extensions, content tests, reader (with its
// parameters-only mode), writer and what the writer accepts. The registry,
// the dispatcher, content detection and the converter all read this table;
// the formats layer fills it at start-up (StartImageEngine) and programs may
// register formats of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pxdefs.h"

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// Everything a reader is handed for one load.
struct TPxLoadCall {
  TPxStream& stream;   // positioned at the image
  TPxBitmap& buffer;   // to be filled (a scratch buffer in parameters-only mode)
  TIOParams& params;   // ResetPerFile has run
  bool paramsOnly;     // fill only the parameter record
  std::unique_ptr<TPxMask>& mask;  // transparency handed back; becomes the alpha plane
  TProgressRec& progress;          // abort flag, failure message, per-row progress
  int64_t dataSize;    // bytes of the image from the stream position (file size, stream-header length or
                       // what is left of the stream)
  TColor& background;  // the dispatcher's background colour, in and out (GIF, PNG)
};

// Everything a writer is handed for one save.
struct TPxSaveCall {
  TPxStream& stream;
  TPxBitmap& buffer;     // already in a pixel format the row accepts
  TIOParams& params;
  TProgressRec& progress;
  const TPxMask* alpha;  // 8-bit copy of the alpha plane when the row asks for it and one exists
};

using TPxFormatReader = void (*)(TPxLoadCall& call);
using TPxFormatWriter = void (*)(TPxSaveCall& call);
// Answers whether the stream, at its position, holds the format. It may read
// freely; detection restores the position after every test.
using TPxFormatTest = bool (*)(TPxStream& stream);

// A content test and where it stands in the detection order: lower ranks are
// asked first, equal ranks in table order. Rank 0 is for formats registered
// by programs, which are asked before any built-in test.
struct TPxContentTest {
  int Rank = 0;
  TPxFormatTest Test = nullptr;
};

// Bit of a pixel format in TPxFormatEntry::SaveFormats.
constexpr uint32_t PxFormatBit(TPixelFormat f) { return 1u << f; }

enum TPxFormatFlags : uint32_t {
  pxfNone = 0,
  pxfSaveAlphaMask = 1,  // the writer receives the alpha plane as an 8-bit mask
  pxfNeverReads = 2,     // the format has no reader by design (not merely not yet)
  pxfNeverWrites = 4,    // the format has no writer by design (not merely not yet)
  pxfPlatformLoad = 8,   // loaded by a platform service, not by a reader (metafiles)
};

struct TPxFormatEntry {
  int32_t FileFormat = 0;
  std::string DisplayName;  // at most 80 characters
  std::string Extensions;   // upper-case, without dots, separated by ';'; at most 80 characters
  TPxFormatReader Reader = nullptr;  // null: the format cannot be read (yet)
  TPxFormatWriter Writer = nullptr;  // null: the format cannot be written (yet)
  std::array<TPxContentTest, 2> Tests{};
  std::string ShortName;    // in messages and reports: "BMP", "JPEG 2000 codestream"
  // Pixel formats the writer takes as they are; any other buffer is
  // converted to px24bgr before the writer runs.
  uint32_t SaveFormats = PxFormatBit(px24bgr) | PxFormatBit(px1bit);
  const char* StreamTag = nullptr;  // tag of the 12-byte stream header ("JFIF", "TIFF", "PCX2"), or null
  uint32_t Flags = pxfNone;
  bool BuiltIn = false;     // set by the formats layer for its own rows

  // The name used in messages: ShortName, or the display name.
  const std::string& Name() const { return ShortName.empty() ? DisplayName : ShortName; }
};

// Appends a copy of the entry (texts cut to 80 characters). Rows with the
// same number as an earlier one are found only by extension.
void RegisterFormat(const TPxFormatEntry& entry);
// Empties the table; for tests that rebuild it.
void ClearFormatRegistry();

// Number of entries and the entry at an index (0 first, null past the end).
int FormatCount();
const TPxFormatEntry* FormatAt(int index);
// The first entry with that number, or null. Entries are never removed
// while the program runs, so the pointer stays valid.
const TPxFormatEntry* FindFormatByNumber(int32_t fileFormat);
// The first entry, in registry order, listing the extension (without dot,
// any case), or null.
const TPxFormatEntry* FindFormatByExtension(const std::string& extension);
// Extensions of the first entry with that number; ExtensionAt answers an
// empty text past the end.
int ExtensionCount(int32_t fileFormat);
std::string ExtensionAt(int32_t fileFormat, int index);
// True when the extension of the file name (text after its last dot) is
// registered. A name without a dot, or ending in one, is not.
bool IsKnownFileExtension(const std::string& fileName);
// A format number's name for people ("BMP"); "unknown" when not registered.
std::string FormatName(int32_t fileFormat);

// The lower-cased extension of a file name without its dot ("" when none);
// only the last path component counts, so a dot in a folder name is ignored.
std::string FileExtensionLower(const std::string& fileName);
