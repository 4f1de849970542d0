// The general options dialog, the about box and the help pages.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "dialogdriver.h"
#include "platform/helpviewer.h"
#include "suites.h"

namespace {

// Two separate stores, both emptied by init(): the options dialog's own values, and the program's
// store, from which these tests use HideFileExt. QSettings objects on the same store share their
// data within a process, so a value set through a temporary is seen by the next object opened
// here.
QSettings OptionsSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Labs", "Brevant"); }
QSettings ProgramSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Tarnix", "Pictomorph"); }

// Records every message box shown while it lives and answers it with its
// default button, so a handler that shows one carries on.
class MessageBoxWatcher : public QObject {
 public:
  // The filter sits on the application object, so it sees the events of every widget on the GUI
  // thread and needs no pointer to a box that a handler creates deep inside a call. A QApplication
  // must exist for the watcher's whole life.
  MessageBoxWatcher() { qApp->installEventFilter(this); }
  ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }
  QStringList texts;
  QList<QMessageBox::Icon> icons;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        texts << box->text();
        icons << box->icon();
        // The Show event arrives while the box is still being shown, so the answer is queued and
        // runs from the event loop afterwards. Passing the box as context drops the call if the
        // box is destroyed first. A box with no default button is accepted instead.
        QTimer::singleShot(0, box, [box] { box->defaultButton() ? box->defaultButton()->click() : box->accept(); });
      }
    return false;
  }
};

// Returns the row numbers of the ticked items in ascending order, as strings so that a failed
// QCOMPARE prints them. Rows 0 and 5 ticked give {"0", "5"}.
QStringList Ticked(QDialog* d) {
  QStringList items;
  auto* list = Child<QListWidget>(d, "CheckList1");
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) items << QString::number(i);
  return items;
}

// A click on the item's text, as the user would.
void ClickItem(QDialog* d, int item) {
  auto* list = Child<QListWidget>(d, "CheckList1");
  // visualItemRect() is in viewport coordinates, so the click must go to the viewport and not to
  // the list itself. The page holding the list has to be the current one, which is why tests call
  // ClickNode(d, 1) first.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(item)).center());
}

// Selects a page through the tree: node 0 is Startup, node 1 is Folder Options.
void ClickNode(QDialog* d, int node) {
  auto* tree = Child<QTreeWidget>(d, "TreeView1");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(node)).center());
}

