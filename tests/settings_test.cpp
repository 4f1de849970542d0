/*
 * Follows a setting from text to use: IniDocument parses and edits text in memory, IniFile does
 * the same against a file on disk, LoadConversionSettings turns the text into ranged values, and
 * SettingsFilePathFor decides where the file lives. Value rules are run from one table, where each
 * row pairs a small file text with the field to read and the number expected. Tests that touch the
 * disk work inside their own ScratchDir.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/convsettings.h"
#include "app/inifile.h"
#include "app/settingspath.h"
#include "scratchdir.h"

namespace fs = std::filesystem;

namespace {

// Section and key lookups ignore case and the blanks around a line's key and value are dropped,
// but a key counts only within its own section: Compress exists under JPEG and is still absent
// from GIF.
TEST(IniDocument, NamesMatchWithoutCaseAndValuesAreTrimmed) {
  IniDocument ini("[Gif]\n  version = 87 \n[JPEG]\nCompress=20\n");
  EXPECT_EQ(ini.ReadString("GIF", "VERSION", "x"), "87");
  EXPECT_EQ(ini.ReadInteger("jpeg", "compress", -1), 20);
  EXPECT_FALSE(ini.ValueExists("GIF", "Compress"));  // a key of another section
  EXPECT_EQ(ini.ReadString("PNG", "Compression", "fallback"), "fallback");
}

// The whole value must be a number. "12x" is not cut down to 12, an empty value is not 0, and
// 99999999999, which is beyond 32 bits, is neither wrapped nor clamped; all three give the
// fallback 3. A leading sign is accepted.
TEST(IniDocument, MalformedIntegersReadAsTheFallback) {
  IniDocument ini("[S]\na=12x\nb=\nc=99999999999\nd=-7\ne=+5\n");
  EXPECT_EQ(ini.ReadInteger("S", "a", 3), 3);
  EXPECT_EQ(ini.ReadInteger("S", "b", 3), 3);
  EXPECT_EQ(ini.ReadInteger("S", "c", 3), 3);
  EXPECT_EQ(ini.ReadInteger("S", "d", 3), -7);
  EXPECT_EQ(ini.ReadInteger("S", "e", 3), 5);
}

TEST(IniDocument, WritingOneKeyLeavesEveryOtherLineAsItWas) {
  // The text uses CR LF line ends, a comment, an unknown key and a blank line, so that any
  // rewriting of untouched lines shows in the comparison.
  const std::string text =
      "; written by hand\r\n[GIF]\r\nVersion=87\r\nUnknown=keep me\r\n\r\n[PNG]\r\nCompression=3\r\n";
  IniDocument ini(text);
  // The three writes take different routes. An existing key has its value replaced on the spot and
  // keeps its spelling "Version"; a new key goes after the last key of its section, before the
  // blank line; a new section is appended at the end. Added lines take the CR LF ends of the text.
  ini.WriteString("gif", "version", "89");
  ini.WriteString("GIF", "Interlaced", "1");
  ini.WriteString("TIFF", "Compress", "2");
  EXPECT_EQ(ini.Text(),
            "; written by hand\r\n[GIF]\r\nVersion=89\r\nUnknown=keep me\r\nInterlaced=1\r\n\r\n[PNG]\r\n"
            "Compression=3\r\n[TIFF]\r\nCompress=2\r\n");
  ini.DeleteKey("GIF", "UNKNOWN");
  EXPECT_FALSE(ini.ValueExists("GIF", "Unknown"));
  EXPECT_EQ(ini.ReadString("PNG", "Compression", ""), "3");
}

TEST(IniFile, FirstWriteCreatesTheFileAndItsFolderAndKeepsKeysWrittenByOthers) {
  ScratchDir dir;
  // Neither "config" nor "Pictomorph" exists yet, so the first write has to create both folder
  // levels.
  const fs::path path = dir / "config" / "Pictomorph" / "settings.ini";
  IniFile mine(path);
  EXPECT_FALSE(mine.ValueExists("JPEG", "Compress"));

  ASSERT_TRUE(mine.WriteInteger("JPEG", "Compress", 20));
  ASSERT_TRUE(fs::exists(path));
  // Another writer (the options library) adds a key after this object read the file.
  IniFile other(path);
  ASSERT_TRUE(other.WriteString("BMP", "Format", "O"));
  // mine last saw the file before Format was added. The write must therefore merge its one key
  // into what is on disk now; saving its older copy would lose Format=O.
  ASSERT_TRUE(mine.WriteString("JPEG", "Smooth", "5"));

  IniFile reread(path);
  EXPECT_EQ(reread.ReadInteger("JPEG", "Compress", 0), 20);
  EXPECT_EQ(reread.ReadInteger("JPEG", "Smooth", 0), 5);
  EXPECT_EQ(reread.ReadString("BMP", "Format", ""), "O");
  EXPECT_EQ(FileNames(path.parent_path()), std::vector<std::string>{"settings.ini"});  // no temporary left
}

// These numbers are what a user without a settings file gets, so changing a default changes the
// output of every conversion that relies on it.
TEST(ConversionSettings, AnEmptyFileGivesTheDefaults) {
  const ConversionSettings s = LoadConversionSettings(IniDocument(""));
  EXPECT_EQ(s.GifVersion, 89);
  EXPECT_EQ(s.GifInterlaced, 0);
  EXPECT_EQ(s.GifTransparent, 0);
  EXPECT_EQ(s.GifColor, 0);
  EXPECT_EQ(s.JpegProgressive, 0);
  EXPECT_EQ(s.JpegCompress, 10);  // quality 90
  EXPECT_EQ(s.JpegSmooth, 10);
  EXPECT_EQ(s.Jpeg2000Compress, 75);
  EXPECT_EQ(s.PcxVersion, 5);
  EXPECT_EQ(s.PngInterlaced, 0);
  EXPECT_EQ(s.PngCompression, 5);
  EXPECT_EQ(s.TiffCompress, 0);
  EXPECT_EQ(s.TiffColor, 0);
  EXPECT_EQ(s.TgaCompress, 1);
  EXPECT_EQ(s.BmpFormat, "W");
  EXPECT_EQ(s.BmpEncode, 0);
  EXPECT_EQ(s.DibFormat, "W");
  EXPECT_EQ(s.DibEncode, 0);
}

// One table row: the file text, a function that picks the field under test, and the value it must
// have. The function lets rows for different fields share a single test body.
struct ReadCase {
  const char* ini;
  std::function<int(const ConversionSettings&)> field;
  int expected;
};

// Shown in test names and failures as the file text, on one line.
void PrintTo(const ReadCase& c, std::ostream* os) {
  // GoogleTest calls PrintTo for parameters of this type; line feeds become blanks so a case stays
  // on one line.
  for (const char* p = c.ini; *p; ++p) *os << (*p == '\n' ? std::string(" ") : std::string(1, *p));
}

class SettingReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingReads, ReduceClampAndInterpret) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(c.field(LoadConversionSettings(IniDocument(c.ini))), c.expected) << c.ini;
}

int GifVersion(const ConversionSettings& s) { return s.GifVersion; }
int PngCompression(const ConversionSettings& s) { return s.PngCompression; }
int J2k(const ConversionSettings& s) { return s.Jpeg2000Compress; }
int TiffCompress(const ConversionSettings& s) { return s.TiffCompress; }
int JpegCompress(const ConversionSettings& s) { return s.JpegCompress; }
// The format fields are text, so these two readers turn "is it O" into 1 or 0 to fit the table's
// int column.
int BmpOs2(const ConversionSettings& s) { return s.BmpFormat == "O"; }
int DibOs2(const ConversionSettings& s) { return s.DibFormat == "O"; }
int GifColor(const ConversionSettings& s) { return s.GifColor; }
int TgaCompress(const ConversionSettings& s) { return s.TgaCompress; }
int PngInterlaced(const ConversionSettings& s) { return s.PngInterlaced; }

// Where a row speaks of the low byte, the value is reduced modulo 256 first and clamped
// afterwards: 265 - 256 = 9 and 258 - 256 = 2, while -1 becomes 255 and is then held at 9. JPEG
// has no clamp, so 300 gives 300 - 256 = 44. TIFF accepts 6 but turns 7 into 5, so an excessive
// value does not end at the highest valid one.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingReads,
    ::testing::Values(
        ReadCase{"[GIF]\nVersion=87\n", GifVersion, 87},
        ReadCase{"[GIF]\nVersion=87a\n", GifVersion, 89},  // only the exact text 87
        ReadCase{"[PNG]\nCompression=12\n", PngCompression, 9},
        ReadCase{"[PNG]\nCompression=265\n", PngCompression, 9},  // low byte 9
        ReadCase{"[PNG]\nCompression=-1\n", PngCompression, 9},   // low byte 255, clamped
        ReadCase{"[PNG]\nCompression=258\n", PngCompression, 2},  // low byte 2, under the clamp
        ReadCase{"[PNG]\nCompression=high\n", PngCompression, 5}, // not a number: the default
        ReadCase{"[PNG]\nInterlaced=yes\n", PngInterlaced, 0},    // only "1" is on
        ReadCase{"[JPEG2000]\nLossy=0\nCompress=50\n", J2k, 0},
        ReadCase{"[JPEG2000]\nCompress=50\n", J2k, 75},  // without Lossy Compress is not read
        ReadCase{"[JPEG2000]\nLossy=1\nCompress=50\n", J2k, 50},
        ReadCase{"[JPEG2000]\nLossy=yes\nCompress=150\n", J2k, 99},
        ReadCase{"[JPEG2000]\nLossy=1\n", J2k, 75},
        ReadCase{"[TIFF]\nCompress=7\n", TiffCompress, 5},
        ReadCase{"[TIFF]\nCompress=6\n", TiffCompress, 6},  // Deflate
        ReadCase{"[JPEG]\nCompress=300\n", JpegCompress, 44},  // low byte, no clamp
        ReadCase{"[BMP]\nFormat=O\n", BmpOs2, 1},
        ReadCase{"[BMP]\nFormat=o\n", BmpOs2, 0},  // lower case reads as Windows
        ReadCase{"[DIB]\nFormat=O\n[BMP]\nFormat=W\n", DibOs2, 1},
        ReadCase{"[GIF]\nColor=16777215\n", GifColor, 16777215},  // a whole 32-bit value
        ReadCase{"[TGA]\nCompress=0\n", TgaCompress, 0},
        ReadCase{"[TGA]\nCompress=2\n", TgaCompress, 1}));

TEST(ConversionSettings, KnowsItsKeysWhateverTheirCase) {
  EXPECT_TRUE(IsFormatSettingKey("jpeg", "compress"));
  EXPECT_TRUE(IsFormatSettingKey("JPEG2000", "Lossy"));
  EXPECT_FALSE(IsFormatSettingKey("JPEG", "Quality"));
  EXPECT_FALSE(IsFormatSettingKey("Convert", "Format"));  // a setup key, not a save option
}

TEST(SettingsPath, UsesTheProgramFolderWhenItCanBeWritten) {
  ScratchDir dir;
  // The program folder wins although both per-user locations are offered. Finding out whether it
  // can be written must not leave a file behind, which the next check confirms.
  EXPECT_EQ(SettingsFilePathFor(dir.path(), "/xdg", "/home/u"), dir / "settings.ini");
  EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{});  // the probe left nothing
}

TEST(SettingsPath, FallsBackToThePerUserFolder) {
  ScratchDir dir;
  const fs::path gone = dir / "no-such-folder";
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  // Order of choice once the program folder is out: the XDG folder if it is an absolute path, else
  // .config below the home folder. An unset, an empty and a relative XDG value are treated alike.
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/Pictomorph/settings.ini"},
      {nullptr, "/home/u", "/home/u/.config/Pictomorph/settings.ini"},
      {"", "/home/u", "/home/u/.config/Pictomorph/settings.ini"},
      {"relative/dir", "/home/u", "/home/u/.config/Pictomorph/settings.ini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFilePathFor(gone, c.xdg, c.home), c.expected) << (c.xdg ? c.xdg : "(unset)");
}

TEST(SettingsPath, AnExistingSettingsFileThatCannotBeWrittenSendsWritesElsewhere) {
  // A folder in the file's place refuses writing even to root, unlike
  // permission bits.
  ScratchDir dir;
  fs::create_directory(dir / "settings.ini");
  EXPECT_EQ(SettingsFilePathFor(dir.path(), "/xdg", "/home/u"), "/xdg/Pictomorph/settings.ini");
}

}  // namespace
