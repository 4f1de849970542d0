// The process-wide list of known image formats: display names, file-name
// extensions and, for formats the dispatcher does not handle itself, the
// functions that read, write and recognise them.
#pragma once

#include <cstdint>
#include <string>

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

using TPxFormatReader = void (*)(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly,
                                 TProgressRec& progress);
using TPxFormatWriter = void (*)(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
using TPxFormatTest = bool (*)(TPxStream& stream);

struct TPxFormatEntry {
  int32_t FileFormat = 0;
  std::string DisplayName;  // at most 80 characters
  std::string Extensions;   // upper-case, without dots, separated by ';'; at most 80 characters
  TPxFormatReader Reader = nullptr;
  TPxFormatWriter Writer = nullptr;
  TPxFormatTest Test = nullptr;
};

// Fills the registry with the built-in formats; runs once, on first use of
// any function below, so callers never see an empty registry.
void RegisterBuiltInFormats();
// Appends a copy of the entry (texts cut to 80 characters).
void RegisterFormat(const TPxFormatEntry& entry);

// Number of entries and the entry at an index (0 first, null past the end).
int FormatCount();
const TPxFormatEntry* FormatAt(int index);
// The first entry with that number, or null. Entries are never removed, so
// the pointer stays valid for the life of the process.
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

// The lower-cased extension of a file name without its dot ("" when none);
// only the last path component counts, so a dot in a folder name is ignored.
std::string FileExtensionLower(const std::string& fileName);
