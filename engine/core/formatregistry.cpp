/*
 * Keeps the process-wide table of image formats and answers lookups by index, number or extension.
 * Lookups lock the registry for their own scan and return a pointer into the table, which callers
 * read after the lock is released; this works because a row is not altered once it is appended.
 * Scans run from the front, so the row registered first wins when two share a number or an
 * extension. ClearFormatRegistry ends the life of every pointer handed out before it.
 */
#include "core/formatregistry.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct Registry {
  std::mutex lock;
  std::deque<TPxFormatEntry> entries;  // a deque keeps entry addresses stable
};

// A function-local static is built on the first call, so a format can be registered from another
// file's static initialiser without depending on the order in which files are initialised.
Registry& TheRegistry() {
  static Registry r;
  return r;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // With start equal to the size, find returns npos and the pass adds nothing, so "JPG;" gives
  // just "JPG".
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

void RegisterFormat(const TPxFormatEntry& entry) {
  TPxFormatEntry copy = entry;
  if (copy.DisplayName.size() > 80) copy.DisplayName.resize(80);
  if (copy.Extensions.size() > 80) copy.Extensions.resize(80);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.entries.push_back(std::move(copy));
}

void ClearFormatRegistry() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.entries.clear();
}

int FormatCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return static_cast<int>(r.entries.size());
}

const TPxFormatEntry* FormatAt(int index) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return index >= 0 && index < static_cast<int>(r.entries.size()) ? &r.entries[index] : nullptr;
}

const TPxFormatEntry* FindFormatByNumber(int32_t fileFormat) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (const TPxFormatEntry& e : r.entries)
    if (e.FileFormat == fileFormat) return &e;
  return nullptr;
}

const TPxFormatEntry* FindFormatByExtension(const std::string& extension) {
  if (extension.empty()) return nullptr;
  std::string wanted = Upper(extension);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (const TPxFormatEntry& e : r.entries) {
    for (const std::string& ext : SplitExtensions(e.Extensions))
      if (Upper(ext) == wanted) return &e;
  }
  return nullptr;
}

int ExtensionCount(int32_t fileFormat) {
  // FindFormatByNumber takes the lock itself and std::mutex is not recursive, so it must not be
  // called with the lock held.
  const TPxFormatEntry* e = FindFormatByNumber(fileFormat);
  return e ? static_cast<int>(SplitExtensions(e->Extensions).size()) : 0;
}

std::string ExtensionAt(int32_t fileFormat, int index) {
  const TPxFormatEntry* e = FindFormatByNumber(fileFormat);
  if (!e || index < 0) return {};
  std::vector<std::string> exts = SplitExtensions(e->Extensions);
  return index < static_cast<int>(exts.size()) ? exts[index] : std::string{};
}

std::string FormatName(int32_t fileFormat) {
  const TPxFormatEntry* e = FindFormatByNumber(fileFormat);
  return e ? e->Name() : std::string("unknown");
}

std::string FileExtensionLower(const std::string& fileName) {
  size_t slash = fileName.find_last_of('/');
  size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  // For "photo." dot + 1 equals the length, which substr accepts, giving an empty extension.
  std::string ext = fileName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsKnownFileExtension(const std::string& fileName) {
  std::string ext = FileExtensionLower(fileName);
  return !ext.empty() && FindFormatByExtension(ext) != nullptr;
}
