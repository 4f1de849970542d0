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
