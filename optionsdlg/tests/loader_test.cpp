// Binding the options library: by full path from the program's folder only,
// with the two messages the program shows when that fails.
#include <dlfcn.h>

#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "dialogdriver.h"
#include "platform/optionslibrary.h"
#include "suites.h"

namespace fs = std::filesystem;

namespace {

class LoaderTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    WriteSettingsText("");
    ResetTimedOut();
  }
  void cleanup() { QVERIFY2(!TimedOut(), "a dialog did not show or did not close"); }

  void fileNameOfTheLibrary() { QCOMPARE(ModuleFileName(kOptionsLibraryName), std::string("libmain.so")); }

  // The build folder with the real library is on the search path of this
  // process, so a loader that searched would succeed here.
  void aLibraryOnTheSearchPathIsNeverUsed() {
    void* searched = ::dlopen("libmain.so", RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(searched, "the planted library is not on the search path; this test proves nothing");
    ::dlclose(searched);

    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    try {
      ModuleLibrary library(empty.path().toStdString(), kOptionsLibraryName);
      QFAIL("loaded a library that is not in the folder");
    } catch (const ModuleError& e) {
      QCOMPARE(std::string(e.what()), std::string("Module load fail, please reinstall application"));
      QVERIFY2(!e.Detail().empty(), "no loader text");
    }
  }

  void aFileThatIsNoLibraryFailsToLoad() {
    QTemporaryDir folder;
    std::ofstream(folder.filePath("libmain.so").toStdString()) << "not a library\n";
    try {
      ShowOptionsLibraryDialog(folder.path().toStdString(), "Invoke_AboutDialog", 0);
      QFAIL("a text file loaded as the library");
    } catch (const ModuleError& e) {
      QCOMPARE(std::string(e.what()), std::string("Module load fail, please reinstall application"));
    }
  }

  void aMissingExportNamesTheLoadersError() {
    try {
      ModuleLibrary library(TestProgramFolder(), kOptionsLibraryName);
      library.Symbol("Invoke_NoSuchDialog");
      QFAIL("found an export that does not exist");
    } catch (const ModuleError& e) {
      const std::string text = e.what();
      QCOMPARE(text, "[GetProcAddress Fail] GetLastError reports: 0 (" + e.Detail() + ")");
      QVERIFY2(e.Detail().find("Invoke_NoSuchDialog") != std::string::npos, e.Detail().c_str());
    }
    // Only the ten dialog functions are exported; the shared settings code
    // the library carries is not.
    ModuleLibrary library(TestProgramFolder(), kOptionsLibraryName);
    for (const char* name : {"Invoke_GIFOptionsDialog", "Invoke_JPG2000OptionsDialog", "Invoke_JPGOptionsDialog",
                             "Invoke_PCXOptionsDialog", "Invoke_PNGOptionsDialog", "Invoke_TiffOptionsDialog",
                             "Invoke_TGAOptionsDialog", "Invoke_OptionsDialog", "Invoke_AboutDialog",
                             "Invoke_BMPOptionsDialog"})
      QVERIFY2(library.Symbol(name), name);
    void* same = ::dlopen(library.Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(same);
    QVERIFY(!::dlsym(same, "_Z16SettingsFilePathv"));  // SettingsFilePath()
    ::dlclose(same);
  }

  // Without a window of this process to belong to (none given, or one of
  // another program), a dialog still shows modally, centred on the screen.
  void dialogsWithoutAWindowOfThisProcess() {
    for (uintptr_t window : {uintptr_t(0), uintptr_t(0x7ffff000)}) {
      QString seen;
      WhenModalShown([&](QWidget* modal) {
        const QRect screen = modal->screen()->availableGeometry();
        if (modal->windowTitle() != "About") seen += "caption " + modal->windowTitle() + "; ";
        if (modal->parentWidget()) seen += "has a parent; ";
        if (!modal->isModal()) seen += "not modal; ";
        // Placed before the window frame is known; the frame may shift it a little.
        const QPoint off = modal->frameGeometry().center() - screen.center();
        if (qAbs(off.x()) > 4 || qAbs(off.y()) > 4) seen += "not centred; ";
        qobject_cast<QDialog*>(modal)->accept();
      });
      ShowOptionsLibraryDialog(TestProgramFolder(), "Invoke_AboutDialog", window);
      QVERIFY2(seen.isEmpty(), qPrintable(seen));
    }
  }

  // The calls the program makes: load, call, unload.
  void theProgramsCallsShowTheDialogs() {
    ParentWindow parent;
    bool shown = false;
    WhenModalShown([&](QWidget* modal) {
      shown = modal->windowTitle() == "TGA Save Options";
      qobject_cast<QRadioButton*>(ButtonByText(modal, "None"))->click();
      PressOk(qobject_cast<QDialog*>(modal));
    });
    ShowOptionsLibraryDialog(TestProgramFolder(), "Invoke_TGAOptionsDialog", parent.Handle());
    QVERIFY(shown);
    // Gone again once the call has returned.
    const std::string path = (TestProgramFolder() / "libmain.so").string();
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) ::dlclose(still);
    QVERIFY2(!still, "the library stayed loaded after the call");
    QCOMPARE(ReadSettings().ReadString("TGA", "Compress", ""), std::string("0"));

    WhenModalShown([&](QWidget* modal) {
      qobject_cast<QRadioButton*>(ButtonByText(modal, "OS/2"))->click();
      PressOk(qobject_cast<QDialog*>(modal));
    });
    ShowBmpOptionsLibraryDialog(TestProgramFolder(), parent.Handle(), 2);
    QCOMPARE(ReadSettings().ReadString("DIB", "Format", ""), std::string("O"));
    QVERIFY(!ReadSettings().ValueExists("BMP", "Format"));

    try {
      ShowOptionsLibraryDialog(TestProgramFolder(), "Invoke_Missing", parent.Handle());
      QFAIL("called an export that does not exist");
    } catch (const ModuleError& e) {
      QVERIFY(std::string(e.what()).rfind("[GetProcAddress Fail] GetLastError reports: 0 (", 0) == 0);
    }
  }
};

}  // namespace

std::unique_ptr<QObject> MakeLoaderTest() { return std::make_unique<LoaderTest>(); }

#include "loader_test.moc"
