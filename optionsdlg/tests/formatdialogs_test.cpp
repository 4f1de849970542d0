// The eight format dialogs, driven through the library's exports: what they
// show for what settings.ini holds, what OK writes, that Cancel writes
// nothing, their help topics and their layout.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWidgetAction>
#include <map>
#include <vector>

#include "app/convsettings.h"
#include "dialogdriver.h"
#include "suites.h"

namespace {

// What one dialog is expected to look like, and how to call it. The tests that loop over kDialogs
// compare the live dialog with these values.
struct Dialog {
  const char* exportName;
  int mode;  // for the BMP/DIB export; -1 for the others
  const char* caption;
  // Compared with QWidget::size(), which leaves out the window frame.
  QSize clientSize;
  // Only the file name of the help page, without its folder.
  const char* helpTopic;
};

// Nine rows for eight exports: the BMP export appears once for mode 1 and once for mode 2, with
// the same caption, size and help page.
const Dialog kDialogs[] = {
    {"Invoke_GIFOptionsDialog", -1, "GIF Save Options", {307, 232}, "GIF_Save_Options.htm"},
    {"Invoke_JPGOptionsDialog", -1, "JPEG Save Options", {401, 296}, "JPEG_Save_Options.htm"},
    {"Invoke_JPG2000OptionsDialog", -1, "JPEG 2000 Options", {404, 209}, "JPEG_2000_Save_Options.htm"},
    {"Invoke_PCXOptionsDialog", -1, "PCX Save Options", {307, 144}, "PCX_Save_Options.htm"},
    {"Invoke_PNGOptionsDialog", -1, "PNG Save Options", {307, 199}, "PNG_Save_Options.htm"},
    {"Invoke_TiffOptionsDialog", -1, "TIFF Save Options", {307, 310}, "TIFF_Save_Options.htm"},  // one radio more than the classic 303
    {"Invoke_TGAOptionsDialog", -1, "TGA Save Options", {307, 119}, "TGA_Save_Options.htm"},
    {"Invoke_BMPOptionsDialog", 1, "BMP/DIB Save Options", {307, 200}, "BMP_DIB_Save_Options.htm"},
    {"Invoke_BMPOptionsDialog", 2, "BMP/DIB Save Options", {307, 200}, "BMP_DIB_Save_Options.htm"},
};

// Null when no button has the text, or when the first button with it is not a radio button. Cases
// that click the result directly depend on the exact caption.
QRadioButton* RadioText(QDialog* d, const char* text) {
  return qobject_cast<QRadioButton*>(ButtonByText(d, QString::fromUtf8(text)));
}

// A missing radio counts as not checked, so expecting a tick records a failure instead of crashing
// on a null pointer.
bool Checked(QDialog* d, const char* text) {
  QRadioButton* radio = RadioText(d, text);
  return radio && radio->isChecked();
}

// Collects what a drive function saw, for checking after the call returns.
struct Seen {
  QStringList wrong;
  // Used in drive functions in place of QVERIFY, which returns from the enclosing function when it
  // fails. Inside the lambda that would skip the OK or Cancel press and leave the modal dialog
  // open. Here the failure is noted and the run goes on to close the dialog.
  void Expect(bool condition, const QString& what) {
    if (!condition) wrong << what;
  }
};

// Gives absent keys a visible text, so a case can expect absence with the same string comparison
// as for a value.
QString KeyText(const IniDocument& ini, const char* section, const char* key) {
  auto value = ini.Find(section, key);
  return value ? QString::fromStdString(*value) : QString("<absent>");
}

// A case of one export: settings.ini before, what to look at and do in the
// dialog, then OK; the keys expected afterwards ("<absent>" for none).
struct OkCase {
  const char* name;
  const char* exportName;
  // Negative for exports that take no mode, since CallExport picks the function signature by its
  // sign.
  int mode;
  // Full text of settings.ini before the call; an empty string means the file does not exist.
  std::string before;
  // Must leave the dialog open, because the test presses OK right after it.
  std::function<void(QDialog*, Seen&)> drive;
  // Section, key and expected text. The pointers are not owned, so they have to refer to strings
  // that outlive the case, such as literals.
  std::vector<std::tuple<const char*, const char*, const char*>> after;
};

std::vector<OkCase> OkCases() {
  std::vector<OkCase> cases;
  // Starts without a file, so the box is clear and a single click ticks it. The colour is not
  // touched and is expected as 0.
  cases.push_back({"GIF every control changed", "Invoke_GIFOptionsDialog", -1, "",
                   [](QDialog* d, Seen&) {
                     RadioText(d, "Version 87a")->click();
                     RadioText(d, "Interlaced")->click();
                     Child<QCheckBox>(d, "CheckBox1")->click();
                   },
                   {{"GIF", "Version", "87"}, {"GIF", "Interlaced", "1"}, {"GIF", "Transparent", "1"},
                    {"GIF", "Color", "0"}}});
  // Clicks nothing, so OK has to write back what it read. Color=255 is pure red, as red sits in
  // the low byte.
  cases.push_back({"GIF stored values shown and kept", "Invoke_GIFOptionsDialog", -1,
                   "[GIF]\nVersion=87\nInterlaced=1\nTransparent=1\nColor=255\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "Version 87a"), "87a not selected");
                     s.Expect(Checked(d, "Interlaced"), "Interlaced not selected");
                     s.Expect(Child<QCheckBox>(d, "CheckBox1")->isChecked(), "transparency not ticked");
                     s.Expect(Child<QToolButton>(d, "ColorButton1")->isEnabled(), "colour button disabled");
                   },
                   {{"GIF", "Version", "87"}, {"GIF", "Interlaced", "1"}, {"GIF", "Transparent", "1"},
                    {"GIF", "Color", "255"}}});
  // Without transparency the stored colour is not shown, and OK writes the
  // button's own colour over it.
  cases.push_back({"GIF colour replaced when not transparent", "Invoke_GIFOptionsDialog", -1,
                   "[GIF]\nTransparent=0\nColor=255\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(!Child<QCheckBox>(d, "CheckBox1")->isChecked(), "transparency ticked");
                     s.Expect(!Child<QToolButton>(d, "ColorButton1")->isEnabled(), "colour button enabled");
                   },
                   {{"GIF", "Transparent", "0"}, {"GIF", "Color", "0"}}});
  // The stored text has to be exactly 87; "87a" falls back to 89a, and OK then replaces it with
  // 89.
  cases.push_back({"GIF version other than 87 is 89a", "Invoke_GIFOptionsDialog", -1, "[GIF]\nVersion=87a\n",
                   [](QDialog* d, Seen& s) { s.Expect(Checked(d, "Version 89a"), "89a not selected"); },
                   {{"GIF", "Version", "89"}}});
  // Each pair of controls is driven from the opposite side: 37 goes into a spin box and must reach
  // its slider, 60 goes into a slider and must reach its spin box.
  cases.push_back({"JPEG progressive with both levels", "Invoke_JPGOptionsDialog", -1, "",
                   [](QDialog* d, Seen& s) {
                     RadioText(d, "Progressive")->click();
                     Child<QSpinBox>(d, "SpinEdit1")->setValue(37);
                     Child<QSlider>(d, "TrackBar2")->setValue(60);
                     s.Expect(Child<QSlider>(d, "TrackBar1")->value() == 37, "TrackBar1 did not follow its spin box");
                     s.Expect(Child<QSpinBox>(d, "SpinEdit2")->value() == 60, "SpinEdit2 did not follow its trackbar");
                   },
                   {{"JPEG", "Progressive", "1"}, {"JPEG", "Compress", "37"}, {"JPEG", "Smooth", "60"}}});
  // Only the radio changes, so the levels 55 and 3 must survive OK while Progressive goes from 1
  // to 0.
  cases.push_back({"JPEG stored values shown", "Invoke_JPGOptionsDialog", -1,
                   "[JPEG]\nProgressive=1\nCompress=55\nSmooth=3\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "Progressive"), "Progressive not selected");
                     s.Expect(Child<QSlider>(d, "TrackBar1")->value() == 55, "TrackBar1 not at 55");
                     s.Expect(Child<QSpinBox>(d, "SpinEdit1")->value() == 55, "SpinEdit1 not at 55");
                     s.Expect(Child<QSpinBox>(d, "SpinEdit2")->value() == 3, "SpinEdit2 not at 3");
                     RadioText(d, "Standard")->click();
                   },
                   {{"JPEG", "Progressive", "0"}, {"JPEG", "Compress", "55"}, {"JPEG", "Smooth", "3"}}});
  // The factor is shown but disabled, and OK still writes the 40 instead of dropping it.
  cases.push_back({"JPEG 2000 lossless keeps a disabled factor", "Invoke_JPG2000OptionsDialog", -1,
                   "[JPEG2000]\nLossy=0\nCompress=40\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "Lossless"), "Lossless not selected");
                     s.Expect(Child<QSlider>(d, "TrackBar1")->value() == 40, "TrackBar1 not at 40");
                     s.Expect(!Child<QSlider>(d, "TrackBar1")->isEnabled(), "TrackBar1 enabled");
                     s.Expect(!Child<QSpinBox>(d, "SpinEdit1")->isEnabled(), "SpinEdit1 enabled");
                   },
                   {{"JPEG2000", "Lossy", "0"}, {"JPEG2000", "Compress", "40"}}});
  // The Lossy key is missing, so the dialog is expected to open on Lossy. Switching away and back
  // checks that the slider and spin box follow the choice in both directions.
  cases.push_back({"JPEG 2000 lossy again enables the factor", "Invoke_JPG2000OptionsDialog", -1,
                   "[JPEG2000]\nCompress=50\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "Lossy"), "Lossy not selected");
                     RadioText(d, "Lossless")->click();
                     s.Expect(!Child<QSlider>(d, "TrackBar1")->isEnabled(), "Lossless left TrackBar1 enabled");
                     RadioText(d, "Lossy")->click();
                     s.Expect(Child<QSlider>(d, "TrackBar1")->isEnabled(), "Lossy left TrackBar1 disabled");
                     s.Expect(Child<QSpinBox>(d, "SpinEdit1")->isEnabled(), "Lossy left SpinEdit1 disabled");
                     Child<QSpinBox>(d, "SpinEdit1")->setValue(0);  // below the range: held at 1
                   },
                   {{"JPEG2000", "Lossy", "1"}, {"JPEG2000", "Compress", "1"}}});
  // The digit is used three times: it picks the case name and the radio caption, and is itself the
  // value expected in the file.
  for (const char* version : {"0", "2"})
    cases.push_back({version[0] == '0' ? "PCX version 0" : "PCX version 2", "Invoke_PCXOptionsDialog", -1, "",
                     [version](QDialog* d, Seen&) {
                       RadioText(d, version[0] == '0' ? "Version 0" : "Version 2")->click();
                     },
                     {{"PCX", "Version", version}}});
  // Version 7 matches no radio, so the dialog falls back to version 5 and OK stores that in place
  // of the 7.
  cases.push_back({"PCX unknown version shows 5", "Invoke_PCXOptionsDialog", -1, "[PCX]\nVersion=7\n",
                   [](QDialog* d, Seen& s) { s.Expect(Checked(d, "Version 5"), "Version 5 not selected"); },
                   {{"PCX", "Version", "5"}}});
  cases.push_back({"PNG interlaced at level 9", "Invoke_PNGOptionsDialog", -1, "[PNG]\nCompression=2\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Child<QSlider>(d, "TrackBar1")->value() == 2, "TrackBar1 not at 2");
                     RadioText(d, "Interlaced")->click();
                     Child<QSlider>(d, "TrackBar1")->setValue(12);  // beyond the end: held at 9
                   },
                   {{"PNG", "Interlaced", "1"}, {"PNG", "Compression", "9"}}});
  // The position in this array is the number stored under Compress: LZW is 0, Uncompressed 5 and
  // Deflate 6.
  const char* tiffRadios[] = {"LZW compression", "Huffman encoding", "FAX - CCITT3", "FAX - CCITT4",
                              "Packbits",        "Uncompressed",     "Deflate (ZIP)"};
  for (int value = 0; value <= 6; ++value) {
    // OkCase keeps only pointers, so the expected digits come from literals; text made with
    // std::to_string would be gone before the case runs.
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6"};
    const char* radio = tiffRadios[value];
    // Every round opens on Uncompressed and CMYK, so the stored values are checked each time and
    // RGB is a real change from 1 to 0. In round 5 the radio clicked is the one already selected,
    // and the value must stay 5.
    cases.push_back({radio, "Invoke_TiffOptionsDialog", -1, "[TIFF]\nCompress=5\nColor=1\n",
                     [radio](QDialog* d, Seen& s) {
                       s.Expect(Checked(d, "Uncompressed"), "stored Uncompressed not shown");
                       s.Expect(Checked(d, "CMYK"), "stored CMYK not shown");
                       RadioText(d, radio)->click();
                       RadioText(d, "RGB")->click();
                     },
                     {{"TIFF", "Compress", digits[value]}, {"TIFF", "Color", "0"}}});
  }
  // The first number beyond the known 0 to 6. It opens on LZW, and OK turns the 7 into 0 although
  // only the colour was clicked.
  cases.push_back({"TIFF 7 opens on LZW", "Invoke_TiffOptionsDialog", -1, "[TIFF]\nCompress=7\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "LZW compression"), "LZW not selected");
                     RadioText(d, "CMYK")->click();
                   },
                   {{"TIFF", "Compress", "0"}, {"TIFF", "Color", "1"}}});
  // A stored 2 has to show as RLE; choosing None must then write 0 over it.
  cases.push_back({"TGA none", "Invoke_TGAOptionsDialog", -1, "[TGA]\nCompress=2\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "RLE"), "RLE not selected");
                     RadioText(d, "None")->click();
                   },
                   {{"TGA", "Compress", "0"}}});
  cases.push_back({"TGA stored none shown", "Invoke_TGAOptionsDialog", -1, "[TGA]\nCompress=0\n",
                   [](QDialog* d, Seen& s) { s.Expect(Checked(d, "None"), "None not selected"); },
                   {{"TGA", "Compress", "0"}}});
  // The file holds only DIB values that differ from the designed state. Showing them here would
  // mean that the wrong section was read, and the last two expectations check that the DIB section
  // is left as it was.
  cases.push_back({"BMP mode writes only BMP", "Invoke_BMPOptionsDialog", 1, "[DIB]\nFormat=O\nEncode=1\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "Windows") && Checked(d, "RGB"), "DIB values shown for BMP");
                     RadioText(d, "OS/2")->click();
                     RadioText(d, "RLE (256 Colors)")->click();
                   },
                   {{"BMP", "Format", "O"}, {"BMP", "Encode", "1"}, {"DIB", "Format", "O"}, {"DIB", "Encode", "1"}}});
  // Both sections are filled, with Encode differing, so a mix-up shows as RLE being selected at
  // the start. The lower-case o is read as OS/2 and written back as a capital O.
  cases.push_back({"DIB mode shows and writes only DIB", "Invoke_BMPOptionsDialog", 2,
                   "[BMP]\nFormat=O\nEncode=1\n[DIB]\nFormat=o\nEncode=0\n",
                   [](QDialog* d, Seen& s) {
                     s.Expect(Checked(d, "OS/2"), "lower-case o not shown as OS/2");
                     s.Expect(Checked(d, "RGB"), "RGB not selected");
                     RadioText(d, "RLE (256 Colors)")->click();
                   },
                   {{"BMP", "Format", "O"}, {"BMP", "Encode", "1"}, {"DIB", "Format", "O"}, {"DIB", "Encode", "1"}}});
  // Only the low byte of the mode counts: 0x102 is the DIB mode.
  cases.push_back({"DIB mode from the low byte", "Invoke_BMPOptionsDialog", 0x102, "",
                   [](QDialog* d, Seen&) { RadioText(d, "OS/2")->click(); },
                   {{"DIB", "Format", "O"}, {"DIB", "Encode", "0"}, {"BMP", "Format", "<absent>"}}});
  // None of these has a low byte of 1 or 2; 0x100 ends in 00 and so counts like 0. They are not
  // negative, so CallExport still passes them on as a mode.
  for (int mode : {0, 3, 0x100})
    cases.push_back({"BMP/DIB dialog in no mode", "Invoke_BMPOptionsDialog", mode, "[BMP]\nFormat=O\nEncode=1\n",
                     [](QDialog* d, Seen& s) {
                       // The stored BMP values would select OS/2 and RLE, so seeing Windows and
                       // RGB shows that the section was not read.
                       s.Expect(Checked(d, "Windows") && Checked(d, "RGB"), "designed state not shown");
                       RadioText(d, "RLE (256 Colors)")->click();
                     },
                     {{"BMP", "Format", "O"}, {"BMP", "Encode", "1"}, {"DIB", "Format", "<absent>"},
                      {"DIB", "Encode", "<absent>"}}});
  return cases;
}

