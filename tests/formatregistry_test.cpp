/*
 * Checks the table of image formats and the detection built on it: lookups by position, number and
 * extension, then recognition from a stream's bytes, from a file, and from a file's bytes weighed
 * against its name. The inputs are mostly a signature plus padding, since no picture is decoded.
 * The file tests write them into a folder named after the process id and delete it at the end. The
 * table is shared by the whole process, and no test takes out the entry that one of them
 * registers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/formatdetect.h"
#include "core/formatregistry.h"
#include "core/pxstream.h"

namespace fs = std::filesystem;

// Position counts as well as content: 16 stands between 12 and 13, and 15 is left out. Only the
// first 17 positions are compared, so entries behind them do not disturb the test.
TEST(FormatRegistry, BuiltInEntriesInOrder) {
  const int32_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 13, 14, 17, 18};
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    const TPxFormatEntry* e = FormatAt(i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->FileFormat, expected[i]) << "entry " << i;
  }
  EXPECT_EQ(FindFormatByNumber(15), nullptr);  // AVI has no entry
  EXPECT_EQ(FindFormatByNumber(11)->DisplayName, "Targa Bitmap");
  // Formats without a reader or writer by design say so; every other row
  // either has the function or is reported as not supported yet.
  EXPECT_TRUE(FindFormatByNumber(7)->Flags & pxfNeverWrites);
  EXPECT_TRUE(FindFormatByNumber(9)->Flags & pxfNeverWrites);
  EXPECT_TRUE(FindFormatByNumber(17)->Flags & pxfNeverReads);
  EXPECT_FALSE(FindFormatByNumber(18)->Flags & pxfNeverWrites);
  EXPECT_NE(FindFormatByNumber(5)->Reader, nullptr);
  EXPECT_NE(FindFormatByNumber(5)->Writer, nullptr);
  // A null from FormatAt marks the end of the table, so the loop needs no count.
  for (int i = 0; const TPxFormatEntry* e = FormatAt(i); ++i) {
    if (!e->BuiltIn) continue;
    EXPECT_FALSE(e->ShortName.empty()) << e->DisplayName;
    // The rule runs one way: the flag demands a null function, but a null function without the
    // flag passes.
    if (e->Flags & pxfNeverReads) {
      EXPECT_EQ(e->Reader, nullptr) << e->Name();
    }
    if (e->Flags & pxfNeverWrites) {
      EXPECT_EQ(e->Writer, nullptr) << e->Name();
    }
  }
}

// Extensions are given without a dot and must match one whole item of a format's list: "bm" is
// only the start of an item, and "TIF;TIFF" is two items joined, so both find nothing.
TEST(FormatRegistry, FindsExtensionsInAnyCase) {
  struct Case { const char* ext; int32_t format; } cases[] = {
      {"pix", 11}, {"PiX", 11}, {"TARGA", 11}, {"jpe", 3}, {"JIF", 3}, {"j2c", 14}, {"jpx", 14}, {"pxm", 12}, {"Eps", 17},
      {"wbmp", 16}, {"rle", 5}, {"avi", 0}, {"", 0}, {"bm", 0}, {"TIF;TIFF", 0},
  };
  for (const Case& c : cases) {
    const TPxFormatEntry* e = FindFormatByExtension(c.ext);
    // A null entry is turned into 0, which lets the table write "not found" as format 0.
    EXPECT_EQ(e ? e->FileFormat : 0, c.format) << c.ext;
  }
}

// Format 11 has 7 extensions, so valid indexes run from 0 to 6; 7 and -1 probe just outside both
// ends. A number without an entry, such as 15, counts 0 instead of failing.
TEST(FormatRegistry, ExtensionListsByNumber) {
  EXPECT_EQ(ExtensionCount(11), 7);
  EXPECT_EQ(ExtensionAt(11, 0), "TGA");
  EXPECT_EQ(ExtensionAt(11, 5), "PIX");
  EXPECT_EQ(ExtensionAt(11, 6), "WIN");
  EXPECT_EQ(ExtensionAt(11, 7), "");
  EXPECT_EQ(ExtensionAt(11, -1), "");
  EXPECT_EQ(ExtensionCount(15), 0);
  EXPECT_EQ(ExtensionAt(15, 0), "");
}

TEST(FormatRegistry, KnownFileExtensions) {
  struct Case { const char* name; bool known; } cases[] = {
      {"photo.pix", true}, {"scan.win", true}, {"arrow.CUR", true}, {"drawing.wmf", true}, {"page.eps", true},
      {"doc.pdf", true},   {"C:/x/y.Jpeg", true}, {"clip.avi", false},  {"README", false},
      {"dot.", false},     {"folder.bmp/file", false}, {"archive.tar.gz", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKnownFileExtension(c.name), c.known) << c.name;
}

TEST(FormatRegistry, RegisteredFormatIsFoundByExtensionAndContent) {
  TPxFormatEntry e;
  e.FileFormat = 1001;
  e.DisplayName = std::string(100, 'n');
  e.Extensions = "QQX";
  e.Reader = [](TPxLoadCall&) {};
  // This test moves the stream by four bytes, so the position check at the end also shows that
  // detection rewinds after a custom test has read.
  e.Tests[0].Test = [](TPxStream& s) {
    char magic[4] = {};
    return s.Read(magic, 4) == 4 && std::string(magic, 4) == "QQX1";
  };
  RegisterFormat(e);
  const TPxFormatEntry* found = FindFormatByExtension("qqx");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->FileFormat, 1001);
  EXPECT_EQ(found->DisplayName.size(), 80u);  // cut to 80 characters
  // Registered tests run before the built-in signatures ("BM" would match).
  TPxMemoryStream s("QQX1BM0123456789012345", 22);
  EXPECT_EQ(FindStreamFormat(s), 1001);
  EXPECT_EQ(s.Position(), 0);
}

namespace {

// The result is exactly size bytes long, which lets a case sit right at a length limit.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, size_t size) {
  std::vector<uint8_t> v(head);
  v.resize(size, 0x20);  // spaces: no signature of their own
  return v;
}

int32_t Detect(const std::vector<uint8_t>& bytes) {
  TPxMemoryStream s(bytes.data(), bytes.size());
  return FindStreamFormat(s);
}

}  // namespace

TEST(FindStreamFormat, SignaturesAndTheirSizeBounds) {
  // Pairs one byte apart pin the shortest accepted length: BMP needs 15 bytes, GIF 14, PCX 129 and
  // the JFIF header 13. The II and MM marks are enough for TIFF at 9 bytes, whatever magic number
  // follows.
  struct Case { const char* what; std::vector<uint8_t> bytes; int32_t format; } cases[] = {
      {"JPEG stream header", Bytes({'J', 'F', 'I', 'F', 0}, 13), 3},
      {"JPEG stream header, 12 bytes", Bytes({'J', 'F', 'I', 'F', 0}, 12), 0},
      {"GIF, 14 bytes", Bytes({'G', 'I', 'F', '8', '9', 'a'}, 14), 2},
      {"GIF, 13 bytes", Bytes({'G', 'I', 'F', '8', '9', 'a'}, 13), 0},
      {"PCX stream header", Bytes({'P', 'C', 'X', '2', 0}, 13), 4},
      {"old PCX stream header", Bytes({'P', 'C', 'X', 0}, 5), 4},
      {"old PCX header needs its zero", Bytes({'P', 'C', 'X', 'Y'}, 200), 0},
      {"BMP, 15 bytes", Bytes({'B', 'M'}, 15), 5},
      {"BMP, 14 bytes", Bytes({'B', 'M'}, 14), 0},
      {"PCX, 129 bytes", Bytes({10, 5}, 129), 4},
      {"PCX, 128 bytes", Bytes({10, 5}, 128), 0},
      {"PCX version 6", Bytes({10, 6}, 129), 0},
      {"TIFF stream header", Bytes({'T', 'I', 'F', 'F', 0}, 13), 1},
      {"TIFF with a wrong magic number", Bytes({'I', 'I', 0, 0}, 9), 1},
      {"TIFF big-endian, 8 bytes", Bytes({'M', 'M', 0, 42}, 8), 0},
      {"PNG", Bytes({137, 80, 78, 71, 13, 10, 26, 10}, 9), 8},
      {"JPEG 2000 box", Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 10}, 40), 13},
      {"JPEG 2000 codestream", Bytes({255, 79, 255, 81}, 40), 14},
      {"nothing", Bytes({1, 2, 3}, 300), 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(c.bytes), c.format) << c.what;
}

TEST(FindStreamFormat, JpegStartWithinTheFirstHundredOffsets) {
  // Offsets 0 to 99 are searched, so 99 bytes of junk still give format 3 and 100 do not. The 50
  // bytes added behind the marker keep it away from the end of the data.
  for (size_t junk : {0u, 1u, 99u, 100u, 101u}) {
    std::vector<uint8_t> v(junk, 0x20);
    v.insert(v.end(), {0xFF, 0xD8, 0xFF, 0xE0});
    v.resize(v.size() + 50, 0x20);
    EXPECT_EQ(Detect(v), junk <= 99 ? 3 : 0) << junk << " bytes of junk";
  }
}

// Read from offset 0, these 47 bytes would pass as a GIF, which needs only 14; from offset 7 the
// remaining 40 are a BMP.
TEST(FindStreamFormat, DetectsFromTheCurrentPositionAndRestoresIt) {
  std::vector<uint8_t> v = Bytes({'G', 'I', 'F'}, 7);  // a GIF signature before the position counts for nothing
  std::vector<uint8_t> bmp = Bytes({'B', 'M'}, 40);
  v.insert(v.end(), bmp.begin(), bmp.end());
  TPxMemoryStream s(v.data(), v.size());
  s.SetPosition(7);
  EXPECT_EQ(FindStreamFormat(s), 5);
  EXPECT_EQ(s.Position(), 7);
}

TEST(FindFileFormat, ContentCheckedAgainstTheExtension) {
  const fs::path dir = fs::temp_directory_path() / ("pxm-detect-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<uint8_t> bmp = Bytes({'B', 'M'}, 60);
  for (const char* name : {"a.bmp", "a.DIB", "a.gif", "a.xyz", "a"}) {
    // Declared inside the loop, so each stream is destroyed before detection opens its file.
    TPxFileStream f;
    ASSERT_TRUE(f.Open((dir / name).string(), TPxFileStream::fmCreate));
    f.Write(bmp.data(), bmp.size());
  }
  // With check set, the content's format must also own the extension: BMP bytes in a.gif give 0,
  // and 5 without the check. An unknown extension fails the check too, and a missing file gives 0.
  struct Case { const char* name; bool check; int32_t format; } cases[] = {
      {"a.bmp", true, 5}, {"a.DIB", true, 5}, {"a.gif", true, 0}, {"a.gif", false, 5},
      {"a.xyz", true, 0}, {"a", false, 5},    {"missing.bmp", false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFileFormat((dir / c.name).string(), c.check), c.format) << c.name;
  fs::remove_all(dir);
}

// A file is read as its extension says unless its content is another known
// format; then as its content, with a note naming both.
TEST(ChooseFileReadFormat, ContentOverridesAWrongOrUnknownExtension) {
  const fs::path dir = fs::temp_directory_path() / ("pxm-choose-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<uint8_t> png = Bytes({137, 80, 78, 71, 13, 10, 26, 10}, 60);
  const std::vector<uint8_t> bmp = Bytes({'B', 'M'}, 60);
  // The header takes 11 bytes and 3 x 2 pixels of 3 bytes take 18, together 29.
  const std::vector<uint8_t> pnm = Bytes({'P', '6', ' ', '3', ' ', '2', ' ', '2', '5', '5', '\n'}, 29);
  // A 6-byte header with type 1 (icon) and one 16-byte directory entry, whose last fields give 40
  // bytes of data at offset 22, right behind it.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
  ico.resize(ico.size() + 40, 0);
  // Two zero header bytes, width 8, height 2, then one byte for each row.
  const std::vector<uint8_t> wbmp = {0, 0, 8, 2, 0xFF, 0x00};
  const std::vector<uint8_t> jp2 = Bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 10}, 40);
  struct Case {
    const char* name;
    // A reference can hold the temporaries of the two text cases only because brace initialisation
    // of an aggregate extends their life to that of the array. Giving Case a constructor would
    // leave them dangling.
    const std::vector<uint8_t>& bytes;
    int32_t format;
    std::vector<const char*> noteHas;  // empty: no note
  } cases[] = {
      {"png.jpg", png, 8, {"content of this file is PNG", ".jpg", "JPEG"}},
      {"png.pbm", png, 8, {"content of this file is PNG", ".pbm", "PNM"}},
      {"bmp.BMP", bmp, 5, {}},
      {"pixmap.pnm", pnm, 12, {"extension .pnm names no format", "PNM"}},
      {"pngfile", png, 8, {"no extension", "PNG"}},
      {"icon.cur", ico, 7, {}},  // icons and cursors share their layout
      {"text.xyz", Bytes({'h', 'i'}, 60), 0, {}},
      {"wireless.wbmp", wbmp, 16, {}},  // known by name only
      {"boxes.jpx", jp2, 14, {}},       // one reader takes boxes and codestreams
      {"text.png", Bytes({'h', 'i'}, 60), 8, {}},  // nothing better than the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block ends the stream's life before the file is opened again for detection.
      TPxFileStream f;
      ASSERT_TRUE(f.Open((dir / c.name).string(), TPxFileStream::fmCreate));
      f.Write(c.bytes.data(), c.bytes.size());
    }
    const TPxReadChoice choice = ChooseFileReadFormat((dir / c.name).string());
    EXPECT_EQ(choice.format, c.format);
    if (c.noteHas.empty()) {
      EXPECT_EQ(choice.note, "");
    }
    // Only fragments of the note are compared, so its wording may change around them.
    for (const char* part : c.noteHas) EXPECT_NE(choice.note.find(part), std::string::npos) << choice.note;
  }
  fs::remove_all(dir);
}
