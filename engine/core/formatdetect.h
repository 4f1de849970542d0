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
