#include "core/formatregistry.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Built-in formats are read and written by the dispatcher's own operations;
// their registry functions only fill the slots.
void PlaceholderReader(TPxStream&, TPxBitmap&, TIOParams&, bool, TProgressRec&) {}
void PlaceholderWriter(TPxStream&, TPxBitmap&, TIOParams&, TProgressRec&) {}
bool PlaceholderTest(TPxStream&) { return false; }

struct Registry {
  std::mutex lock;
  std::deque<TPxFormatEntry> entries;  // a deque keeps entry addresses stable
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

void AppendLocked(Registry& r, const TPxFormatEntry& e) {
  TPxFormatEntry copy = e;
  if (copy.DisplayName.size() > 80) copy.DisplayName.resize(80);
  if (copy.Extensions.size() > 80) copy.Extensions.resize(80);
  r.entries.push_back(std::move(copy));
}

Registry& Ready() {
  static std::once_flag once;
  Registry& r = TheRegistry();
  std::call_once(once, [&r] {
    struct Row {
      int32_t format;
      const char* name;
      const char* exts;
      bool reads, writes;
    };
    static const Row rows[] = {
        {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", true, true},
        {2, "CompuServe Bitmap", "GIF", true, true},
        {3, "JPEG Bitmap", "JPG;JPEG;JPE", true, true},
        {4, "PaintBrush", "PCX", true, true},
        {5, "Windows Bitmap", "BMP;DIB;RLE", true, true},
        {6, "Windows Icon", "ICO", true, true},
        {7, "Windows Cursor", "CUR", true, false},
        {8, "Portable Network Graphics", "PNG", true, true},
        {9, "Windows Metafile", "WMF", true, false},
        {10, "Enhanced Windows Metafile", "EMF", true, false},
        {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true},
        {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true},
        {16, "Wireless Bitmap", "WBMP", true, true},
        {13, "JPEG2000", "JP2", true, true},
        {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
        {17, "PostScript Level 2", "PS;EPS", false, true},
        {18, "Adobe PDF", "PDF", false, true},
    };
    std::lock_guard<std::mutex> g(r.lock);
    for (const Row& row : rows) {
      AppendLocked(r, TPxFormatEntry{row.format, row.name, row.exts, row.reads ? PlaceholderReader : nullptr,
                                     row.writes ? PlaceholderWriter : nullptr, PlaceholderTest});
    }
  });
  return r;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

void RegisterBuiltInFormats() { Ready(); }

void RegisterFormat(const TPxFormatEntry& entry) {
  Registry& r = Ready();
  std::lock_guard<std::mutex> g(r.lock);
  AppendLocked(r, entry);
}

int FormatCount() {
  Registry& r = Ready();
  std::lock_guard<std::mutex> g(r.lock);
  return static_cast<int>(r.entries.size());
}

const TPxFormatEntry* FormatAt(int index) {
  Registry& r = Ready();
  std::lock_guard<std::mutex> g(r.lock);
  return index >= 0 && index < static_cast<int>(r.entries.size()) ? &r.entries[index] : nullptr;
}

const TPxFormatEntry* FindFormatByNumber(int32_t fileFormat) {
  Registry& r = Ready();
  std::lock_guard<std::mutex> g(r.lock);
  for (const TPxFormatEntry& e : r.entries)
    if (e.FileFormat == fileFormat) return &e;
  return nullptr;
}

const TPxFormatEntry* FindFormatByExtension(const std::string& extension) {
  if (extension.empty()) return nullptr;
  std::string wanted = Upper(extension);
  Registry& r = Ready();
  std::lock_guard<std::mutex> g(r.lock);
  for (const TPxFormatEntry& e : r.entries) {
    for (const std::string& ext : SplitExtensions(e.Extensions))
      if (Upper(ext) == wanted) return &e;
  }
  return nullptr;
}

int ExtensionCount(int32_t fileFormat) {
  const TPxFormatEntry* e = FindFormatByNumber(fileFormat);
  return e ? static_cast<int>(SplitExtensions(e->Extensions).size()) : 0;
}

std::string ExtensionAt(int32_t fileFormat, int index) {
  const TPxFormatEntry* e = FindFormatByNumber(fileFormat);
  if (!e || index < 0) return {};
  std::vector<std::string> exts = SplitExtensions(e->Extensions);
  return index < static_cast<int>(exts.size()) ? exts[index] : std::string{};
}

std::string FileExtensionLower(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = fileName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsKnownFileExtension(const std::string& fileName) {
  std::string ext = FileExtensionLower(fileName);
  return !ext.empty() && FindFormatByExtension(ext) != nullptr;
}
