// The setup window: format and colour list coupling, the prefix filter,
// the destination history and its storage, validation and warnings.
#include <QApplication>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/gui/appcontext.h"
#include "app/gui/convertform.h"
#include "app/gui/runsummary.h"
#include "app/inifile.h"
#include "app/settingspath.h"
#include "dialogdriver.h"
#include "fakeengine.h"
#include "fakerunhost.h"
#include "guitestutil.h"
#include "suites.h"

namespace {

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

class ConvertFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  FakeEngine engine_;
  AppContext app_;
  FakeRunHost host_;

  QString Folder(const QString& name) {
    const QString path = dir_->path() + "/" + name;
    QDir().mkpath(path);
    return path;
  }
  std::unique_ptr<TConvertForm> NewForm(QStringList worklist = {}) {
    host_.worklist = std::move(worklist);
    auto form = std::make_unique<TConvertForm>(app_, host_, nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    return form;
  }
  void SelectFormat(TConvertForm& form, int index) {
    form.ConvertFormat1->setCurrentIndex(index);
    form.ConvertFormat1Change();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    app_.engine = &engine_;
    app_.settingsFile = (dir_->path() + "/settings.ini").toStdString();
    app_.programFolder = dir_->path().toStdString();  // no options library here
  }
  // A run's summary stays open for the user; the forms here have no parent
  // window that would take it along.
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TRunSummary*>(w)) delete w;
  }

  void FormatChoosesColourList_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("colours");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("options");
    const QString bw = "Black & White - 2 Colors (1 bit)", c16 = "16 Colors (4 bit)", c256 = "256 Colors (8 bit)",
                  grey = "Grayscale", tc = "True Color - 64K Colors (24 bit)";
    QTest::newRow("GIF, list B") << 0 << QStringList{bw, c16, c256, grey} << c256 << true;
    QTest::newRow("JPEG, list D") << 2 << QStringList{grey, tc} << tc << true;
    QTest::newRow("PBM, list G") << 10 << QStringList{bw} << bw << false;
    QTest::newRow("PGM, list H") << 11 << QStringList{grey} << grey << false;
    QTest::newRow("PNG, list A") << 12 << QStringList{bw, c16, c256, grey, tc} << tc << true;
    QTest::newRow("PPM, list E") << 13 << QStringList{tc} << tc << false;
    QTest::newRow("TGA, list C") << 15 << QStringList{c256, grey, tc} << tc << true;
    QTest::newRow("DIB, list A") << 21 << QStringList{bw, c16, c256, grey, tc} << tc << true;
    QTest::newRow("RLE, list F") << 23 << QStringList{c16, c256} << c256 << false;
    QTest::newRow("ICO, list E") << 22 << QStringList{tc} << tc << false;
  }
  void FormatChoosesColourList() {
    QFETCH(int, format);
    auto form = NewForm();
    QCOMPARE(form->ConvertFormat1->count(), 24);
    QCOMPARE(form->ConvertFormat1->currentIndex(), 0);
    // Start from another list, so that each row really refills it.
    SelectFormat(*form, format == 10 ? 12 : 10);
    SelectFormat(*form, format);
    QTEST(Items(form->ConvertColor1), "colours");
    QTEST(form->ConvertColor1->currentText(), "selected");
    QTEST(form->Button1->isEnabled(), "options");
  }

  void PrefixRefusesForbiddenCharacters() {
    auto form = NewForm();
    form->Prefix1->setFocus();
    QTest::keyClicks(form->Prefix1, "ab");
    for (char c : std::string(kForbiddenPrefixChars)) {
      BoxAnswerer boxes;
      QTest::keyClick(form->Prefix1, c);
      QCOMPARE(form->Prefix1->text(), QString("ab"));
      QCOMPARE(boxes.texts,
               QStringList{"A filename cannot contain any of the following characters\r*:/\\\"<>?|"});
    }
    QTest::keyClicks(form->Prefix1, "-c");
    QCOMPARE(form->Prefix1->text(), QString("ab-c"));
  }

  // A prefix that arrives without key presses (pasted, dropped, set) is
  // checked on every change: the offending characters are named beside the
  // box and OK is disabled, and refuses to start, until they are gone.
  void PrefixCheckedOnEveryChange_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("problem");
    QTest::newRow("clean") << "new_" << "";
    QTest::newRow("question mark") << "a?b" << "Not allowed: ?";
    QTest::newRow("several, named once each in order") << "x|y*z|:" << "Not allowed: * : |";
    QTest::newRow("path") << "C:\\dir/" << "Not allowed: : / \\";
  }
  void PrefixCheckedOnEveryChange() {
    QFETCH(QString, prefix);
    QFETCH(QString, problem);
    const QString out = Folder("out");
    auto form = NewForm({Folder("in") + "/one.bmp"});
    form->AddHistoryFolder(out);
    QApplication::clipboard()->setText(prefix);
    form->Prefix1->paste();
    QCOMPARE(form->Prefix1->text(), prefix);
    QCOMPARE(form->PrefixProblem->text(), problem);
    QCOMPARE(form->Button5->isEnabled(), problem.isEmpty());
    if (problem.isEmpty()) return;
    form->Button5Click();  // as if OK could still be pressed: nothing starts
    QVERIFY(form->isVisible());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(app_.settingsFile.string())));
    form->Prefix1->clear();
    QVERIFY(form->PrefixProblem->text().isEmpty());
    QVERIFY(form->Button5->isEnabled());
  }

  // Browsing the same folder twice keeps one entry; an eleventh new folder
  // drops the oldest; the history and the last folder survive a new window.
  void DestinationHistory() {
    auto form = NewForm();
    QStringList picked;
    for (int i = 1; i <= 11; ++i) picked << QDir::toNativeSeparators(Folder(QString("d%1").arg(i)));
    int next = 0;
    form->pickFolder = [&] { return picked[next]; };
    form->Button3Click();
    form->Button3Click();
    QCOMPARE(Items(form->OutPutFolder1), QStringList{picked[0]});
    for (next = 1; next < 11; ++next) form->Button3Click();
    QCOMPARE(form->OutPutFolder1->count(), 10);
    QCOMPARE(form->OutPutFolder1->itemText(0), picked[10]);
    QCOMPARE(form->OutPutFolder1->itemText(9), picked[1]);
    QVERIFY(!Items(form->OutPutFolder1).contains(picked[0]));
    // An old entry picked again is selected where it stands.
    next = 4;
    form->Button3Click();
    QCOMPARE(form->OutPutFolder1->currentIndex(), 6);
    form->pickFolder = [] { return QString(); };  // the browser cancelled
    form->Button3Click();
    QCOMPARE(form->OutPutFolder1->currentText(), picked[4]);

    SelectFormat(*form, 12);
    form->CheckBox6->setChecked(true);
    form->SaveSettings();
    QDir(picked[7]).removeRecursively();  // a remembered folder gone since
    auto again = NewForm();
    QStringList expected = {picked[4], picked[10], picked[9], picked[8], picked[6], picked[5], picked[3],
                            picked[2], picked[1]};
    QCOMPARE(Items(again->OutPutFolder1), expected);
    QCOMPARE(again->OutPutFolder1->currentIndex(), 0);
    QCOMPARE(again->ConvertFormat1->currentIndex(), 12);
    QVERIFY(again->CheckBox6->isChecked());
    QVERIFY(!again->CheckBox5->isChecked());
    IniFile ini(app_.settingsFile);
    QCOMPARE(ini.ReadInteger("Convert", "Color", -1), 4);
  }

  void RefusesMissingDestination() {
    auto form = NewForm();
    form->OutPutFolder1->setEditText(dir_->path() + "/nowhere");
    BoxAnswerer boxes;
    form->Button5Click();
    QCOMPARE(boxes.texts, QStringList{"The destination folder does not exist! Please select a valid folder to "
                                      "save the new files to."});
    QVERIFY(form->isVisible());
    QVERIFY(!QFile::exists(QString::fromStdString(app_.settingsFile.string())));
  }

  // Each row: format, the option key's value, colour entry, the warning
  // expected (empty: the run starts without one).
  void Warnings_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("warning");
    const QString huffman = "You have selected TIFF saved with Huffman compression. All images will be converted "
                            "to 2 colors (Black & white) as this is the max colors that can be used with Huffman "
                            "compression, do you want to continue?";
    const QString dib = "You have selected DIB saved with RLE compression. All images will be converted to 256 "
                        "colors as this is the max colors that can be used with RLE compression, do you want to "
                        "continue?";
    QTest::newRow("TIFF Huffman, B&W") << 14 << "TIFF" << 1 << 0 << "";
    QTest::newRow("TIFF Huffman, grey") << 14 << "TIFF" << 1 << 3 << huffman;
    const QString ccitt4 = "You have selected TIFF saved as FAX - CCITT4. All images will be converted to 2 colors "
                           "(Black & white) as this is the max colors that can be used with FAX - CCITT4 "
                           "compression, do you want to continue?";
    QTest::newRow("TIFF CCITT4, true colour") << 14 << "TIFF" << 3 << 4 << ccitt4;
    QTest::newRow("TIFF PackBits, true colour") << 14 << "TIFF" << 4 << 4 << "";
    QTest::newRow("DIB RLE, 256") << 21 << "DIB" << 1 << 2 << "";
    QTest::newRow("DIB RLE, true colour") << 21 << "DIB" << 1 << 4 << dib;
    QTest::newRow("DIB RLE set for BMP only") << 21 << "BMP" << 1 << 4 << "";
    QTest::newRow("BMP RLE, 16") << 20 << "BMP" << 1 << 1 << QString(dib).replace("DIB", "BMP");
  }
  void Warnings() {
    QFETCH(int, format);
    QFETCH(QString, section);
    QFETCH(int, value);
    QFETCH(int, colour);
    QFETCH(QString, warning);
    IniFile(app_.settingsFile).WriteInteger(section.toStdString(), section == "TIFF" ? "Compress" : "Encode", value);
    auto form = NewForm();
    form->AddHistoryFolder(Folder("out"));
    SelectFormat(*form, format);
    form->ConvertColor1->setCurrentIndex(colour);
    {
      BoxAnswerer no(QMessageBox::No);
      form->Button5Click();
      QCOMPARE(no.texts, warning.isEmpty() ? QStringList() : QStringList{warning});
    }
    QCOMPARE(IniFile(app_.settingsFile).ValueExists("Convert", "Format"), warning.isEmpty());
    QCOMPARE(form->isVisible(), !warning.isEmpty());
    if (warning.isEmpty()) return;
    BoxAnswerer yes(QMessageBox::Yes);
    form->Button5Click();
    QCOMPARE(yes.texts, QStringList{warning});
    QCOMPARE(IniFile(app_.settingsFile).ReadInteger("Convert", "Format", -1), format);
    QVERIFY(!form->isVisible());
  }

  // OK fills the run's choices and runs the worklist.
  void OkStartsTheRun() {
    const QString src = Folder("src"), out = Folder("out");
    WriteFile(src + "/a.bmp", "IMG a");
    auto form = NewForm({src + "/a.bmp"});
    form->AddHistoryFolder(out);
    SelectFormat(*form, 0);
    QTest::keyClicks(form->Prefix1, "new_");
    form->Button5Click();
    QVERIFY(!form->isVisible());
    QCOMPARE(app_.state.OutputFormatIndex, 0);
    QCOMPARE(app_.state.ColorMode, cmColors256);
    QCOMPARE(QString::fromStdString(app_.state.DestinationFolder.string()), out);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"new_a.gif"});
    QVERIFY(ReadFile(out + "/new_a.gif").contains("bits8 count1"));
  }

  // The boxes are named by their labels (not by the group around them),
  // and Alt with the label's letter reaches them.
  void BoxesAreNamedByTheirLabels() {
    auto form = NewForm();
    const std::pair<QWidget*, QString> boxes[] = {{form->ConvertFormat1, "Convert file format to:"},
                                                  {form->ConvertColor1, "Color mode:"},
                                                  {form->OutPutFolder1, "Save new files to:"},
                                                  {form->Prefix1, "Add name prefix:"}};
    // On this desktop a combo box says its entry as its name and is
    // labelled through the relation to its label.
    for (const auto& [box, name] : boxes) {
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
      QStringList labels = {face->text(QAccessible::Name)};
      for (const auto& [label, relation] : face->relations(QAccessible::Label)) labels << label->text(QAccessible::Name);
      QVERIFY2(labels.contains(name), qPrintable(labels.join(" | ")));
    }
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(form->Prefix1->hasFocus());
  }

  // All the two windows know of the main window is its run host: the
  // worklist is asked for when OK starts the run (not when the window
  // opens), each entry begun is a status line, and the run's end is told
  // once, with an empty line that ends the status.
  void RunTalksToItsHostOnly() {
    const QString src = Folder("src"), out = Folder("out");
    WriteFile(src + "/a.bmp", "IMG a");
    WriteFile(src + "/b.bmp", "IMG b");
    auto form = NewForm({src + "/gone.bmp"});
    host_.worklist = {src + "/a.bmp", src + "/b.bmp"};
    host_.statuses.clear();
    host_.runsEnded = 0;
    form->AddHistoryFolder(out);
    SelectFormat(*form, 13);  // PPM
    form->Button5Click();
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"a.ppm", "b.ppm"}));
    QCOMPARE(host_.statuses, QStringList({"Converting file 1 of 2", "Converting file 2 of 2", ""}));
    QCOMPARE(host_.runsEnded, 1);
  }

  // Auto-orient starts unticked, goes into the run's choices at OK, is
  // stored with the other setup choices and comes back in the next window,
  // ticked or not.
  void AutoOrientIsRemembered() {
    const QString src = Folder("src"), out = Folder("out");
    WriteFile(src + "/a.bmp", "IMG a");
    auto form = NewForm({src + "/a.bmp"});
    QVERIFY(!form->CheckBox7->isChecked());
    QCOMPARE(form->CheckBox7->text(), QString("Auto-orient"));
    form->AddHistoryFolder(out);
    form->CheckBox7->setChecked(true);
    app_.state.AutoOrient = false;
    form->Button5Click();
    QVERIFY(app_.state.AutoOrient);
    QCOMPARE(IniFile(app_.settingsFile).ReadInteger("Convert", "AutoOrient", -1), 1);
    auto ticked = NewForm();
    QVERIFY(ticked->CheckBox7->isChecked());
    ticked->CheckBox7->setChecked(false);
    ticked->SaveSettings();
    QCOMPARE(IniFile(app_.settingsFile).ReadInteger("Convert", "AutoOrient", -1), 0);
    QVERIFY(!NewForm()->CheckBox7->isChecked());
  }

  // Options... shows the library's BMP/DIB dialog over this window in the
  // mode of the chosen format: it shows and writes that format's section
  // only, and the other stays as it was.
  void OptionsEditsTheSectionOfTheFormat_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("shown");  // the Format radio checked on opening
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("other");
    QTest::newRow("DIB") << 21 << "OS/2" << "DIB" << "BMP";
    QTest::newRow("BMP") << 20 << "Windows" << "BMP" << "DIB";
  }
  void OptionsEditsTheSectionOfTheFormat() {
    QFETCH(int, format);
    QFETCH(QString, shown);
    QFETCH(QString, section);
    QFETCH(QString, other);
    // The library keeps settings.ini beside the program that loaded it.
    app_.programFolder = TestProgramFolder();
    app_.settingsFile = SettingsFilePath();
    const std::string before = ReadSettingsText();
    struct Restore {
      std::string text;
      ~Restore() { WriteSettingsText(text); }
    } restore{before};
    WriteSettingsText("[BMP]\nFormat=W\nEncode=0\n[DIB]\nFormat=O\nEncode=0\n");
    auto form = NewForm();
    SelectFormat(*form, format);
    ResetTimedOut();
    QString caption, checked;
    QWidget* owner = nullptr;
    WhenModalShown([&](QWidget* modal) {
      caption = modal->windowTitle();
      owner = modal->parentWidget();
      for (const char* text : {"Windows", "OS/2"})
        if (auto* radio = ButtonByText(modal, text); radio && radio->isChecked()) checked = text;
      ButtonByText(modal, "RLE (256 Colors)")->click();
      PressOk(qobject_cast<QDialog*>(modal));
    });
    form->Button1Click();
    QVERIFY2(!TimedOut(), "the options dialog did not show or did not close");
    QCOMPARE(caption, QString("BMP/DIB Save Options"));
    QCOMPARE(owner, static_cast<QWidget*>(form.get()));
    QCOMPARE(checked, shown);
    const IniDocument ini = ReadSettings();
    const std::string s = section.toStdString(), o = other.toStdString();
    QCOMPARE(ini.ReadString(s, "Encode", "?"), std::string("1"));
    QCOMPARE(ini.ReadString(s, "Format", "?"), shown == "OS/2" ? std::string("O") : std::string("W"));
    QCOMPARE(ini.ReadString(o, "Encode", "?"), std::string("0"));
    QCOMPARE(ini.ReadString(o, "Format", "?"), format == 21 ? std::string("W") : std::string("O"));
    QVERIFY(form->isVisible());
  }

  // Without the library, Options... reports it and the window stays.
  void OptionsWithoutLibrary() {
    auto form = NewForm();
    SelectFormat(*form, 21);
    BoxAnswerer boxes;
    form->Button1Click();
    QCOMPARE(boxes.texts, QStringList{"Module load fail, please reinstall application"});
    QVERIFY(form->isVisible());
  }
};

PXM_REGISTER_SUITE("ConvertForm", ConvertFormTest);

}  // namespace

#include "convertform_test.moc"
