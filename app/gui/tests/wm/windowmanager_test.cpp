// The program's windows on a real X display under a real window manager
// (run by under_window_manager.sh: Xvfb 1024x768 and openbox). What the user
// sees is read from the window manager itself: the active window
// (_NET_ACTIVE_WINDOW), the stacking order (_NET_CLIENT_LIST_STACKING),
// window names (xdotool) and frame extents; keys and clicks go through the X
// server (xdotool). With PXM_WM_SHOTS set to a folder, pictures of the
// screen are saved there (ImageMagick's import).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "app/gui/appcontext.h"
#include "app/gui/convertform.h"
#include "app/gui/mainwindow.h"
#include "app/gui/progressform.h"
#include "app/gui/runsummary.h"
#include "app/gui/worklistbox.h"
#include "dialogdriver.h"
#include "fakeengine.h"
#include "guitestutil.h"
#include "suites.h"

namespace {

QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The window ids an xprop line lists: "NAME(WINDOW): window id # 0x1, 0x2".
QList<WId> WindowIds(const QString& line) {
  QList<WId> ids;
  const int hash = line.indexOf('#');
  if (hash < 0) return ids;
  for (const QString& part : line.mid(hash + 1).split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const WId id = part.trimmed().toULongLong(&ok, 16);
    if (ok) ids << id;
  }
  return ids;
}

WId ActiveWindow() { return WindowIds(Output("xprop", {"-root", "_NET_ACTIVE_WINDOW"})).value(0); }
QList<WId> Stacking() { return WindowIds(Output("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"})); }
QString WindowName(WId id) { return Output("xdotool", {"getwindowname", QString::number(id)}); }

// The window's frame on the screen, decorations included.
QRect FrameOnScreen(QWidget* w) {
  const QString extents = Output("xprop", {"-id", QString::number(w->winId()), "_NET_FRAME_EXTENTS"});
  QList<int> e;  // left, right, top, bottom
  const int eq = extents.indexOf('=');
  if (eq >= 0)
    for (const QString& v : extents.mid(eq + 1).split(',')) e << v.trimmed().toInt();
  while (e.size() < 4) e << 0;
  const QRect client(w->mapToGlobal(QPoint(0, 0)), w->size());
  return client.adjusted(-e[0], -e[2], e[1], e[3]);
}

// Waits, handling events, until done answers true or the time passes.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

bool IsActive(QWidget* w) { return w && ActiveWindow() == w->winId(); }

