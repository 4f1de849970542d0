// The main window: adding files, the worklist and its files, the kept
// state, the web links, thumbnails, and whole runs through the windows.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QFileSystemModel>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <QMenuBar>
#include <QPointer>
#include <QTextBrowser>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <condition_variable>
#include <mutex>
#include <QSplitter>
#include <QStatusBar>
#include <QSignalSpy>
#include <QMetaObject>
#include <QTest>
#include <QTreeView>

#include "app/gui/appcontext.h"
#include "app/gui/convertform.h"
#include "app/gui/mainwindow.h"
#include "app/gui/runsummary.h"
#include "app/gui/thumbnails.h"
#include "app/gui/windowplacement.h"
#include "app/imageengine.h"
#include "dialogdriver.h"
#include "fakeengine.h"
#include "platform/helpviewer.h"
#include "guitestutil.h"
#include "suites.h"

namespace {

QStringList Items(TWorkListBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->text(i);
  return items;
}


QList<HelpWindow*> ShownHelpWindows() {
  QList<HelpWindow*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* help = qobject_cast<HelpWindow*>(w); help && help->isVisible()) shown << help;
  return shown;
}

class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QSettings> settings_;
  FakeEngine fake_;
  AppContext app_;

  QString Folder(const QString& name) {
    const QString path = dir_->path() + "/" + name;
    QDir().mkpath(path);
    return path;
  }
  std::unique_ptr<TMain> NewMain(const QString& folder = {}) {
    auto main = std::make_unique<TMain>(app_, *settings_);
    main->show();
    if (!folder.isEmpty()) ShowFolder(*main, folder);
    return main;
  }
  // The rows the file list shows.
  static int ListedRows(TMain& main) {
    int shown = 0;
    for (int row = 0; row < main.FileModel->rowCount(main.ShellList1->rootIndex()); ++row)
      if (!main.ShellList1->isRowHidden(row)) ++shown;
    return shown;
  }
  // Shows folder and waits until the list has read it.
  void ShowFolder(TMain& main, const QString& folder) {
    main.SetFolder(folder);
    const int files = static_cast<int>(QDir(folder).entryList(ImageNameFilters(), QDir::Files).size());
    QTRY_COMPARE(ListedRows(main), files);
  }
  // kFiles small files named prefix00000.bmp on in folder, shown in the
  // list once it has read them all (a large folder takes a while).
  static constexpr int kFiles = 20000;
  void ShowManyFiles(TMain& main, const QString& folder, const QString& prefix) {
    for (int i = 0; i < kFiles; ++i)
      WriteFile(QString("%1/%2%3.bmp").arg(folder, prefix).arg(i, 5, 10, QChar('0')), "IMG");
    main.SetFolder(folder);
    QTRY_COMPARE_WITH_TIMEOUT(main.FileModel->rowCount(main.ShellList1->rootIndex()), kFiles, 60000);
  }
  void Select(TMain& main, const QStringList& names) {
    main.ShellList1->clearSelection();
    for (const QString& name : names) {
      const QModelIndex index = main.FileModel->index(main.SelectedFolder() + "/" + name);
      QVERIFY2(index.isValid(), qPrintable(name));
      main.ShellList1->selectionModel()->select(index, QItemSelectionModel::Select);
    }
  }

 private slots:
  void init() {
    // The settings first: destroyed after their folder, they would write it
    // back and leave it behind.
    settings_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(dir_->path() + "/user.ini", QSettings::IniFormat);
    app_.engine = &fake_;
    app_.settingsFile = (dir_->path() + "/settings.ini").toStdString();
    app_.programFolder = dir_->path().toStdString();
  }

  void cleanupTestCase() {
    settings_.reset();
    dir_.reset();
  }

  void AddSelectedFiles() {
    const QString src = Folder("src");
    for (const char* name : {"a.bmp", "b.gif", "c.png", "notes.txt"}) WriteFile(src + "/" + name, "IMG");
    auto main = NewMain(src);
    QCOMPARE(main->FileModel->rowCount(main->ShellList1->rootIndex()), 3);  // the filter hides notes.txt
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
    BoxAnswerer boxes;
    Select(*main, {"a.bmp"});
    main->AddSelected();
    QCOMPARE(Items(main->WorkList1), QStringList{src + "/a.bmp"});
    QVERIFY(boxes.texts.isEmpty());
    // The same single file again: the box, and no change.
    main->AddSelected();
    QCOMPARE(boxes.texts, QStringList{"Item already in worklist!"});
    QCOMPARE(main->WorkList1->count(), 1);
    // Three of which the first is queued: the other two are added.
    Select(*main, {"a.bmp", "b.gif", "c.png"});
    main->AddSelected();
    QCOMPARE(Items(main->WorkList1), QStringList({src + "/a.bmp", src + "/b.gif", src + "/c.png"}));
    // Two selected, both queued: no box, as more than one was selected.
    Select(*main, {"a.bmp", "c.png"});
    main->AddSelected();
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 3 Files"));
    QVERIFY(!main->ProgressBar1->isVisible());
    // Double-click adds as well.
    main->Button3Click();
    Select(*main, {"b.gif"});
    emit main->ShellList1->doubleClicked(main->FileModel->index(src + "/b.gif"));
    QCOMPARE(Items(main->WorkList1), QStringList{src + "/b.gif"});
  }

  // "*.*" on 40 images of which 10 are queued adds the other 30 silently.
  void AddAllFiles() {
    const QString src = Folder("many");
    QStringList names;
    for (int i = 0; i < 40; ++i) {
      names << QString("img%1.bmp").arg(i, 2, 10, QChar('0'));
      WriteFile(src + "/" + names.back(), "IMG");
    }
    auto main = NewMain(src);
    Select(*main, names.mid(5, 10));
    main->AddSelected();
    QCOMPARE(main->WorkList1->count(), 10);
    BoxAnswerer boxes;
    main->AddAll();
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(main->WorkList1->count(), 40);
    const QStringList items = Items(main->WorkList1);
    QCOMPARE(QSet<QString>(items.begin(), items.end()).size(), 40);
    main->AddAll();
    QCOMPARE(main->WorkList1->count(), 40);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 40 Files"));
  }

  void SaveAndOpenWorklist() {
    auto main = NewMain();
    const QString file = dir_->path() + "/list.wkl";
    main->pickSaveFile = [&] { return file; };
    main->pickOpenFile = [&] { return file; };
    main->WorkList1->addItems({"/photos/one.jpg", "/photos/two words.png"});
    main->FileSaveWorklist1Click();
    QCOMPARE(ReadFile(file), QByteArray("/photos/one.jpg\r\n/photos/two words.png\r\n"));
    main->Button3Click();
    main->FileOpenWorklist1Click();
    QCOMPARE(Items(main->WorkList1), QStringList({"/photos/one.jpg", "/photos/two words.png"}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 2 Files"));
    // Any line ending; an empty middle line is an entry; nothing is checked.
    WriteFile(file, "x.bmp\n\ry.gif\rz.png");
    main->FileOpenWorklist1Click();
    QCOMPARE(Items(main->WorkList1), QStringList({"x.bmp", "", "y.gif", "z.png"}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 4 Files"));
    // A cancelled open dialog changes nothing.
    main->pickOpenFile = [] { return QString(); };
    main->FileOpenWorklist1Click();
    QCOMPARE(main->WorkList1->count(), 4);
  }

  void EmptyWorklistMessagesAndClearing() {
    auto main = NewMain();
    main->pickSaveFile = [] { return QString("/should/not/be/asked.wkl"); };
    {
      BoxAnswerer boxes;
      main->Button1Click();
      main->FileSaveWorklist1Click();
      QCOMPARE(boxes.texts, QStringList({"There are no files in the worklist!", "Nothing to save!"}));
    }
    QVERIFY(!main->ConvertForm());
    main->WorkList1->addItems({"a", "b", "c"});
    main->UpdateStatus();
    main->Button2Click();  // nothing selected
    QCOMPARE(main->WorkList1->count(), 3);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 3 Files"));
    main->WorkList1->setCurrentRow(1);
    main->Button2Click();
    QCOMPARE(Items(main->WorkList1), QStringList({"a", "c"}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 2 Files"));
    main->Button3Click();
    QCOMPARE(main->WorkList1->count(), 0);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
  }

  // The duplicate test of adding compares the exact text of the path,
  // also after entries were removed or the worklist was cleared, and with
  // the same path twice in the worklist (a worklist file may hold it so).
  void DuplicateRule_data() {
    QTest::addColumn<QStringList>("queued");  // the worklist before, as names
    QTest::addColumn<int>("removeRow");       // Clear Selected on this row first, -1 none
    QTest::addColumn<bool>("clearFirst");     // Clear Worklist first
    QTest::addColumn<QStringList>("added");   // dropped, in this order
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("told");  // "Item already in worklist!"
    using L = QStringList;
    QTest::newRow("new file") << L{} << -1 << false << L{"a.bmp"} << L{"a.bmp"} << false;
    QTest::newRow("queued file") << L{"a.bmp"} << -1 << false << L{"a.bmp"} << L{"a.bmp"} << true;
    QTest::newRow("same path twice in one add") << L{} << -1 << false << L{"a.bmp", "a.bmp"} << L{"a.bmp"} << false;
    QTest::newRow("first of three queued") << L{"a.bmp"} << -1 << false << L{"a.bmp", "b.gif", "c.png"}
                                           << L{"a.bmp", "b.gif", "c.png"} << false;
    QTest::newRow("other spelling of a queued file") << L{"a.bmp"} << -1 << false << L{"./a.bmp"}
                                                     << L{"a.bmp", "./a.bmp"} << false;
    QTest::newRow("removed entry is new again") << L{"a.bmp", "b.gif"} << 0 << false << L{"a.bmp"}
                                                << L{"b.gif", "a.bmp"} << false;
    QTest::newRow("one of a pair removed") << L{"a.bmp", "a.bmp"} << 0 << false << L{"a.bmp"} << L{"a.bmp"} << true;
    QTest::newRow("after clearing") << L{"a.bmp", "b.gif"} << -1 << true << L{"b.gif"} << L{"b.gif"} << false;
    QTest::newRow("missing file") << L{} << -1 << false << L{"gone.png"} << L{} << false;
  }
  void DuplicateRule() {
    QFETCH(QStringList, queued);
    QFETCH(int, removeRow);
    QFETCH(bool, clearFirst);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    QFETCH(bool, told);
    const QString src = Folder("dup");
    for (const char* name : {"a.bmp", "b.gif", "c.png"}) WriteFile(src + "/" + name, "IMG");
    auto paths = [&](const QStringList& names) {
      QStringList out;
      for (const QString& name : names) out << src + "/" + name;
      return out;
    };
    auto main = NewMain();
    main->WorkList1->addItems(paths(queued));
    if (removeRow >= 0) {
      main->WorkList1->setCurrentRow(removeRow);
      main->Button2Click();
    }
    if (clearFirst) main->Button3Click();
    BoxAnswerer boxes;
    main->AddDropped(paths(added), false);
    QCOMPARE(Items(main->WorkList1), paths(expected));
    QCOMPARE(boxes.texts, told ? QStringList{"Item already in worklist!"} : QStringList());
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: %1 Files").arg(expected.size()));
  }

  // "*.*" on a folder of 20,000 images reaches the worklist as one batch of
  // rows, and a second "*.*" adds none.
  void AddAllOfManyFilesIsOneBatch() {
    const QString src = Folder("huge");
    auto main = NewMain();
    ShowManyFiles(*main, src, "f");
    QSignalSpy inserted(main->WorkList1->Entries(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(main->WorkList1->Entries(), &QAbstractItemModel::modelReset);
    main->AddAll();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), kFiles - 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 20000 Files"));
    QCOMPARE(main->WorkList1->text(0), src + "/f00000.bmp");  // by name
    QCOMPARE(main->WorkList1->text(kFiles - 1), src + "/f19999.bmp");
    main->AddAll();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(main->WorkList1->count(), kFiles);
    main->Button3Click();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
  }

  // A worklist file of 100,000 entries (not checked, as always) replaces
  // the worklist in one reset, and saves back to the same bytes.
  void OpenLargeWorklistFile() {
    constexpr int kEntries = 100000;
    QByteArray text;
    for (int i = 0; i < kEntries; ++i) text += QString("/nowhere/picture %1.png\r\n").arg(i).toUtf8();
    const QString file = dir_->path() + "/big.wkl", again = dir_->path() + "/again.wkl";
    WriteFile(file, text);
    auto main = NewMain();
    main->WorkList1->addItems({"/old/entry.bmp"});
    main->pickOpenFile = [&] { return file; };
    main->pickSaveFile = [&] { return again; };
    QSignalSpy inserted(main->WorkList1->Entries(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(main->WorkList1->Entries(), &QAbstractItemModel::modelReset);
    main->FileOpenWorklist1Click();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 100000 Files"));
    QCOMPARE(main->WorkList1->text(kEntries - 1), QString("/nowhere/picture 99999.png"));
    QVERIFY(!main->WorkList1->Entries()->Contains("/old/entry.bmp"));
    QVERIFY(main->WorkList1->Entries()->Contains("/nowhere/picture 5.png"));
    main->FileSaveWorklist1Click();
    QCOMPARE(ReadFile(again), text);
  }

  void RemembersTheFolderOnlyWhenAsked() {
    const QString first = Folder("first"), second = Folder("second");
    {
      auto main = NewMain(first);
      QVERIFY(!main->OptionsRememberFolder1->isChecked());
      main->close();
    }
    QVERIFY(!settings_->contains("LastFolder"));
    {
      auto main = NewMain(first);
      main->OptionsRememberFolder1->trigger();
      main->close();
    }
    QCOMPARE(settings_->value("LastFolder").toString(), first);
    {
      auto main = NewMain();
      QVERIFY(main->OptionsRememberFolder1->isChecked());
      QCOMPARE(main->SelectedFolder(), first);
      ShowFolder(*main, second);
      main->close();
    }
    QCOMPARE(settings_->value("LastFolder").toString(), second);
    QDir(second).removeRecursively();
    auto main = NewMain();  // a folder gone since is ignored
    QCOMPARE(main->SelectedFolder(), QDir::homePath());
  }

  // A new window comes back where the last one was left: place, size,
  // both splitters, then maximised; a place off every screen is brought
  // back onto one.
  void RemembersTheWindowsLayout() {
    const QRect placed(60, 50, 820, 610);
    int tree = 0, worklist = 0;
    {
      auto main = NewMain();
      main->setGeometry(placed);
      QTRY_COMPARE(main->geometry(), placed);
      main->FolderSplitter->setSizes({310, 400});
      main->MainSplitter->setSizes({250, 220});
      tree = main->FolderSplitter->sizes().value(0);
      worklist = main->MainSplitter->sizes().value(1);
      QVERIFY(tree != 200 && worklist != 140);  // not the sizes a new window has
      main->close();
    }
    QCOMPARE(settings_->value("Sizes/Width").toInt(), placed.width());
    QCOMPARE(settings_->value("Sizes/Panel6.Width").toInt(), tree);
    {
      auto main = NewMain();
      QCOMPARE(main->geometry(), placed);
      QCOMPARE(main->FolderSplitter->sizes().value(0), tree);
      QCOMPARE(main->MainSplitter->sizes().value(1), worklist);
      QVERIFY(!main->isMaximized());
      main->showMaximized();
      QTRY_VERIFY(main->isMaximized());
      main->close();
    }
    QVERIFY(settings_->value("Sizes/Maximized").toBool());
    QCOMPARE(settings_->value("Sizes/Left").toInt(), placed.left());  // the place to come back to
    {
      auto main = NewMain();
      QVERIFY(main->isMaximized());
      QCOMPARE(main->normalGeometry(), placed);
      main->close();
    }
    settings_->setValue("Sizes/Maximized", false);
    settings_->setValue("Sizes/Left", 40000);
    settings_->setValue("Sizes/Top", -30000);
    auto main = NewMain();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(main->geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                               .arg(main->geometry().x())
                                                               .arg(main->geometry().y())
                                                               .arg(main->width())
                                                               .arg(main->height())));
  }

  void PlacesRememberedFramesOnScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("placed");
    // Two screens side by side: 1000x700 (the primary) and 800x600.
    QTest::newRow("on the first screen") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400);
    QTest::newRow("on the second screen") << QRect(1200, 50, 500, 400) << QRect(1200, 50, 500, 400);
    QTest::newRow("across both") << QRect(800, 10, 600, 400) << QRect(800, 10, 600, 400);
    QTest::newRow("a corner showing") << QRect(1750, 540, 600, 400) << QRect(1750, 540, 600, 400);
    QTest::newRow("too little showing") << QRect(1780, 580, 600, 400) << QRect(200, 150, 600, 400);
    QTest::newRow("title bar above the screens") << QRect(100, -200, 600, 400) << QRect(200, 150, 600, 400);
    QTest::newRow("far away, larger than the screen") << QRect(-9000, 9000, 1400, 900) << QRect(0, 0, 1000, 700);
  }
  void PlacesRememberedFramesOnScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, placed);
    QCOMPARE(PlaceOnScreens(frame, {QRect(0, 0, 1000, 700), QRect(1000, 0, 800, 600)}), placed);
  }

  void WebLinkFailures() {
    auto main = NewMain();
    QStringList opened;
    main->openUrl = [&](const QString& url) {
      opened << url;
      return false;
    };
    BoxAnswerer boxes;
    main->HelpSupport1Click();
    main->HelpTarnixSoftwareOnline1Click();
    QCOMPARE(opened, QStringList({main->supportPage, main->homePage}));
    QCOMPARE(boxes.texts, QStringList({"Could not open your Web Browser, please visit " + main->supportPage,
                                       "Could not open your Web Browser, please vsist " + main->homePage}));
    main->openUrl = [](const QString&) { return true; };
    main->HelpSupport1Click();
    QCOMPARE(boxes.texts.size(), 2);

    settings_->setValue("Links/SupportPage", "https://help.example.org/");
    auto other = NewMain();
    QCOMPARE(other->supportPage, QString("https://help.example.org/"));
  }

  // Help > About shows the options library's about box over the main
  // window; without the library it says so. Help > Help (F1) opens the
  // help's contents page in a window that closes with the main window.
  void AboutAndHelp() {
    QTemporaryDir noLibrary;
    app_.programFolder = noLibrary.path().toStdString();
    auto bare = NewMain();
    {
      BoxAnswerer boxes;
      MenuItem(*bare, "Help", "About")->trigger();
      QCOMPARE(boxes.texts, QStringList{"Module load fail, please reinstall application"});
    }
    bare->close();

    app_.programFolder = TestProgramFolder();
    app_.helpFolder = HelpFolder(QString::fromStdString(app_.programFolder.string()));
    auto main = NewMain();
    ResetTimedOut();
    QString caption;
    QWidget* owner = nullptr;
    WhenModalShown([&](QWidget* modal) {
      caption = modal->windowTitle();
      owner = modal->parentWidget();
      ButtonByText(modal, "OK")->click();
    });
    MenuItem(*main, "Help", "About")->trigger();
    QVERIFY2(!TimedOut(), "the about box did not show or did not close");
    QCOMPARE(caption, QString("About"));
    QCOMPARE(owner, static_cast<QWidget*>(main.get()));

    QAction* help = MenuItem(*main, "Help", "Help");
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(ShownHelpWindows().isEmpty());
    help->trigger();
    const QList<HelpWindow*> shown = ShownHelpWindows();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0]->Browser()->source().fileName(), QString("index.htm"));
    QVERIFY2(!shown[0]->Browser()->toPlainText().trimmed().isEmpty(), "the contents page is empty");
    QPointer<HelpWindow> window = shown[0];
    main->close();
    QVERIFY(!window || !window->isVisible());
  }

  // The engine decodes thumbnails of every format it reads, off the
  // window's thread, and they show what Qt's own reader shows.
  void Thumbnails() {
    const QString png = CorpusFile("png/basn2c08.png"), bmp = CorpusFile("bmp/g/rgb24.bmp");
    if (!QFileInfo::exists(png) || !QFileInfo::exists(bmp)) QSKIP("corpus absent");
    std::unique_ptr<IImageEngine> engine = MakeImageEngine();
    for (const QString& file : {png, bmp}) {
      const QImage thumb = DecodeThumbnail(file, kThumbnailSize);
      QImage reference(file);
      QVERIFY2(!thumb.isNull() && !reference.isNull(), qPrintable(file));
      QCOMPARE(std::max(thumb.width(), thumb.height()), kThumbnailSize);
      reference = reference.convertToFormat(QImage::Format_RGB888).scaled(thumb.size(), Qt::IgnoreAspectRatio,
                                                                           Qt::SmoothTransformation);
      double diff = 0;
      for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x) {
          const QColor a = thumb.pixelColor(x, y), b = reference.pixelColor(x, y);
          diff += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
      diff /= 3.0 * thumb.width() * thumb.height();
      QVERIFY2(diff < 12, qPrintable(QString("%1: mean difference %2").arg(file).arg(diff)));
    }
    QVERIFY(DecodeThumbnail(dir_->path() + "/none.bmp", kThumbnailSize).isNull());

    const QString folder = Folder("thumbs");
    QFile::copy(png, folder + "/a.png");
    QFile::copy(bmp, folder + "/b.bmp");
    WriteFile(folder + "/broken.gif", "not a gif");
    auto main = NewMain(folder);
    QTRY_COMPARE(main->FileModel->ThumbnailCount(), 2);
    const QVariant icon = main->FileModel->data(main->FileModel->index(folder + "/a.png"), Qt::DecorationRole);
    QCOMPARE(icon.value<QPixmap>().size(), QSize(kThumbnailSize, kThumbnailSize));
    // Each item of the list has room for its thumbnail, also one laid out
    // before its decode ended; the tree shows the folder it has chosen.
    for (const QString& name : {"a.png", "broken.gif"}) {
      const QRect item = main->ShellList1->visualRect(main->FileModel->index(folder + "/" + name));
      QVERIFY2(item.height() > kThumbnailSize, qPrintable(QString("%1: %2 high").arg(name).arg(item.height())));
    }
    // The tree scrolls as the folders on the way are read, in the
    // background: give it time.
    QTreeView* tree = main->ShellTree1;
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
  }

  // The file list of a folder of 20,000 images decodes thumbnails only for
  // the items it shows: at the top, then at the bottom after scrolling.
  // While the folder is read and sorted other items pass the screen, so
  // the count is bounded, not exact; every item shown has been tried (these
  // files cannot be read, so each tried one has a reason).
  void ThumbnailsOnlyForShownItems() {
    const QString folder = Folder("thumbs-many");
    auto main = NewMain();
    ShowManyFiles(*main, folder, "p");
    QListView* list = main->ShellList1;
    // The items whose cells meet the visible part of the list.
    auto shown = [&] {
      QStringList paths;
      for (int row = 0; row < kFiles; ++row) {
        const QModelIndex index = main->FileModel->index(row, 0, list->rootIndex());
        if (list->viewport()->rect().intersects(list->visualRect(index))) paths << main->FileModel->filePath(index);
      }
      return paths;
    };
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    auto allTried = [&](const QStringList& paths) {
      main->FileModel->WaitForThumbnails();
      QCoreApplication::processEvents();
      for (const QString& path : paths)
        if (main->FileModel->UnreadableReason(path).isEmpty()) return false;
      return true;
    };
    constexpr int kFewScreens = 200;
    const QStringList top = shown();
    QVERIFY(!top.isEmpty() && top.size() < 50);
    QVERIFY(allTried(top));
    const int atTop = main->FileModel->DecodesStarted();
    QVERIFY2(atTop <= kFewScreens, qPrintable(QString::number(atTop)));
    list->scrollToBottom();
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    const QStringList bottom = shown();
    QVERIFY(bottom.contains(folder + "/p19999.bmp"));
    QVERIFY(allTried(bottom));
    const int scrolled = main->FileModel->DecodesStarted() - atTop;
    QVERIFY2(scrolled >= bottom.size() && scrolled <= kFewScreens, qPrintable(QString::number(scrolled)));
    QVERIFY(main->FileModel->UnreadableReason(folder + "/p10000.bmp").isEmpty());  // never on screen
  }

  // Thumbnails are decoded on the decode pool, never on the window's
  // thread, and the items on screen go first: with the one decoder held
  // while the top of a folder of 3,000 files is queued, a scroll to the
  // bottom queues the bottom's items ahead of the top's. The folder opens
  // with decodes begun for a few screens only.
  void ThumbnailsOffTheWindowThreadShownFirst() {
    constexpr int kMany = 3000;
    const QString folder = Folder("thumbs-order");
    for (int i = 0; i < kMany; ++i) WriteFile(QString("%1/t%2.bmp").arg(folder).arg(i, 4, 10, QChar('0')), "IMG");
    auto main = NewMain();
    ThumbnailFileModel* model = main->FileModel;
    model->SetDecodeThreads(1);
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    QSet<QThread*> threads;
    QStringList order;
    model->onDecode = [&](const QString& path) {
      std::unique_lock lock(mutex);
      threads.insert(QThread::currentThread());
      order << path;
      opened.wait(lock, [&] { return open; });
    };
    auto release = [&] {
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      opened.notify_all();
    };
    // Whatever happens below, the decoder is let go and the hook removed
    // before what it records goes.
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&open, [&](void*) {
      release();
      model->WaitForThumbnails();
      model->onDecode = nullptr;
    });
    main->SetFolder(folder);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(main->ShellList1->rootIndex()), kMany, 60000);
    QListView* list = main->ShellList1;
    auto shown = [&] {
      QStringList paths;
      for (int row = 0; row < kMany; ++row) {
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        if (list->viewport()->rect().intersects(list->visualRect(index))) paths << model->filePath(index);
      }
      return paths;
    };
    list->scrollToTop();
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    const QStringList top = shown();
    auto begunAny = [&] {
      std::lock_guard lock(mutex);
      return !order.isEmpty();
    };
    QTRY_VERIFY(begunAny());  // the decoder is held in its first decode
    list->scrollToBottom();
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    const QStringList bottom = shown();
    QVERIFY(!top.isEmpty() && !bottom.isEmpty() && bottom.contains(folder + "/t2999.bmp"));
    const int begun = model->DecodesStarted();
    QVERIFY2(begun <= top.size() + bottom.size() + 200, qPrintable(QString::number(begun)));
    release();
    model->WaitForThumbnails();
    std::unique_lock lock(mutex);  // no event is handled below: no decode begins
    QVERIFY(!threads.isEmpty());
    QVERIFY(!threads.contains(QCoreApplication::instance()->thread()));
    QVERIFY(!threads.contains(QThread::currentThread()));
    // Every item of the bottom began before the top's items still queued
    // (the first decode was already under way when the list scrolled).
    int lastBottom = -1, firstTopQueued = static_cast<int>(order.size());
    for (const QString& path : bottom) {
      QVERIFY2(order.contains(path), qPrintable(path + " never decoded"));
      lastBottom = std::max(lastBottom, static_cast<int>(order.indexOf(path)));
    }
    for (const QString& path : top) {
      const int at = static_cast<int>(order.indexOf(path));
      if (at > 0) firstTopQueued = std::min(firstTopQueued, at);
    }
    QVERIFY2(lastBottom < firstTopQueued,
             qPrintable(QString("last of the bottom began %1th, first queued of the top %2th")
                            .arg(lastBottom)
                            .arg(firstTopQueued)));
  }

  // A whole run through the windows with the real engine: real images
  // become PNG files; a truncated file fails and is listed in the summary;
  // with "Delete original files" the worklist is emptied.
  void ConvertsThroughTheWindows() {
    const QStringList images = {"bmp/g/rgb24.bmp", "bmp/g/pal8.bmp", "gif/image-gif/sample_1.gif"};
    for (const QString& f : images)
      if (!QFileInfo::exists(CorpusFile(f))) QSKIP("corpus absent");
    std::unique_ptr<IImageEngine> engine = MakeImageEngine();
    app_.engine = engine.get();
    const QString src = Folder("in"), out = Folder("out");
    for (const QString& f : images) QVERIFY(QFile::copy(CorpusFile(f), src + "/" + QFileInfo(f).fileName()));
    // Cut inside its header: a BMP cut in its pixels loads with a warning.
    QByteArray truncated = ReadFile(CorpusFile(images[0]));
    truncated.truncate(40);
    WriteFile(src + "/broken.bmp", truncated);

    auto main = NewMain(src);
    main->AddAll();
    QCOMPARE(main->WorkList1->count(), 4);
    main->Button1Click();
    TConvertForm* form = main->ConvertForm();
    QVERIFY(form && form->isVisible());
    form->AddHistoryFolder(out);
    form->ConvertFormat1->setCurrentIndex(12);  // PNG
    form->ConvertFormat1Change();
    form->CheckBox6->setChecked(true);
    BoxAnswerer boxes;
    // The main window's status bar follows the run while it goes on.
    QStringList statuses;
    connect(main->statusBar(), &QStatusBar::messageChanged, this, [&](const QString& m) { statuses << m; });
    form->Button5Click();
    QTRY_VERIFY(!main->ConvertForm());
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(statuses, QStringList({"Converting file 1 of 4", "Converting file 2 of 4", "Converting file 3 of 4",
                                    "Converting file 4 of 4", ""}));
    QVERIFY(main->statusBar()->currentMessage().isEmpty());
    TRunSummary* summary = main->findChild<TRunSummary*>();
    QVERIFY(summary && summary->isVisible());
    QVERIFY2(summary->ListText().startsWith(src + "/broken.bmp\tFailed\t"), qPrintable(summary->ListText()));
    QVERIFY(summary->Counts->text().startsWith("Converted: 3\n"));
    QStringList opened;
    summary->openFolder = [&](const QString& folder) {
      opened << folder;
      return true;
    };
    summary->OpenFolderButton->click();
    QCOMPARE(opened, QStringList{out});
    summary->CopyButton->click();
    QCOMPARE(QApplication::clipboard()->text(), summary->ListText());
    summary->close();
    QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    QCOMPARE(written, QStringList({"pal8.png", "rgb24.png", "sample_1.png"}));
    for (const QString& name : written) {
      QCOMPARE(engine->DetectFormat((out + "/" + name).toStdString()), 8);
      QVERIFY(!QImage(out + "/" + name).isNull());
    }
    QCOMPARE(QImage(out + "/rgb24.png").size(), QImage(CorpusFile(images[0])).size());
    QCOMPARE(QDir(src).entryList(QDir::Files), QStringList{"broken.bmp"});
    QTRY_COMPARE(Items(main->WorkList1), QStringList());
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
  }

  // Cancel with "Delete original files": the worklist is emptied, and the
  // files not yet converted stay on disk.
  void CancelWithDeleteOriginals() {
    SlowEngine slow(fake_);
    app_.engine = &slow;
    const QString src = Folder("in"), out = Folder("out");
    for (int i = 1; i <= 5; ++i) WriteFile(src + QString("/f%1.bmp").arg(i), "IMG");
    auto main = NewMain(src);
    main->AddAll();
    QCOMPARE(main->WorkList1->text(0), src + "/f1.bmp");  // in the list's order, by name
    main->Button1Click();
    TConvertForm* form = main->ConvertForm();
    form->AddHistoryFolder(out);
    form->CheckBox6->setChecked(true);
    // Cancel is pressed, on the window's thread, while the second file loads.
    bool pressed = false;
    slow.onLoad = [&](int index) {
      if (index != 1) return;
      QMetaObject::invokeMethod(
          main.get(),
          [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
              if (w->windowTitle() == "Processing files..." && w->isVisible())
                for (auto* b : w->findChildren<QPushButton*>())
                  if (b->text() == "Cancel") {
                    b->click();
                    pressed = true;
                  }
          },
          Qt::BlockingQueuedConnection);
    };
    form->Button5Click();
    QVERIFY(pressed);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList({"f1.gif", "f2.gif"}));
    QTRY_COMPARE(Items(main->WorkList1), QStringList());
    QCOMPARE(QDir(src).entryList(QDir::Files), QStringList({"f3.bmp", "f4.bmp", "f5.bmp"}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 0 Files"));
  }

  // The file list shows the image files of the folder and no folders; a
  // new folder is shown from its top with nothing selected; Page Down and
  // Page Up move the current item a screenful; a file the engine cannot
  // read is marked and says why in its tool tip.
  void BrowsingTheFileList() {
    const QString big = Folder("big"), small = Folder("small");
    Folder("big/inner.png");  // a folder with an image's name
    Folder("big/sub");
    for (int i = 0; i < 60; ++i) {
      WriteFile(big + QString("/img%1.bmp").arg(i, 2, 10, QChar('0')), "IMG");
      WriteFile(small + QString("/pic%1.bmp").arg(i, 2, 10, QChar('0')), "IMG");
    }
    WriteFile(small + "/broken.png", "not a png");
    // A subfolder seen first: the way to it must not stay in the list.
    auto main = NewMain(big + "/sub");
    ShowFolder(*main, big);
    QListView* list = main->ShellList1;
    const QModelIndex root = list->rootIndex();
    QTRY_VERIFY(main->FileModel->rowCount(root) >= 60);
    QTRY_VERIFY(list->isVisible());
    int shownFiles = 0;
    for (int row = 0; row < main->FileModel->rowCount(root); ++row) {
      const QModelIndex index = main->FileModel->index(row, 0, root);
      if (list->isRowHidden(row)) continue;
      QVERIFY2(!main->FileModel->isDir(index), qPrintable(main->FileModel->filePath(index)));
      ++shownFiles;
    }
    QCOMPARE(shownFiles, 60);

    // Page keys move by whole screens: several items, and back.
    list->setFocus();
    list->setCurrentIndex(main->FileModel->index(big + "/img00.bmp"));
    QTest::keyClick(list, Qt::Key_PageDown);
    const int down = list->currentIndex().row();
    const QString after = main->FileModel->fileName(list->currentIndex());
    QVERIFY2(after > "img01.bmp", qPrintable(after));
    QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));
    QTest::keyClick(list, Qt::Key_PageUp);
    QCOMPARE(main->FileModel->fileName(list->currentIndex()), QString("img00.bmp"));
    QVERIFY(down != list->currentIndex().row());

    // Scrolled down in one folder, the next (as long) starts at its top.
    list->scrollToBottom();
    QVERIFY(list->verticalScrollBar()->value() > 0);
    ShowFolder(*main, small);
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);  // the folder is long enough to scroll
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    QVERIFY(list->selectionModel()->selectedIndexes().isEmpty());

    const QString broken = small + "/broken.png";
    QTRY_VERIFY(!main->FileModel->UnreadableReason(broken).isEmpty());
    const QString tip = main->FileModel->data(main->FileModel->index(broken), Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith("Cannot be read: ") && tip.size() > 16, qPrintable(tip));
  }

  // The tree keeps the branch the user scrolls to: folders read later do
  // not pull it back to the selected folder.
  void TreeStaysWhereTheUserScrolls() {
    const QString deep = Folder("a/b/c/d");
    for (int i = 0; i < 80; ++i) Folder(QString("many/f%1").arg(i, 2, 10, QChar('0')));
    auto main = NewMain(deep);
    QTreeView* tree = main->ShellTree1;
    QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())));
    // The user wheels away, then expands another branch, which is read now.
    QWheelEvent wheel(QPointF(10, 10), tree->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree->viewport(), &wheel);
    tree->scrollToTop();
    auto* dirs = static_cast<QFileSystemModel*>(tree->model());
    const QModelIndex other = dirs->index(dir_->path() + "/many");
    tree->expand(other);
    QTRY_VERIFY(dirs->rowCount(other) == 80);
    QTest::qWait(300);  // let any late scroll requests run
    QCOMPARE(tree->verticalScrollBar()->value(), 0);
  }

  // Files and folders dropped on the worklist: a folder gives its images
  // (with Shift those of its subfolders), a file itself, duplicates never;
  // Delete removes the selected entry.
  void DropAndDelete() {
    const QString folder = Folder("drop"), sub = Folder("drop/sub");
    for (const QString& f : {folder + "/b.bmp", folder + "/a.gif", sub + "/c.png", folder + "/notes.txt"})
      WriteFile(f, "IMG");
    const QString loose = Folder("loose") + "/d.tga";
    WriteFile(loose, "IMG");
    auto main = NewMain();
    auto drop = [&](const QStringList& paths, Qt::KeyboardModifiers modifiers) {
      QMimeData data;
      QList<QUrl> urls;
      for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
      data.setUrls(urls);
      QWidget* target = main->WorkList1->viewport();
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, modifiers);
      QApplication::sendEvent(target, &enter);
      QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, modifiers);
      QApplication::sendEvent(target, &dropped);
      return enter.isAccepted() && dropped.isAccepted();
    };
    QVERIFY(drop({folder}, Qt::NoModifier));
    QCOMPARE(Items(main->WorkList1), QStringList({folder + "/a.gif", folder + "/b.bmp"}));
    QVERIFY(drop({folder, loose}, Qt::ShiftModifier));
    QCOMPARE(Items(main->WorkList1),
             QStringList({folder + "/a.gif", folder + "/b.bmp", sub + "/c.png", loose}));
    {
      BoxAnswerer boxes;
      QVERIFY(drop({loose}, Qt::NoModifier));  // one file, already queued: told, as Add does
      QCOMPARE(boxes.texts, QStringList{"Item already in worklist!"});
    }
    QCOMPARE(main->WorkList1->count(), 4);
    QMimeData text;
    text.setText("no files");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main->WorkList1->viewport(), &refused);
    QVERIFY(!refused.isAccepted());

    main->WorkList1->setFocus();
    main->WorkList1->setCurrentRow(1);
    QTest::keyClick(main->WorkList1, Qt::Key_Delete);
    QCOMPARE(Items(main->WorkList1), QStringList({folder + "/a.gif", sub + "/c.png", loose}));
    QCOMPARE(main->StatusPanel0->text(), QString("Worklist: 3 Files"));
  }

  // The desktop's opener starts but finds no browser: the error box shows
  // once it has ended; an opener that succeeds shows nothing.
  void BrowserThatCannotStartIsReported() {
    QTemporaryDir bin;
    const QString opener = bin.path() + "/xdg-open";
    WriteFile(opener, "#!/bin/sh\nexit ${FAKE_OPENER_STATUS:-0}\n");
    QFile::setPermissions(opener, QFile::permissions(opener) | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    struct RestorePath {
      QByteArray path;
      ~RestorePath() {
        qputenv("PATH", path);
        qunsetenv("FAKE_OPENER_STATUS");
      }
    } restore{path};
    auto main = NewMain();
    BoxAnswerer boxes;
    qputenv("FAKE_OPENER_STATUS", "3");
    main->HelpSupport1Click();
    QTRY_COMPARE(boxes.texts, QStringList{"Could not open your Web Browser, please visit " + main->supportPage});
    main->HelpTarnixSoftwareOnline1Click();
    QTRY_COMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts[1], "Could not open your Web Browser, please vsist " + main->homePage);
    qputenv("FAKE_OPENER_STATUS", "0");
    main->HelpSupport1Click();
    QTest::qWait(500);  // the opener has ended by now; nothing may show
    QCOMPARE(boxes.texts.size(), 2);
  }
};

PXM_REGISTER_SUITE("MainWindow", MainWindowTest);

}  // namespace

#include "mainwindow_test.moc"