// QtTest runs each private slot as a test of its own, except init and cleanup, which it calls
// before and after every one. Q_OBJECT in a source file is also why the .moc file is included at
// the end.
class FormatDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    // Settings are shared through one file on disk, so each test starts without it and writes what
    // it needs.
    WriteSettingsText("");
    ResetTimedOut();
  }

  // The timeout flag is checked here, outside any dialog, so each test gets the check without
  // repeating it.
  void cleanup() { QVERIFY2(!TimedOut(), "a dialog did not show or did not close"); }

  // With no settings file every dialog shows its designed state over the
  // caller's window; OK then stores exactly what the converter assumes for
  // a missing file.
  void designedStateMatchesTheConvertersDefaults() {
    ParentWindow parent;
    // The file is not reset between rows: every OK adds to the same settings.ini, and the checks
    // after the loop need all the sections together.
    for (const Dialog& dialog : kDialogs) {
      Seen seen;
      const bool shown = CallExport(dialog.exportName, parent, [&](QDialog* d) {
        seen.Expect(d->windowTitle() == dialog.caption, "caption " + d->windowTitle());
        seen.Expect(d->parentWidget() == &parent, "not a child of the caller's window");
        seen.Expect(d->isModal(), "not modal");
        seen.Expect(d->size() == dialog.clientSize,
                    QString("client size %1x%2").arg(d->width()).arg(d->height()));
        // Equal minimum and maximum sizes are what stops the user from resizing the window.
        seen.Expect(d->minimumSize() == d->maximumSize(), "resizable");
        const QRect screen = d->screen()->availableGeometry();
        const QPoint off = d->frameGeometry().center() - screen.center();  // within the frame's margins
        seen.Expect(qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4, "not centred on the screen");
        auto* ok = Child<QPushButton>(d, "Button2");
        seen.Expect(ok && ok->isDefault() && ok->text() == "OK", "OK is not the default button");
        // Finds the button once by its text and once by its object name; both have to lead to the
        // same widget.
        seen.Expect(ButtonByText(d, "Cancel") == Child<QAbstractButton>(d, "Button1"), "Cancel is not Button1");
        seen.Expect(ButtonByText(d, "Help") == Child<QAbstractButton>(d, "Button3"), "Help is not Button3");
        const QString problems = LayoutProblems(d);
        seen.Expect(problems.isEmpty(), problems);
        // mid(7) cuts off "Invoke_", so Invoke_GIFOptionsDialog is saved as GIFOptionsDialog. The
        // suffix keeps the second BMP picture from overwriting the first.
        SaveShot(d, QString(dialog.exportName).mid(7) + (dialog.mode == 2 ? "-DIB" : ""));
        PressOk(d);
      }, dialog.mode);
      // Asserted only after the call has returned and the dialog is closed, when leaving the
      // function early does no harm.
      QVERIFY2(shown, dialog.exportName);
      QVERIFY2(seen.wrong.isEmpty(), qPrintable(QString(dialog.caption) + ": " + seen.wrong.join("; ")));
    }

    const IniDocument ini = ReadSettings();
    // Every dialog wrote its section (a key each is enough to tell).
    const std::pair<const char*, const char*> written[] = {
        {"GIF", "Color"}, {"JPEG", "Smooth"},  {"JPEG2000", "Lossy"}, {"PCX", "Version"}, {"PNG", "Compression"},
        {"TIFF", "Color"}, {"TGA", "Compress"}, {"BMP", "Format"},     {"DIB", "Encode"}};
    // Needed before the comparisons below: a key that was never written would load as its default
    // and compare equal, hiding a dialog that stored nothing.
    for (const auto& [section, key] : written) QVERIFY2(ini.ValueExists(section, key), section);
    const ConversionSettings stored = LoadConversionSettings(ini);
    // Default-constructed, so it holds what the converter uses when nothing is stored.
    const ConversionSettings defaults;
    QCOMPARE(stored.GifVersion, defaults.GifVersion);
    QCOMPARE(stored.GifInterlaced, defaults.GifInterlaced);
    QCOMPARE(stored.GifTransparent, defaults.GifTransparent);
    QCOMPARE(stored.GifColor, defaults.GifColor);
    QCOMPARE(stored.JpegProgressive, defaults.JpegProgressive);
    QCOMPARE(stored.JpegCompress, defaults.JpegCompress);
    QCOMPARE(stored.JpegSmooth, defaults.JpegSmooth);
    QCOMPARE(stored.Jpeg2000Compress, defaults.Jpeg2000Compress);
    QCOMPARE(stored.PcxVersion, defaults.PcxVersion);
    QCOMPARE(stored.PngInterlaced, defaults.PngInterlaced);
    QCOMPARE(stored.PngCompression, defaults.PngCompression);
    QCOMPARE(stored.TiffCompress, defaults.TiffCompress);
    QCOMPARE(stored.TiffColor, defaults.TiffColor);
    QCOMPARE(stored.TgaCompress, defaults.TgaCompress);
    QCOMPARE(stored.BmpFormat, defaults.BmpFormat);
    QCOMPARE(stored.BmpEncode, defaults.BmpEncode);
    QCOMPARE(stored.DibFormat, defaults.DibFormat);
    QCOMPARE(stored.DibEncode, defaults.DibEncode);
  }

  void okShowsAndWritesTheSettings() {
    ParentWindow parent;
    for (const OkCase& c : OkCases()) {
      // Replaces the whole file, so no case sees what the previous one wrote.
      WriteSettingsText(c.before);
      Seen seen;
      const bool shown = CallExport(c.exportName, parent, [&](QDialog* d) {
        // The case looks and clicks first; OK is pressed here for every case, so what is recorded
        // in seen describes the dialog before anything is saved.
        c.drive(d, seen);
        PressOk(d);
      }, c.mode);
      QVERIFY2(shown, c.name);
      QVERIFY2(seen.wrong.isEmpty(), qPrintable(QString(c.name) + ": " + seen.wrong.join("; ")));
      const IniDocument ini = ReadSettings();
      // Compares the raw text of the listed keys only. Keys that a case does not list may hold
      // anything.
      for (const auto& [section, key, value] : c.after)
        QVERIFY2(KeyText(ini, section, key) == value,
                 qPrintable(QString("%1: %2/%3 is %4, expected %5")
                                .arg(c.name, section, key, KeyText(ini, section, key), value)));
    }
  }

  // A mode other than BMP or DIB writes nothing at all, so the file stays
  // exactly as it was.
  void bmpDialogWithoutModeLeavesTheFileAlone() {
    ParentWindow parent;
    // The comment line and the missing Encode key would reveal a rewrite that kept the Format
    // value but changed the rest of the file.
    const std::string before = "; kept\n[BMP]\nFormat=O\n";
    WriteSettingsText(before);
    QVERIFY(CallExport("Invoke_BMPOptionsDialog", parent, [](QDialog* d) {
      RadioText(d, "Windows")->click();
      PressOk(d);
    }, 5));
    // Compares the text rather than parsed keys, so a change in layout or line ends fails as well.
    QCOMPARE(ReadSettingsText(), before);
  }

  void cancelWritesNothing() {
    ParentWindow parent;
    // One key for each section, with Windows line ends. The helpers read and write in binary, so
    // the comparison below also notices changed line ends.
    const std::string before =
        "[GIF]\r\nVersion=87\r\n[JPEG]\r\nCompress=20\r\n[JPEG2000]\r\nLossy=0\r\n[PCX]\r\nVersion=2\r\n"
        "[PNG]\r\nInterlaced=1\r\n[TIFF]\r\nCompress=3\r\n[TGA]\r\nCompress=0\r\n[BMP]\r\nFormat=O\r\n"
        "[DIB]\r\nEncode=1\r\n";
    // Written once for all rows: since each dialog must leave the file alone, the next one starts
    // from the same text.
    WriteSettingsText(before);
    for (const Dialog& dialog : kDialogs) {
      QVERIFY(CallExport(dialog.exportName, parent, [](QDialog* d) {
        // Change whatever radio is not selected yet, then think better of it.
        for (QRadioButton* radio : d->findChildren<QRadioButton*>())
          if (!radio->isChecked()) {
            // One changed radio is enough to give the dialog something it could wrongly save, so
            // the loop stops there.
            radio->click();
            break;
          }
        PressCancel(d);
      }, dialog.mode));
      QVERIFY2(ReadSettingsText() == before, dialog.exportName);
    }
  }

  void everyCallShowsAFreshDialogFromTheFile() {
    ParentWindow parent;
    // Changes both controls and cancels. If the library kept the dialog or its state between
    // calls, the next call would show Interlaced and level 1.
    QVERIFY(CallExport("Invoke_PNGOptionsDialog", parent, [](QDialog* d) {
      RadioText(d, "Interlaced")->click();
      Child<QSlider>(d, "TrackBar1")->setValue(1);
      PressCancel(d);
    }));
    // Start values are the opposite of what is expected next, so the checks cannot pass unless the
    // second call really reads the dialog.
    bool interlaced = true;
    int level = -1;
    QVERIFY(CallExport("Invoke_PNGOptionsDialog", parent, [&](QDialog* d) {
      interlaced = Checked(d, "Interlaced");
      level = Child<QSlider>(d, "TrackBar1")->value();
      PressCancel(d);
    }));
    QVERIFY(!interlaced);
    QCOMPARE(level, 5);
    // Changing the file between two calls shows that the values are read on every call and not
    // just on the first.
    WriteSettingsText("[PNG]\nInterlaced=1\nCompression=8\n");
    QVERIFY(CallExport("Invoke_PNGOptionsDialog", parent, [&](QDialog* d) {
      interlaced = Checked(d, "Interlaced");
      level = Child<QSlider>(d, "TrackBar1")->value();
      PressCancel(d);
    }));
    QVERIFY(interlaced);
    QCOMPARE(level, 8);
  }

  // The colour button offers common colours and the colour dialog for any
  // other; both reach settings.ini as red | green << 8 | blue << 16.
  void gifColourFromTheButton() {
    ParentWindow parent;
    // 65280 is 255 << 8, pure green, which the colour dialog must show as #00ff00.
    WriteSettingsText("[GIF]\nTransparent=1\nColor=65280\n");
    QString shownColour;
    QVERIFY(CallExport("Invoke_GIFOptionsDialog", parent, [&](QDialog* d) {
      auto* button = Child<QToolButton>(d, "ColorButton1");
      QMenu* menu = button->menu();
      // The menu's last entry opens the colour dialog; its first one holds the grid of common
      // colours used further down.
      QAction* other = menu->actions().last();
      // Stands in until the colour dialog is seen. If that never happens, the comparison below
      // fails and shows this caption.
      shownColour = other->text();
      // Armed before trigger(), as it has to answer a modal dialog that opens inside that call.
      // The options dialog is itself modal and visible, so it is passed as the exception;
      // otherwise the action would run on it.
      WhenModalShown([&](QWidget* modal) {
        if (auto* colours = qobject_cast<QColorDialog*>(modal)) {
          shownColour = colours->currentColor().name();
          colours->setCurrentColor(QColor(10, 20, 30));
          colours->accept();
        } else {
          modal->close();
        }
      }, d);
      other->trigger();
      PressOk(d);
    }));
    QCOMPARE(shownColour, QString("#00ff00"));  // the stored colour is where the dialog starts
    // Shifts bind tighter than |, so this is 10 + 5120 + 1966080 = 1971210.
    QCOMPARE(KeyText(ReadSettings(), "GIF", "Color"), QString::number(10 | 20 << 8 | 30 << 16));

    QVERIFY(CallExport("Invoke_GIFOptionsDialog", parent, [&](QDialog* d) {
      QMenu* menu = Child<QToolButton>(d, "ColorButton1")->menu();
      auto* grid = qobject_cast<QWidgetAction*>(menu->actions().first())->defaultWidget();
      // Swatches are recognised by their tool tip, which holds the colour's name.
      for (QToolButton* swatch : grid->findChildren<QToolButton*>())
        if (swatch->toolTip() == "#0000ff") swatch->click();
      PressOk(d);
    }));
    // Blue sits in the third byte, so full blue is 255 << 16 = 16711680.
    QCOMPARE(KeyText(ReadSettings(), "GIF", "Color"), QString::number(255 << 16));
  }

  // Help opens the dialog's own page in a help window that belongs to the
  // dialog and goes with it.
  void helpShowsTheDialogsTopic() {
    ParentWindow parent;
    for (const Dialog& dialog : kDialogs) {
      Seen seen;
      QVERIFY(CallExport(dialog.exportName, parent, [&](QDialog* d) {
        Child<QAbstractButton>(d, "Button3")->click();
        // Searching from the dialog also proves ownership: findChild sees only its descendants, so
        // a help window with another parent would not be found.
        QWidget* help = d->findChild<QWidget*>("HelpWindow");
        seen.Expect(help && help->isWindow() && help->isVisible(), "no help window");
        if (help) {
          auto* browser = help->findChild<QTextBrowser*>("HelpBrowser");
          seen.Expect(browser->source().fileName() == dialog.helpTopic, "page " + browser->source().fileName());
          seen.Expect(!browser->documentTitle().isEmpty(), "page without a title");
          seen.Expect(browser->toPlainText().size() > 400, "page nearly empty");
          SaveShot(help, QString("help-") + dialog.helpTopic);
          // Usable while its modal dialog is open: a click through the
          // window system reaches Contents, where it would not reach a
          // window that the dialog blocks.
          QWidget blocked;
          auto* other = new QPushButton("Other", &blocked);
          blocked.show();
          bool otherClicked = false;
          QObject::connect(other, &QPushButton::clicked, [&] { otherClicked = true; });
          // Sent to the window handle, so the click passes through the modality check; a click
          // sent straight to the widget would bypass it. The button is a direct child of its
          // window, so its geometry is already in window coordinates.
          QTest::mouseClick(blocked.windowHandle(), Qt::LeftButton, {}, other->geometry().center());
          // The control for the check that follows: if a blocked window took clicks here, a click
          // reaching the help window would say nothing about it.
          seen.Expect(!otherClicked, "a window outside the dialog took a click; the check proves nothing");
          QWidget* contents = ButtonByText(help, "Contents");
          // The button may sit inside other widgets, so its centre is mapped to the help window's
          // coordinates first.
          QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, contents->mapTo(help, contents->rect().center()));
          seen.Expect(browser->source().fileName() == "index.htm", "Contents did not answer the click");
        }
        PressCancel(d);
      }, dialog.mode));
      QVERIFY2(seen.wrong.isEmpty(), qPrintable(QString(dialog.caption) + ": " + seen.wrong.join("; ")));
      // topLevelWidgets also lists hidden windows, so a help window that was merely hidden and not
      // destroyed is caught too.
      for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(window->objectName() != "HelpWindow", "a help window outlived its dialog");
    }
  }
};

}  // namespace

// The class is local to this source file, so other code gets it only as a QObject, which is all
// QtTest needs to run it.
std::unique_ptr<QObject> MakeFormatDialogsTest() { return std::make_unique<FormatDialogsTest>(); }

#include "formatdialogs_test.moc"