void Shot(const QString& name) {
  const QString dir = qEnvironmentVariable("PXM_WM_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
}

// A click of the X server's pointer at the middle of w.
void ClickThroughX(QWidget* w) {
  const QPoint at = w->mapToGlobal(w->rect().center());
  QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

template <class T>
T* ShownTopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

// What the window manager said about a modal window while it was open.
struct SeenModal {
  WId id = 0;
  bool active = false;
  bool topmost = false;
  bool aboveSetup = false;
  QString name;
};

class WindowManagerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QSettings> settings_;
  FakeEngine fake_;
  AppContext app_;

  QString Folder(const QString& name) { return MakeFolder(*dir_, name); }
  QStringList FakeImages(const QString& folder, int count, const QByteArray& content) {
    QStringList paths;
    for (int i = 1; i <= count; ++i) {
      paths << folder + QString("/f%1.bmp").arg(i, 3, 10, QChar('0'));
      WriteFile(paths.back(), content);
    }
    return paths;
  }
  std::unique_ptr<TMain> NewMain() {
    auto main = std::make_unique<TMain>(app_, *settings_);
    main->show();
    if (!WaitFor([&] { return IsActive(main.get()); })) qWarning("the main window did not become active");
    return main;
  }
  // The setup window over main with worklist as its files, shown and
  // active in the window manager's eyes.
  TConvertForm* OpenSetup(TMain& main, const QStringList& worklist) {
    for (const QString& f : worklist) main.WorkList1->addItem(f);
    main.Button1Click();
    TConvertForm* form = main.ConvertForm();
    if (form) WaitFor([&] { return IsActive(form); });
    return form;
  }
  // Opens a modal window with open, records what the window manager says
  // about it once it is active, and closes it with close.
  SeenModal WatchModal(const std::function<void()>& open, const std::function<void(QWidget*)>& close,
                       QWidget* setup, const QString& shot = {}) {
    SeenModal seen;
    ResetTimedOut();
    WhenModalShown([&](QWidget* modal) {
      seen.id = modal->winId();
      seen.active = WaitFor([&] { return IsActive(modal); });
      const QList<WId> stack = Stacking();
      seen.topmost = !stack.isEmpty() && stack.last() == seen.id;
      seen.aboveSetup = setup && stack.indexOf(seen.id) > stack.indexOf(setup->winId());
      seen.name = WindowName(seen.id);
      if (!shot.isEmpty()) {
        QTest::qWait(500);  // painted, for the picture
        Shot(shot);
      }
      close(modal);
    });
    open();
    return seen;
  }

 private slots:
  void init() {
    settings_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(dir_->path() + "/user.ini", QSettings::IniFormat);
    app_.engine = &fake_;
    // The options library of this staged program, and its settings.ini.
    app_.programFolder = TestProgramFolder();
    app_.settingsFile = SettingsIniPath();
    WriteSettingsText("");
  }
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void cleanupTestCase() {
    settings_.reset();
    dir_.reset();
  }

  // Under a window manager that puts frames around windows, a window comes
  // back exactly where it was left, without creeping by its frame at each
  // start; maximised comes back maximised, and a place off the screen is
  // brought back onto it.
  void ComesBackWhereItWasLeft() {
    const QRect placed(150, 120, 760, 540);
    QRect frame;
    {
      auto main = NewMain();
      main->setGeometry(placed);
      QVERIFY(WaitFor([&] { return main->geometry() == placed; }));
      frame = FrameOnScreen(main.get());
      main->close();
    }
    for (int start = 1; start <= 2; ++start) {
      auto main = NewMain();
      QVERIFY2(WaitFor([&] { return FrameOnScreen(main.get()) == frame; }),
               qPrintable(QString("start %1: frame at %2,%3, left at %4,%5")
                              .arg(start)
                              .arg(FrameOnScreen(main.get()).x())
                              .arg(FrameOnScreen(main.get()).y())
                              .arg(frame.x())
                              .arg(frame.y())));
      QCOMPARE(main->size(), placed.size());
      if (start == 2) {
        main->showMaximized();
        QVERIFY(WaitFor([&] { return main->isMaximized(); }));
      }
      main->close();
    }
    {
      auto main = NewMain();
      QVERIFY(WaitFor([&] { return main->isMaximized(); }));
      main->showNormal();
      QVERIFY(WaitFor([&] { return !main->isMaximized() && FrameOnScreen(main.get()) == frame; }));
      main->close();
    }
    settings_->setValue("Sizes/Left", 5000);
    auto main = NewMain();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(WaitFor([&] { return screen.contains(FrameOnScreen(main.get())); }));
  }

  // The format options dialog, the about box and a message box opened while
  // the stay-on-top setup window shows are above it and have the focus;
  // closing them gives the focus back.
  void DialogsOpenOnTopOfTheSetupWindow() {
    auto main = NewMain();
    TConvertForm* form = OpenSetup(*main, FakeImages(Folder("in"), 1, "IMG"));
    QVERIFY(form);
    QVERIFY2(IsActive(form), "the setup window is not the active window");
    form->ConvertFormat1->setCurrentIndex(0);  // GIF
    form->ConvertFormat1Change();

    const SeenModal options = WatchModal([&] { form->Button1Click(); },
                                         [](QWidget* d) { ButtonByText(d, "Cancel")->click(); }, form, "options-dialog");
    QVERIFY2(!TimedOut(), "the options dialog did not show");
    QCOMPARE(options.name, QString("GIF Save Options"));
    QVERIFY2(options.active, "the options dialog did not get the focus");
    QVERIFY2(options.topmost && options.aboveSetup, "the options dialog is not on top of the setup window");
    QVERIFY2(WaitFor([&] { return IsActive(form); }), "the focus did not return to the setup window");

    const SeenModal about = WatchModal([&] { MenuItem(*main, "Help", "About")->trigger(); },
                                       [](QWidget* d) { ButtonByText(d, "OK")->click(); }, form);
    QVERIFY2(!TimedOut(), "the about box did not show");
    QCOMPARE(about.name, QString("About"));
    QVERIFY2(about.active, "the about box did not get the focus");
    QVERIFY2(about.topmost && about.aboveSetup, "the about box is beneath the setup window");

    // No destination chosen: the setup window's error box.
    const SeenModal box = WatchModal([&] { form->Button5Click(); },
                                     [](QWidget* d) { static_cast<QDialog*>(d)->accept(); }, form);
    QVERIFY2(!TimedOut(), "the error box did not show");
    QVERIFY2(box.active && box.topmost && box.aboveSetup, "the error box is not on top with the focus");
    QVERIFY2(WaitFor([&] { return IsActive(form); }), "the focus did not return to the setup window");

    // A box of the main window while the setup window shows: Convert with
    // the worklist emptied meanwhile.
    main->WorkList1->clear();
    const SeenModal mainBox = WatchModal([&] { main->Button1Click(); },
                                         [](QWidget* d) { static_cast<QDialog*>(d)->accept(); }, form);
    QVERIFY2(!TimedOut(), "the main window's box did not show");
    QVERIFY2(mainBox.active && mainBox.topmost && mainBox.aboveSetup,
             "the main window's box is not on top with the focus");
  }

  // The program itself, started as a user starts it: Help > About, chosen
  // with the keyboard, opens the about box on top with the focus, and
  // closing it gives the focus back to the main window.
  void ProgramShowsItsAboutBoxOnTop() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", Folder("config"));  // its own user settings
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir_->path());
    program.start(PXM_PROGRAM, {});
    QVERIFY2(program.waitForStarted(), PXM_PROGRAM);
    struct Stop {
      QProcess& p;
      ~Stop() {
        p.kill();
        p.waitForFinished();
      }
    } stop{program};
    WId main = 0;
    // A sanitizer build on a busy machine takes many seconds to start.
    QVERIFY2(WaitFor([&] { return WindowName(main = ActiveWindow()) == "Pictomorph"; }, 60000), "no main window");
    QProcess::execute("xdotool", {"key", "--clearmodifiers", "alt+h", "a"});
    WId about = 0;
    QVERIFY2(WaitFor([&] { return WindowName(about = ActiveWindow()) == "About"; }), "the about box is not active");
    QCOMPARE(Stacking().value(Stacking().size() - 1), about);
    QProcess::execute("xdotool", {"key", "Return"});
    QVERIFY2(WaitFor([&] { return ActiveWindow() == main; }), "the focus did not return to the main window");
    QVERIFY(!Stacking().contains(about));
  }

  // A prefix pasted with Ctrl+V (no character typed) is checked too: the
  // offending characters are named and OK is disabled until they are gone.
  void PastedBadPrefixDisablesOk() {
    auto main = NewMain();
    TConvertForm* form = OpenSetup(*main, FakeImages(Folder("in"), 1, "IMG"));
    QVERIFY(form && IsActive(form));
    form->Prefix1->setFocus();
    QApplication::clipboard()->setText("new?name<");
    QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+v"});
    QVERIFY2(WaitFor([&] { return form->Prefix1->text() == "new?name<"; }), qPrintable(form->Prefix1->text()));
    QVERIFY(!form->Button5->isEnabled());
    QCOMPARE(form->PrefixProblem->text(), QString("Not allowed: < ?"));
    QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    QProcess::execute("xdotool", {"type", "--delay", "20", "ok_"});
    QVERIFY2(WaitFor([&] { return form->Prefix1->text() == "ok_"; }), qPrintable(form->Prefix1->text()));
    QVERIFY(form->Button5->isEnabled());
    QVERIFY(form->PrefixProblem->text().isEmpty());
  }

  // 500 failures: the summary lists them all in a list that scrolls, and
  // the whole window, its OK button included, stays on the 1024x768 screen.
  void SummaryOfManyFailuresFitsTheScreen() {
    auto main = NewMain();
    const QStringList files = FakeImages(Folder("in"), 500, "IMG load-fails");
    TConvertForm* form = OpenSetup(*main, files);
    QVERIFY(form);
    form->AddHistoryFolder(Folder("out"));
    form->Button5Click();
    TRunSummary* summary = nullptr;
    QVERIFY(WaitFor([&] { return (summary = ShownTopLevel<TRunSummary>()) != nullptr; }));
    QVERIFY2(WaitFor([&] { return IsActive(summary); }), "the summary did not get the focus");
    QCOMPARE(summary->List->topLevelItemCount(), 500);
    QVERIFY(summary->Counts->text().contains("Failed: 500"));
    const QRect screen(0, 0, 1024, 768);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), screen);
    const QRect frame = FrameOnScreen(summary);
    QVERIFY2(screen.contains(frame), qPrintable(QString("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                    .arg(frame.width()).arg(frame.height())));
    const QRect ok(summary->OkButton->mapToGlobal(QPoint(0, 0)), summary->OkButton->size());
    QVERIFY(summary->OkButton->isVisible() && screen.contains(ok));
    Shot("summary");
    ClickThroughX(summary->OkButton);
    QVERIFY(WaitFor([&] { return !ShownTopLevel<TRunSummary>(); }));
  }

  // Cancel pressed with the pointer while the second of five files
  // converts: at once the button says it is stopping and takes no second
  // press, and the window counts the file it is on.
  void CancelShowsItsStoppingState() {
    SlowEngine slow(fake_);
    app_.engine = &slow;
    auto main = NewMain();
    TConvertForm* form = OpenSetup(*main, FakeImages(Folder("in"), 5, "IMG"));
    QVERIFY(form);
    form->AddHistoryFolder(Folder("out"));
    QString buttonText, fileCount;
    bool buttonEnabled = true, progressActive = false;
    slow.onLoad = [&](int index) {
      if (index != 1) return;
      QMetaObject::invokeMethod(
          main.get(),
          [&] {
            auto* progress = ShownTopLevel<TProgressForm>();
            if (!progress) return;
            progressActive = WaitFor([&] { return IsActive(progress); });
            ClickThroughX(progress->Button1);
            WaitFor([&] { return !progress->Button1->isEnabled(); });
            buttonText = progress->Button1->text();
            buttonEnabled = progress->Button1->isEnabled();
            fileCount = progress->Label2->text();
          },
          Qt::BlockingQueuedConnection);
    };
    form->Button5Click();
    QVERIFY2(progressActive, "the progress window did not get the focus");
    QCOMPARE(buttonText, QString::fromUtf8("Stopping after this file\u2026"));
    QVERIFY(!buttonEnabled);
    QCOMPARE(fileCount, QString("File 2 of 5"));
    QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::Files).size(), 2);
    TRunSummary* summary = ShownTopLevel<TRunSummary>();
    QVERIFY(summary);
    QCOMPARE(summary->windowTitle(), QString("Conversion stopped"));
  }

  // With "Delete original files" the worklist is emptied after the run,
  // the entry that failed included (its file stays on disk).
  void DeleteOriginalsEmptiesTheWorklist() {
    auto main = NewMain();
    const QString src = Folder("in");
    QStringList files = FakeImages(src, 3, "IMG");
    WriteFile(src + "/z_broken.bmp", "IMG load-fails");
    files << src + "/z_broken.bmp";
    TConvertForm* form = OpenSetup(*main, files);
    QVERIFY(form);
    form->AddHistoryFolder(Folder("out"));
    form->CheckBox6->setChecked(true);
    form->Button5Click();
    QTRY_COMPARE(main->WorkList1->count(), 0);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
    QCOMPARE(QDir(src).entryList(QDir::Files), QStringList{"z_broken.bmp"});
    QCOMPARE(QDir(dir_->path() + "/out").entryList(QDir::Files).size(), 3);
  }

  // A folder dropped on the worklist adds its images (not its other files);
  // with Shift those of its subfolders too; dropped again, nothing twice.
  void DroppedFolderAddsItsImages() {
    const QString folder = Folder("drop"), sub = Folder("drop/sub");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QVERIFY(image.save(folder + "/b.png"));
    image.fill(QColor(200, 80, 40));
    QVERIFY(image.save(folder + "/a.bmp"));
    QVERIFY(image.save(sub + "/c.png"));
    WriteFile(folder + "/notes.txt", "not an image");
    auto main = NewMain();
    main->SetFolder(folder);
    auto drop = [&](Qt::KeyboardModifiers modifiers) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(folder)});
      QWidget* target = main->WorkList1->viewport();
      const QPointF at = QPointF(target->rect().center());
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, modifiers);
      QApplication::sendEvent(target, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, modifiers);
      QApplication::sendEvent(target, &dropped);
      QVERIFY(dropped.isAccepted());
    };
    drop(Qt::NoModifier);
    QCOMPARE(main->Worklist(), QStringList({folder + "/a.bmp", folder + "/b.png"}));
    drop(Qt::ShiftModifier);
    QCOMPARE(main->Worklist(), QStringList({folder + "/a.bmp", folder + "/b.png", sub + "/c.png"}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 3 Files"));
    QTest::qWait(1500);  // the thumbnails, for the picture only
    Shot("dropped-folder");
  }
};

PXM_REGISTER_SUITE("WindowManager", WindowManagerTest);

}  // namespace

#include "windowmanager_test.moc"
