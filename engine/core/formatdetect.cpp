#include "core/formatdetect.h"

#include <algorithm>
#include <vector>

#include "core/formatregistry.h"
#include "core/pxstream.h"

namespace {

struct Candidate {
  int rank;
  int order;  // position in the table, for equal ranks
  int32_t format;
  TPxFormatTest test;
};

// Every content test of the table, in the order they are asked.
std::vector<Candidate> Candidates() {
  std::vector<Candidate> all;
  int order = 0;
  for (int i = 0; const TPxFormatEntry* e = FormatAt(i); ++i) {
    for (const TPxContentTest& t : e->Tests)
      if (t.Test) all.push_back({t.Rank, order++, e->FileFormat, t.Test});
  }
  std::sort(all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return a.rank != b.rank ? a.rank < b.rank : a.order < b.order; });
  return all;
}

}  // namespace

int32_t FindStreamFormat(TPxStream& stream) {
  const int64_t start = stream.Position();
  int32_t result = 0;
  try {
    for (const Candidate& c : Candidates()) {
      stream.SetPosition(start);
      if (c.test(stream)) {
        result = c.format;
        break;
      }
    }
  } catch (...) {
    // A test that fails on odd data decides nothing.
  }
  stream.SetPosition(start);
  return result;
}

namespace {

// Icons and cursors share one layout, and one reader takes JPEG 2000 boxes
// and bare codestreams: either name fits the other's content.
bool SameFamily(int32_t a, int32_t b) {
  auto in = [&](int32_t x, int32_t y) { return (a == x || a == y) && (b == x || b == y); };
  return a == b || in(6, 7) || in(13, 14);
}

// True when the row has no content test (its files are known by name
// only) or one of its tests accepts the stream.
bool RowAccepts(const TPxFormatEntry& row, TPxStream& stream) {
  const int64_t start = stream.Position();
  bool tested = false, accepted = false;
  try {
    for (const TPxContentTest& t : row.Tests) {
      if (!t.Test) continue;
      tested = true;
      stream.SetPosition(start);
      if (t.Test(stream)) {
        accepted = true;
        break;
      }
    }
  } catch (...) {
    // A test that fails on odd data accepts nothing.
  }
  stream.SetPosition(start);
  return !tested || accepted;
}

}  // namespace

TPxReadChoice ChooseFileReadFormat(const std::string& fileName) {
  const std::string ext = FileExtensionLower(fileName);
  const TPxFormatEntry* byName = FindFormatByExtension(ext);
  TPxFileStream file;
  if (!file.Open(fileName, TPxFileStream::fmOpenRead)) return {byName ? byName->FileFormat : 0, {}};
  if (byName && RowAccepts(*byName, file)) return {byName->FileFormat, {}};
  const int32_t found = FindStreamFormat(file);
  if (found == 0 || (byName && SameFamily(found, byName->FileFormat))) return {byName ? byName->FileFormat : 0, {}};
  const std::string content = FormatName(found);
  if (byName)
    return {found, "The content of this file is " + content + ", although its extension ." + ext + " stands for " +
                       byName->Name() + "; it was read as " + content};
  const std::string why = ext.empty() ? "The file name has no extension" : "The extension ." + ext + " names no format this program reads";
  return {found, why + "; the content is " + content + " and was read as such"};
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
