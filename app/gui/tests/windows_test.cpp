// Every window of the program and every dialog of the options library,
// walked control by control: each control a user can work has a name for
// screen readers; each caption gets the room it asks for and each window
// lies on the screen, also at 200 % (the same suite runs with
// QT_SCALE_FACTOR=2 on a 2048x1536 screen).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <functional>

#include "app/gui/appcontext.h"
#include "app/gui/convertform.h"
#include "app/gui/mainwindow.h"
#include "app/gui/progressform.h"
#include "app/gui/runsummary.h"
#include "dialogdriver.h"
#include "fakeengine.h"
#include "fakerunhost.h"
#include "guitestutil.h"
#include "platform/helpviewer.h"
#include "suites.h"
#include "windowchecks.h"

namespace {

// The options library's dialogs, by their export (and the BMP/DIB mode).
struct LibraryDialog {
  // Serves as both the test row's name and the key WithWindow looks up, so it must be unique in
  // the table and differ from the window names handled before it.
  const char* name;
  const char* exportName;
  // Passed on to CallExport. BMP and DIB share one export and differ only here, by 1 and 2; the
  // other entries carry -1.
  int mode;
};
constexpr LibraryDialog kLibraryDialogs[] = {
    {"GIF options", "Invoke_GIFOptionsDialog", -1},     {"JPEG options", "Invoke_JPGOptionsDialog", -1},
    {"JPEG 2000 options", "Invoke_JPG2000OptionsDialog", -1}, {"PCX options", "Invoke_PCXOptionsDialog", -1},
    {"PNG options", "Invoke_PNGOptionsDialog", -1},     {"TIFF options", "Invoke_TiffOptionsDialog", -1},
    {"TGA options", "Invoke_TGAOptionsDialog", -1},     {"BMP options", "Invoke_BMPOptionsDialog", 1},
    {"DIB options", "Invoke_BMPOptionsDialog", 2},      {"General options", "Invoke_OptionsDialog", -1},
    {"About", "Invoke_AboutDialog", -1}};

// Runs two checks over the same list of windows. WithWindow builds the named window afresh for
// each row, while the settings, engine, context and worklist are set up once in initTestCase and
// shared by the rows.
class WindowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QSettings> settings_;
  // app_ keeps a pointer to this engine, so it is declared first and destroyed after app_.
  FakeEngine fake_;
  AppContext app_;
  FakeRunHost host_;

  // Waits until the window is exposed, then handles the events still queued, so sizes are final
  // before a check reads them. A failed QVERIFY marks the test failed but leaves only this helper;
  // the caller goes on.
  static void Settle(QWidget* window) {
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
  }

  // Opens the window of that name, runs check on it and closes it again.
  void WithWindow(const QString& name, const std::function<void(QWidget*)>& check) {
    if (name == "Main window" || name == "Setup") {
      TMain main(app_, *settings_);
      main.show();
      Settle(&main);
      if (name == "Main window") return check(&main);
      // The setup window is reached through the main window: the worklist gets its two files,
      // Button1Click runs, and only then is ConvertForm asked for. main must outlive the check.
      main.WorkList1->Entries()->Append(host_.worklist);
      main.Button1Click();
      TConvertForm* setup = main.ConvertForm();
      QVERIFY(setup);
      Settle(setup);
      check(setup);
      setup->close();
    } else if (name == "Progress") {
      TProgressForm progress(fake_, app_.state, app_.settings, host_);
      // Uses show and not exec, so that control comes back here while the window is open.
      progress.show();
      Settle(&progress);
      progress.Timer1->stop();  // looked at before its first entry
      check(&progress);
    } else if (name == "Help") {
      HelpWindow help(HelpFolder(QString::fromStdString(app_.programFolder.string())));
      help.ShowPage(kHelpContentsPage);
      help.show();
      Settle(&help);
      check(&help);
    } else if (name == "Run summary") {
      // Filled by hand, so no run is needed; one warning and one failure give the summary's list
      // an entry of both kinds.
      RunReport report;
      report.converted = 3;
      report.warnings = {{host_.worklist[0], "data ended early"}};
      report.failures = {{host_.worklist[1], "bad header"}};
      report.destination = dir_->path();
      TRunSummary summary(report);
      summary.show();
      Settle(&summary);
      check(&summary);
    } else {
      for (const LibraryDialog& d : kLibraryDialogs) {
        if (name != d.name) continue;
        ParentWindow parent;
        QVERIFY(CallExport(
            d.exportName, parent,
            [&](QDialog* dialog) {
              // Lets queued layout and paint events run before the check measures the dialog.
              QCoreApplication::processEvents();
              check(dialog);
              // Ends the dialog once it has been checked, without accepting its options.
              dialog->reject();
            },
            d.mode));
        return;
      }
      // A row name that matches no window fails here instead of passing unchecked.
      QFAIL(qPrintable("no window " + name));
    }
  }

  // Rows for both tests: 5 windows and 11 library dialogs make 16. The text in the column is what
  // WithWindow compares, so a new window needs a name here and a branch there.
  static void Windows() {
    QTest::addColumn<QString>("window");
    for (const char* name : {"Main window", "Setup", "Progress", "Run summary", "Help"}) QTest::newRow(name) << QString(name);
    for (const LibraryDialog& d : kLibraryDialogs) QTest::newRow(d.name) << QString(d.name);
  }

 private slots:
  void initTestCase() {
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(dir_->path() + "/user.ini", QSettings::IniFormat);
    app_.engine = &fake_;
    app_.settingsFile = (dir_->path() + "/settings.ini").toStdString();
    app_.programFolder = TestProgramFolder();
    // The "Run summary" branch reads worklist entries 0 and 1, so at least two files are needed.
    const QString src = MakeFolder(*dir_, "src");
    for (const QString& name : {"a.bmp", "b.bmp"}) {
      WriteFile(src + "/" + name, "IMG");
      host_.worklist << src + "/" + name;
    }
    // Run at 200 %, the screen is the one the scaled entry sets up.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
      QScreen* screen = QGuiApplication::primaryScreen();
      QCOMPARE(screen->devicePixelRatio(), 2.0);
      // The geometry is in device-independent pixels: 1024x768 times the ratio 2 gives 2048x1536.
      QCOMPARE(screen->geometry().size() * screen->devicePixelRatio(), QSize(2048, 1536));
    }
  }

  // The settings go first, because QSettings writes pending changes to user.ini when destroyed and
  // that file lies in the temporary folder.
  void cleanupTestCase() {
    settings_.reset();
    dir_.reset();
  }

  void EveryControlIsNamed_data() { Windows(); }
  void EveryControlIsNamed() {
    QFETCH(QString, window);
    // Stays if WithWindow returns before it calls the check, so a window that was not looked at
    // cannot pass as one without findings.
    QString unnamed = "not checked";
    WithWindow(window, [&](QWidget* w) { unnamed = UnnamedControls(w); });
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
  }

  void CaptionsFitOnScreen_data() { Windows(); }
  void CaptionsFitOnScreen() {
    QFETCH(QString, window);
    QString problems = "not checked";
    WithWindow(window, [&](QWidget* w) {
      // In device-independent pixels, like the window's frame, so the comparison also holds at 200
      // %.
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      // Two empty results leave just the space between them, which trimmed removes.
      problems = (ClippedCaptions(w) + " " + OffScreen(w, screen)).trimmed();
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
  }
};

// The name given here is the one MakeSuite finds the suite by.
PXM_REGISTER_SUITE("Windows", WindowsTest);

}  // namespace

#include "windows_test.moc"