// A click on the box itself, as the user would (the centre of a wide check
// box is empty space that takes no click).
void ClickBox(QDialog* d, const char* name) {
  auto* box = Child<QCheckBox>(d, name);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QString Page(QDialog* d) { return Child<QStackedWidget>(d, "PageControl1")->currentWidget()->objectName(); }

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it. The
// callbacks given to CallExport only drive the dialog and store what they see in locals; the
// checks follow after the call. A failing QVERIFY merely returns from the function it stands in,
// so inside a callback it would leave the dialog open and let the test run on.
class GeneralDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Also called directly by tests that need empty stores again halfway through, so it must stay
  // free of anything that works only once per test.
  void init() {
    ResetTimedOut();
    QSettings options = OptionsSettings();
    options.clear();
    options.sync();
    QSettings program = ProgramSettings();
    program.clear();
    program.sync();
  }

  void cleanup() { QVERIFY2(!TimedOut(), "a dialog did not show or did not close"); }

  void optionsOpenOnTheDesignedStateAndCancelWritesNothing() {
    ParentWindow parent;
    QStringList wrong;
    QStringList ticked;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      if (d->windowTitle() != "Options") wrong << "caption " + d->windowTitle();
      if (d->size() != QSize(513, 328)) wrong << QString("size %1x%2").arg(d->width()).arg(d->height());
      if (d->parentWidget() != &parent) wrong << "not a child of the caller's window";
      if (Page(d) != "Startup") wrong << "opened on page " + Page(d);
      if (!Child<QPushButton>(d, "Button2")->isDefault()) wrong << "OK is not the default button";
      if (!Child<QCheckBox>(d, "CheckBox1")->isChecked()) wrong << "Default (Desktop) not ticked";
      if (Child<QCheckBox>(d, "CheckBox2")->isChecked()) wrong << "Custom Folder ticked";
      if (Child<QLineEdit>(d, "PathEdit1")->isEnabled()) wrong << "path box enabled";
      // Read before any item is clicked, so it holds the state the dialog opened with.
      ticked = Ticked(d);
      QString problems = LayoutProblems(d);
      SaveShot(d, "Options-Startup");
      ClickNode(d, 1);
      if (Page(d) != "FolderOptions") wrong << "Folder Options node showed " + Page(d);
      problems += LayoutProblems(d);
      SaveShot(d, "Options-FolderOptions");
      if (!problems.isEmpty()) wrong << problems;
      // Changes an item so that Cancel has something to discard; the empty stores checked at the
      // end then show that the edit was dropped.
      ClickItem(d, 2);
      ClickNode(d, 0);
      if (Page(d) != "Startup") wrong << "Startup node showed " + Page(d);
      auto* tree = Child<QTreeWidget>(d, "TreeView1");
      tree->setFocus();
      // The page has to follow the tree's current item, not just mouse clicks. The click on node 0
      // above makes Startup current, so one step down lands on Folder Options.
      QTest::keyClick(tree, Qt::Key_Down);
      if (Page(d) != "FolderOptions") wrong << "moving down the tree showed " + Page(d);
      PressCancel(d);
    }));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    // With both stores empty, item 0 is ticked, and so is item 5: a missing HideFileExt counts as
    // 1.
    QCOMPARE(ticked, QStringList({"0", "5"}));
    QVERIFY(OptionsSettings().allKeys().isEmpty());
    QVERIFY(ProgramSettings().allKeys().isEmpty());
  }

  void optionsShowWhatIsStored() {
    {
      QSettings options = OptionsSettings();
      options.setValue("Folder Options/Opt0", 0);
      options.setValue("Folder Options/Opt1", 1);
      options.setValue("Folder Options/Opt5", 1);
      // The group name is spelled this way in the store. The dialog reads and writes exactly this
      // key, so correcting the spelling here alone would make the test miss it.
      options.setValue("Statup Options/Custom", 1);
      options.setValue("Statup Options/CustomFolder", "/some/folder");
      ProgramSettings().setValue("HideFileExt", 0);
    }
    ParentWindow parent;
    QStringList ticked;
    // The starting values are the opposite of what is expected, so a callback that never ran could
    // not pass the checks.
    bool custom = false, deflt = true, pathEnabled = false;
    QString path;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ticked = Ticked(d);
      custom = Child<QCheckBox>(d, "CheckBox2")->isChecked();
      deflt = Child<QCheckBox>(d, "CheckBox1")->isChecked();
      pathEnabled = Child<QLineEdit>(d, "PathEdit1")->isEnabled();
      path = Child<QLineEdit>(d, "PathEdit1")->text();
      PressCancel(d);
    }));
    // Opt1 ticks item 1 and Opt5 ticks item 6, not 5: item 5 belongs to HideFileExt, which is 0
    // here. From item 6 on, the option number is one less than the row.
    QCOMPARE(ticked, QStringList({"1", "6"}));
    QVERIFY(custom && !deflt && pathEnabled);
    QCOMPARE(path, QString("/some/folder"));

    // The program's HideFileExt alone decides item 5.
    init();
    ProgramSettings().setValue("HideFileExt", 1);
    // Item 0 is ticked when Opt0 is missing, so it is stored as 0 to leave item 5 alone in the
    // result.
    OptionsSettings().setValue("Folder Options/Opt0", 0);
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ticked = Ticked(d);
      PressCancel(d);
    }));
    QCOMPARE(ticked, QStringList({"5"}));
  }

  // Exactly one of the pair is ticked, whatever is clicked; the default
  // clears the custom path.
  void startupFolderBoxesActAsAPair() {
    ParentWindow parent;
    QStringList states;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      auto* deflt = Child<QCheckBox>(d, "CheckBox1");
      auto* custom = Child<QCheckBox>(d, "CheckBox2");
      auto* path = Child<QLineEdit>(d, "PathEdit1");
      auto state = [&] {
        // One string per state: default ticked, custom ticked, path box enabled, then the path in
        // quotes. "011'/tmp'" means custom is ticked and the enabled box holds /tmp. The path is
        // inserted last, so a percent sign in it cannot be taken for a place marker.
        states << QString("%1%2%3'%4'").arg(deflt->isChecked()).arg(custom->isChecked()).arg(path->isEnabled())
                      .arg(path->text());
      };
      ClickBox(d, "CheckBox2");
      state();
      path->setText("/tmp");
      // A second click on a ticked box would normally clear it; here it must stay ticked and keep
      // the path.
      ClickBox(d, "CheckBox2");
      state();
      ClickBox(d, "CheckBox1");
      state();
      ClickBox(d, "CheckBox1");
      state();
      PressCancel(d);
    }));
    QCOMPARE(states, QStringList({"011''", "011'/tmp'", "100''", "100''"}));
  }

  void customFolderMustExist() {
    ParentWindow parent;
    MessageBoxWatcher boxes;
    // A path that exists but is a regular file, so a check for mere existence would wrongly accept
    // it.
    const QString aFile = QString::fromStdString((TestProgramFolder() / "libmain.so").string());
    QStringList pages;
    bool stillOpen = false;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ClickBox(d, "CheckBox2");
      for (const QString& path : {QString(), aFile, QString("/no/such/folder")}) {
        Child<QLineEdit>(d, "PathEdit1")->setText(path);
        // Leaves the Startup page before OK is pressed, so that finding Startup current afterwards
        // shows that the refusal brought the user back to the path box.
        ClickNode(d, 1);
        PressOk(d);
        pages << Page(d);
      }
      stillOpen = d->isVisible();
      PressCancel(d);
    }));
    QCOMPARE(boxes.texts, QStringList(3, "Startup folder does not exists."));
    // first() needs a non-empty list; the comparison above has already ended the test unless three
    // boxes were recorded.
    QCOMPARE(boxes.icons.first(), QMessageBox::Critical);
    QCOMPARE(pages, QStringList(3, "Startup"));
    QVERIFY(stillOpen);
    QVERIFY(OptionsSettings().allKeys().isEmpty());
    QVERIFY(ProgramSettings().allKeys().isEmpty());
  }

  void okWritesEveryValue() {
    ParentWindow parent;
    MessageBoxWatcher boxes;
    const QString folder = QString::fromStdString(TestProgramFolder().string());
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ClickBox(d, "CheckBox2");
      Child<QLineEdit>(d, "PathEdit1")->setText(folder);
      ClickNode(d, 1);
      // Each click toggles. Items 0 and 5 start ticked, so clicking 0, 1, 3 and 6 leaves 1, 3, 5
      // and 6 ticked. That gives Opt0 to Opt5 as 0, 1, 0, 1, 0, 1, with the last one coming from
      // item 6, and HideFileExt as 1 from item 5.
      for (int item : {0, 1, 3, 6}) ClickItem(d, item);
      PressOk(d);
    }));
    QVERIFY(boxes.texts.isEmpty());
    QSettings options = OptionsSettings();
    QStringList values;
    for (const char* key : {"Opt0", "Opt1", "Opt2", "Opt3", "Opt4", "Opt5"})
      values << options.value(QString("Folder Options/") + key).toString();
    QCOMPARE(values, QStringList({"0", "1", "0", "1", "0", "1"}));
    QCOMPARE(options.value("Statup Options/Custom").toString(), QString("1"));
    QCOMPARE(options.value("Statup Options/CustomFolder").toString(), folder);
    QCOMPARE(ProgramSettings().value("HideFileExt").toString(), QString("1"));

    // Back to the default folder: Custom 0, and the old path is not rewritten.
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ClickBox(d, "CheckBox1");
      PressOk(d);
    }));
    options.sync();
    QCOMPARE(options.value("Statup Options/Custom").toString(), QString("0"));
    // Ticking the default box empties the path box, but OK must not carry that emptiness into the
    // store: the earlier folder stays there while Custom turns 0.
    QCOMPARE(options.value("Statup Options/CustomFolder").toString(), folder);
  }

  // Only a changed "hide extensions" needs the program restarted.
  void restartMessageOnlyForHiddenExtensions() {
    struct Case {
      const char* name;
      std::vector<int> clicks;  // items clicked; -1 presses Restore Defaults
      bool message;
      const char* hideFileExt;
    };
    // The message depends on item 5 at OK compared with its state on opening, not on how often it
    // was clicked. It opens ticked, so {5} ends at 0 and gives the message, while {5, 5} returns
    // to 1 and gives none. Restore Defaults unticks item 5, so {-1} gives the message and {-1, 5}
    // cancels it out.
    const Case cases[] = {
        {"item 5 alone", {5}, true, "0"},
        {"other items", {1, 2, 6}, false, "1"},
        {"item 5 clicked twice", {5, 5}, false, "1"},
        {"restore defaults", {-1}, true, "0"},
        {"restore defaults then item 5", {-1, 5}, false, "1"},
    };
    ParentWindow parent;
    for (const Case& c : cases) {
      // Each case must open with item 5 ticked, and the case before may have stored HideFileExt as
      // 0.
      init();
      MessageBoxWatcher boxes;
      QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
        ClickNode(d, 1);
        for (int item : c.clicks) {
          if (item < 0) Child<QPushButton>(d, "Button3")->click();
          else ClickItem(d, item);
        }
        PressOk(d);
      }));
      const QStringList expected =
          c.message ? QStringList("You must restart the application for settings to take effect!") : QStringList();
      QVERIFY2(boxes.texts == expected, c.name);
      QVERIFY2(ProgramSettings().value("HideFileExt").toString() == c.hideFileExt, c.name);
    }
  }

  // The keyboard reaches everything a click does: Space toggles the
  // current item, and the browse button's folder dialog fills the path.
  void keyboardAndFolderBrowser() {
    ParentWindow parent;
    const QString folder = QString::fromStdString(TestProgramFolder().string());
    QStringList ticked;
    QString path;
    QString browserTitle;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      ClickNode(d, 1);
      auto* list = Child<QListWidget>(d, "CheckList1");
      list->setCurrentRow(3);
      QTest::keyClick(list, Qt::Key_Space);
      list->setCurrentRow(0);
      QTest::keyClick(list, Qt::Key_Space);
      ticked = Ticked(d);

      ClickNode(d, 0);
      ClickBox(d, "CheckBox2");
      // Must be set up before the browse button is clicked, because click() returns only after the
      // folder dialog has closed. The callback therefore has to close the dialog on every path; a
      // missing name box is reported through browserTitle, which is compared at the end.
      WhenModalShown([&](QWidget* modal) {
        browserTitle = modal->windowTitle();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
          // The folder is typed into the name box, as a user would, and
          // accepted at once: selectFile() leaves the box alone once it has
          // the focus, which the dialog takes when its window is activated,
          // at a moment of the event loop's choosing.
          auto* name = files->findChild<QLineEdit*>("fileNameEdit");
          if (!name) {
            browserTitle = "no name box in " + browserTitle;
            modal->close();
            return;
          }
          files->setDirectory(folder);
          name->setText(folder);
          // QFileDialog declares accept() as protected, while it is public in QDialog. The cast
          // makes the call possible, and since accept() is virtual the file dialog's own version
          // still runs.
          static_cast<QDialog*>(files)->accept();
        } else {
          modal->close();
        }
      }, d);
      Child<QAbstractButton>(d, "PathEdit1Browse")->click();
      path = Child<QLineEdit>(d, "PathEdit1")->text();
      PressCancel(d);
    }));
    QCOMPARE(ticked, QStringList({"3", "5"}));
    QCOMPARE(browserTitle, QString("Select Folder"));
    // Compared as directories, so a difference such as a trailing slash does not matter.
    QCOMPARE(QDir(path), QDir(folder));
  }

  void restoreDefaultsTicksOnlyTheFirstItem() {
    // Opt0 is 0 and the others are 1, the reverse of what the button sets. HideFileExt stays
    // missing, which ticks item 5, so items 1 to 6 start ticked and every item from 0 to 6 has to
    // change.
    OptionsSettings().setValue("Folder Options/Opt0", 0);
    for (const char* key : {"Opt1", "Opt2", "Opt3", "Opt4", "Opt5"})
      OptionsSettings().setValue(QString("Folder Options/") + key, 1);
    ParentWindow parent;
    QStringList before, after;
    QVERIFY(CallExport("Invoke_OptionsDialog", parent, [&](QDialog* d) {
      before = Ticked(d);
      Child<QPushButton>(d, "Button3")->click();
      after = Ticked(d);
      PressCancel(d);
    }));
    QCOMPARE(before, QStringList({"1", "2", "3", "4", "5", "6"}));
    QCOMPARE(after, QStringList({"0"}));
  }

  void aboutBoxShowsProductMakerAndVersion() {
    ParentWindow parent;
    QStringList texts;
    QStringList wrong;
    QVERIFY(CallExport("Invoke_AboutDialog", parent, [&](QDialog* d) {
      if (d->windowTitle() != "About") wrong << "caption " + d->windowTitle();
      if (d->size() != QSize(412, 305)) wrong << QString("size %1x%2").arg(d->width()).arg(d->height());
      if (d->parentWidget() != &parent) wrong << "not a child of the caller's window";
      for (QLabel* label : d->findChildren<QLabel*>()) texts << label->text();
      const QString problems = LayoutProblems(d);
      if (!problems.isEmpty()) wrong << problems;
      SaveShot(d, "About");
      auto* ok = qobject_cast<QPushButton*>(ButtonByText(d, "OK"));
      if (!ok || !ok->isDefault()) wrong << "OK is not the default button";
      if (ok) ok->click();
    }));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QCOMPARE(texts.count("Pictomorph"), 2);       // header and body
    QCOMPARE(texts.count("Tarnix Software"), 2);  // header and body
    // filter() looks for the version inside each text, so the label may hold other words around
    // it, but just one label may contain it. The counts above need whole texts to match.
    QVERIFY2(texts.filter(PXM_VERSION).size() == 1, qPrintable(texts.join(", ")));
  }

  // The program's own help window: one window reused for every topic,
  // closed with the program.
  void programsHelpWindow() {
    const QString folder = HelpFolder(QString::fromStdString(TestProgramFolder().string()));
    // A QPointer becomes null when its object is destroyed, which is how the last check sees that
    // the window is gone. The plain pointer topic must not be used after that point.
    QPointer<HelpWindow> contents = ShowHelp(folder, QString());
    QVERIFY(contents && contents->isVisible() && !contents->parentWidget());
    QCOMPARE(contents->Browser()->source().fileName(), QString("index.htm"));
    QCOMPARE(contents->windowTitle(), QString("Pictomorph Help - Contents"));

    HelpWindow* topic = ShowHelp(folder, "Convert_Dialog.htm");
    QCOMPARE(topic, contents.data());
    QCOMPARE(topic->Browser()->source().fileName(), QString("Convert_Dialog.htm"));
    // Going back is possible only if the second topic was loaded into the same browser, on top of
    // the contents page.
    QVERIFY(topic->Browser()->isBackwardAvailable());

    ShowHelp(folder, "No_Such_Page.htm");
    QVERIFY(topic->Browser()->toPlainText().contains("Help page missing"));
    QVERIFY(topic->Browser()->toPlainText().contains("No_Such_Page.htm"));

    CloseAllHelpWindows();
    // Carries out pending deleteLater() requests now. The test has not returned to an event loop,
    // so a window deleted that way would otherwise still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!contents);
  }

  // Every page the dialogs open exists, has a title, and links only to
  // pages that exist.
  void helpPagesAreCompleteAndLinked() {
    const QDir help(QString::fromStdString((TestProgramFolder() / "help").string()));
    const QStringList topics = {"index.htm",           "Convert_Dialog.htm",        "GIF_Save_Options.htm",
                                "JPEG_Save_Options.htm", "JPEG_2000_Save_Options.htm", "PCX_Save_Options.htm",
                                "PNG_Save_Options.htm", "TIFF_Save_Options.htm",      "TGA_Save_Options.htm",
                                "BMP_DIB_Save_Options.htm"};
    for (const QString& topic : topics) QVERIFY2(help.exists(topic), qPrintable(topic));
    // Group 1 is the target without its fragment: "index.htm#top" captures index.htm, and "#top"
    // captures an empty string. Only lower-case href with double quotes is matched, so the help
    // pages have to be written that way for their links to be checked.
    const QRegularExpression link("href=\"([^\"#]*)(#[^\"]*)?\"");
    // Goes through every .htm page in the folder, not just the topics above, so a page reached
    // only by links is checked too.
    for (const QString& page : help.entryList({"*.htm"})) {
      QFile file(help.filePath(page));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString html = QString::fromUtf8(file.readAll());
      QVERIFY2(html.contains(QRegularExpression("<title>[^<]+</title>")), qPrintable(page + " has no title"));
      for (auto m = link.globalMatch(html); m.hasNext();) {
        const QString target = m.next().captured(1);
        // An empty target points into the same page, and web addresses are not looked up. Anything
        // else is taken as a file name relative to the help folder.
        if (target.isEmpty() || target.startsWith("http://") || target.startsWith("https://")) continue;
        QVERIFY2(help.exists(target), qPrintable(page + " links to missing " + target));
      }
    }
  }
};

}  // namespace

// The class is local to this file, so the suite is handed out as a plain QObject, owned by the
// caller.
std::unique_ptr<QObject> MakeGeneralDialogsTest() { return std::make_unique<GeneralDialogsTest>(); }

#include "generaldialogs_test.moc"
