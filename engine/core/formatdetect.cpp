#include "core/formatdetect.h"

#include <cstring>
#include <initializer_list>

#include "core/formatregistry.h"
#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"
#include "formats/raster/icocodec.h"
#include "formats/raster/pnmcodec.h"
#include "formats/raster/tgacodec.h"

namespace {

// The first n bytes read as text: up to, and without, the first zero byte.
bool TextIs(const uint8_t* head, size_t got, size_t n, const char* text) {
  if (got < n) return false;
  size_t len = 0;
  while (len < n && head[len] != 0) ++len;
  return len == std::strlen(text) && std::memcmp(head, text, len) == 0;
}

bool StartsWith(const uint8_t* head, size_t got, std::initializer_list<uint8_t> bytes) {
  if (got < bytes.size()) return false;
  size_t i = 0;
  for (uint8_t b : bytes)
    if (head[i++] != b) return false;
  return true;
}

// Runs one content test from the start position and returns there.
bool Ask(bool (*test)(TPxStream&), TPxStream& stream, int64_t start) {
  stream.SetPosition(start);
  bool yes = test(stream);
  stream.SetPosition(start);
  return yes;
}

int32_t Detect(TPxStream& stream, int64_t start) {
  for (int i = 0; const TPxFormatEntry* e = FormatAt(i); ++i) {
    if (e->Test && Ask(e->Test, stream, start)) return e->FileFormat;
  }

  // What is left of the stream from the start position; the size conditions
  // below guard the header reads of each format.
  const int64_t size = stream.Size() - start;
  uint8_t head[16] = {};
  stream.SetPosition(start);
  const size_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);

  if (size > 12 && TextIs(head, got, 5, "JFIF")) return 3;
  if (size > 13 && StartsWith(head, got, {'G', 'I', 'F'})) return 2;
  if (size > 12 && TextIs(head, got, 5, "PCX2")) return 4;
  if (size > 4 && TextIs(head, got, 4, "PCX")) return 4;
  if (size > 14 && StartsWith(head, got, {'B', 'M'})) return 5;
  if (size > 128 && got >= 2 && head[0] == 10 && head[1] <= 5) return 4;
  if (size > 12 && TextIs(head, got, 5, "TIFF")) return 1;
  if (size > 8 && (StartsWith(head, got, {'I', 'I'}) || StartsWith(head, got, {'M', 'M'}))) return 1;
  if (size > 8 && StartsWith(head, got, {137, 80, 78, 71})) return 8;
  if (Ask(IsIco, stream, start)) return 6;
  if (Ask(IsCur, stream, start)) return 7;
  if (Ask(IsTga, stream, start)) return 11;
  if (Ask(IsPnm, stream, start)) return 12;
  stream.SetPosition(start);
  if (LocateJpegStart(stream) >= 0) return 3;
  if (StartsWith(head, got, {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 10})) return 13;
  if (StartsWith(head, got, {255, 79, 255, 81})) return 14;
  return 0;
}

}  // namespace

int32_t FindStreamFormat(TPxStream& stream) {
  const int64_t start = stream.Position();
  int32_t result = 0;
  try {
    result = Detect(stream, start);
  } catch (...) {
    result = 0;
  }
  stream.SetPosition(start);
  return result;
}

int32_t FindFileFormat(const std::string& fileName, bool checkExtension) {
  int32_t found = 0;
  {
    TPxFileStream file;
    if (!file.Open(fileName, TPxFileStream::fmOpenRead)) return 0;
    found = FindStreamFormat(file);
  }
  if (!checkExtension || found == 0) return found;
  const TPxFormatEntry* byName = FindFormatByExtension(FileExtensionLower(fileName));
  if (!byName) return 0;
  if (found == 6 || found == 7) return byName->FileFormat;
  return found == byName->FileFormat ? found : 0;
}
