// Content detection: which image format the bytes at a stream position, or
// the start of a file, hold.
#pragma once

#include <cstdint>
#include <string>

class TPxStream;

// FileFormat of the content at the stream's position, or 0 when unknown.
// The position is left where it was. Registered content tests are asked
// first, then the built-in signatures.
int32_t FindStreamFormat(TPxStream& stream);

// Content detection on a file; 0 when it cannot be opened or is unknown.
// With checkExtension, the result must agree with the format registered for
// the file's extension (icon and cursor, which share a layout, take the
// extension's word), or the answer is 0.
int32_t FindFileFormat(const std::string& fileName, bool checkExtension);

// How a file is to be read: the format its extension names, unless its
// content is another known format that the extension's format does not
// recognise, or the extension names no format at all; then the format of
// the content, with a note for the user saying so.
struct TPxReadChoice {
  int32_t format = 0;  // 0: neither the name nor the content names a format
  std::string note;    // empty when the extension's format is used
};
TPxReadChoice ChooseFileReadFormat(const std::string& fileName);
