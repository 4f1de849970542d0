// The progress window: pacing, skipping, Cancel, the failure list, and that
// the window keeps painting while a slow conversion runs.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <QFileInfo>
#include <QTreeWidget>

#include "app/gui/progressform.h"
#include "app/gui/runsummary.h"
#include "fakeengine.h"
#include "fakerunhost.h"
#include "guitestutil.h"
#include "suites.h"

namespace {

class ProgressFormTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString src_, dest_;

  // Fills the source folder; texts as the fake engine reads them, an
  // empty text making a worklist entry whose file does not exist.
  QStringList MakeWorklist(const QStringList& texts) {
    QStringList list;
    for (int i = 0; i < texts.size(); ++i) {
      const QString path = src_ + QString("/f%1.bmp").arg(i + 1);
      if (!texts[i].isEmpty()) WriteFile(path, texts[i].toUtf8());
      list << path;
    }
    return list;
  }

  static void Prepare(BatchRunState& state, const QString& dest) {
    state.DestinationFolder = dest.toStdString();
    state.OutputFormatIndex = 13;  // PPM: one colour mode, no options
    state.ColorMode = cmTrueColor;
    state.DeleteOriginals = false;
    state.OverwriteExisting = false;
  }

  QStringList Written() const { return QDir(dest_).entryList(QDir::Files, QDir::Name); }

  // The summary's list, one "file<TAB>result<TAB>reason" line per entry.
  static QStringList SummaryLines(const TProgressForm& form) {
    TRunSummary summary(form.Report());
    return summary.ListText().split('\n', Qt::SkipEmptyParts);
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    src_ = dir_.path() + "/src";
    dest_ = dir_.path() + "/dest";
    QDir().mkpath(src_);
    QDir().mkpath(dest_);
    for (const QString& f : QDir(src_).entryList(QDir::Files)) QFile::remove(src_ + "/" + f);
    for (const QString& f : QDir(dest_).entryList(QDir::Files)) QFile::remove(dest_ + "/" + f);
  }

  // A missing entry and one that is no image are skipped without a word;
  // the bar still counts them. The first entry waits for the 250 ms tick.
  void SkipsMissingAndUnrecognisedEntries() {
    FakeEngine engine;
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    const QStringList list = MakeWorklist({"IMG one", "", "not an image", "IMG four"});
    FakeRunHost host(list);
    TProgressForm form(engine, state, settings, host);
    QCOMPARE(form.windowTitle(), QString("Processing files..."));
    QCOMPARE(form.Label1->text(), QString("Current file: "));
    BoxAnswerer boxes;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(150, [&] { QCOMPARE(engine.saves.paths.size(), size_t(0)); });
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(clock.elapsed() >= TProgressForm::kFirstInterval);
    QCOMPARE(form.ProgressBar1->maximum(), 4);
    QCOMPARE(form.ProgressBar1->value(), 4);
    QCOMPARE(form.Label1->text(), QString("Processing file: f4.bmp"));
    QCOMPARE(Written(), QStringList({"f1.ppm", "f4.ppm"}));
    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(form.Failures().empty());
  }

  // With overwrite off, the question comes when the first colliding file's
  // turn comes (the files before it already written), once per run; the
  // answer also decides the later collision.
  void AsksOverwriteWhenTheCollidingFileIsReached_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("f2");  // what f2.ppm holds after the run
    QTest::newRow("No keeps both") << int(QMessageBox::No)
                                   << QStringList({"f1.ppm", "f2.ppm", "f2~1.ppm", "f3.ppm", "f3~1.ppm"})
                                   << "old f2";
    QTest::newRow("Yes replaces") << int(QMessageBox::Yes) << QStringList({"f1.ppm", "f2.ppm", "f3.ppm"})
                                  << "converted IMG two";
  }
  void AsksOverwriteWhenTheCollidingFileIsReached() {
    QFETCH(int, answer);
    QFETCH(QStringList, written);
    QFETCH(QString, f2);
    WriteFile(dest_ + "/f2.ppm", "old f2");
    WriteFile(dest_ + "/f3.ppm", "old f3");
    FakeEngine engine;
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    FakeRunHost host(MakeWorklist({"IMG one", "IMG two", "IMG three"}));
    TProgressForm form(engine, state, settings, host);
    BoxAnswerer boxes(static_cast<QMessageBox::StandardButton>(answer));
    QStringList atQuestion;
    int currentAtQuestion = -1;
    boxes.onBox = [&] {
      atQuestion = Written();
      currentAtQuestion = state.CurrentIndex;
    };
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].startsWith("File: f2.ppm already exists in this folder"), qPrintable(boxes.texts[0]));
    QCOMPARE(currentAtQuestion, 1);
    QCOMPARE(atQuestion, QStringList({"f1.ppm", "f2.ppm", "f3.ppm"}));  // f1 converted, f2 and f3 untouched
    QVERIFY(ReadFile(dest_ + "/f1.ppm").startsWith("converted IMG one"));
    QCOMPARE(Written(), written);
    QVERIFY(QString::fromUtf8(ReadFile(dest_ + "/f2.ppm")).startsWith(f2));
    QCOMPARE(engine.saves.paths.size(), size_t(3));
    QVERIFY(form.Failures().empty());
  }

  void EmptyWorklistEndsAtFirstTick() {
    FakeEngine engine;
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    FakeRunHost host(QStringList{});
    TProgressForm form(engine, state, settings, host);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(form.ProgressBar1->value(), 0);
    QVERIFY(Written().isEmpty());
  }

  // Cancel while the third of ten converts: the third is finished, the bar
  // stays at 3, nothing after it is touched.
  void CancelFinishesTheCurrentFileOnly() {
    FakeEngine fake;
    SlowEngine engine(fake);
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    QStringList texts;
    for (int i = 0; i < 10; ++i) texts << QString("IMG %1").arg(i);
    FakeRunHost host(MakeWorklist(texts));
    TProgressForm form(engine, state, settings, host);
    // The click is handled on the window's thread while the third load
    // waits for it; the button says at once that it was heard.
    QString counted, stopping;
    bool enabledAfterClick = true;
    engine.onLoad = [&](int index) {
      if (index != 2) return;
      QMetaObject::invokeMethod(
          &form,
          [&] {
            counted = form.Label2->text();
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            stopping = form.Button1->text();
            enabledAfterClick = form.Button1->isEnabled();
          },
          Qt::BlockingQueuedConnection);
    };
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(counted, QString("File 3 of 10"));
    QCOMPARE(stopping, QString::fromUtf8("Stopping after this file\u2026"));
    QVERIFY(!enabledAfterClick);
    QVERIFY(state.CancelRequested);
    QCOMPARE(form.ProgressBar1->value(), 3);
    QCOMPARE(Written(), QStringList({"f1.ppm", "f2.ppm", "f3.ppm"}));
    QCOMPARE(engine.loads.load(), 3);
    // The host hears of the end of a cancelled run too, once.
    QCOMPARE(host.runsEnded, 1);
    QCOMPARE(host.statuses.last(), QString());
  }

  // The window cannot be closed or escaped while the run goes on.
  void CannotBeClosedDuringTheRun() {
    FakeEngine fake;
    SlowEngine engine(fake);
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    FakeRunHost host(MakeWorklist({"IMG a", "IMG b"}));
    TProgressForm form(engine, state, settings, host);
    bool visibleAfterClose = false;
    engine.onLoad = [&](int index) {
      if (index != 0) return;
      QMetaObject::invokeMethod(
          &form,
          [&] {
            form.close();
            QTest::keyClick(&form, Qt::Key_Escape);
            visibleAfterClose = form.isVisible();
          },
          Qt::BlockingQueuedConnection);
    };
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QVERIFY(visibleAfterClose);
    QCOMPARE(Written().size(), 2);
  }

  // A file that fails is reported with its reason when the run ends; the
  // others are converted; failed and skipped sources are never deleted.
  void FailuresAreListedAtTheEnd() {
    FakeEngine engine;
    BatchRunState state;
    Prepare(state, dest_);
    state.DeleteOriginals = true;
    ConversionSettings settings;
    const QStringList list = MakeWorklist({"IMG ok", "IMG load-fails", "IMG save-fails", "IMG ok too", "text"});
    FakeRunHost host(list);
    TProgressForm form(engine, state, settings, host);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(form.Failures().size(), size_t(2));
    QCOMPARE(form.Failures()[0].file, list[1]);
    QVERIFY2(form.Failures()[0].reason.contains("bad header"), qPrintable(form.Failures()[0].reason));
    QCOMPARE(form.Failures()[1].file, list[2]);
    QVERIFY2(form.Failures()[1].reason.contains("disk full"), qPrintable(form.Failures()[1].reason));
    QCOMPARE(form.DeletedIndexes(), std::vector<int>({0, 3}));
    QVERIFY(!QFileInfo::exists(list[0]) && !QFileInfo::exists(list[3]));
    QVERIFY(QFileInfo::exists(list[1]) && QFileInfo::exists(list[2]) && QFileInfo::exists(list[4]));

    // The summary counts every outcome and lists the files that were not
    // converted cleanly, the failures first.
    TRunSummary summary(form.Report());
    QCOMPARE(summary.Counts->text(),
             QString("Converted: 2\nConverted with a warning (original kept): 0\nSkipped: 1\nFailed: 2"));
    const QStringList lines = SummaryLines(form);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(list[1] + "\tFailed\t") && lines[0].contains("bad header"), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(list[2] + "\tFailed\t") && lines[1].contains("disk full"), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(list[4] + "\tSkipped\t"), qPrintable(lines[2]));
  }

  // A file converted from data that ended early is listed at the end with
  // its reason, apart from the failures; its original is kept although
  // originals are deleted. Names in the list show their control
  // characters escaped.
  void WarningsAreListedAtTheEndAndTheirOriginalsKept() {
    FakeEngine engine;
    BatchRunState state;
    Prepare(state, dest_);
    state.DeleteOriginals = true;
    ConversionSettings settings;
    QStringList list = MakeWorklist({"IMG ok", "IMG load-warns", "IMG load-fails"});
    const QString oddName = src_ + "/cut\x1b[2J.bmp";
    QVERIFY(QFile::rename(list[1], oddName));
    list[1] = oddName;
    FakeRunHost host(list);
    TProgressForm form(engine, state, settings, host);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(form.Warnings().size(), size_t(1));
    QCOMPARE(form.Warnings()[0].file, oddName);
    QCOMPARE(form.Warnings()[0].reason, QString("data ended early; the original was kept"));
    QCOMPARE(form.Failures().size(), size_t(1));
    QCOMPARE(form.DeletedIndexes(), std::vector<int>({0}));
    QVERIFY(!QFileInfo::exists(list[0]));
    QVERIFY(QFileInfo::exists(oddName) && QFileInfo::exists(list[2]));
    QCOMPARE(Written(), QStringList({"cut\x1b[2J.ppm", "f1.ppm"}));

    TRunSummary summary(form.Report());
    QCOMPARE(summary.Counts->text(),
             QString("Converted: 1\nConverted with a warning (original kept): 1\nSkipped: 0\nFailed: 1"));
    const QString text = summary.ListText();
    QCOMPARE(text, list[2] + "\tFailed\tbad header\n" + src_ +
                       "/cut\\x1b[2J.bmp\tWarning\tdata ended early; the original was kept");
    QVERIFY(!text.contains(QChar(0x1b)));
  }

  // While a file converts, the window's event loop runs on: the second
  // load does not end until the window has painted many times and has
  // handled a click on Cancel, so a conversion that blocked the window
  // would never end (the wait gives up after half a minute and fails).
  void KeepsPaintingDuringSlowConversions() {
    FakeEngine fake;
    SlowEngine engine(fake);
    BatchRunState state;
    Prepare(state, dest_);
    ConversionSettings settings;
    FakeRunHost host(MakeWorklist({"IMG a", "IMG b", "IMG c"}));
    TProgressForm form(engine, state, settings, host);

    struct PaintCounter : QObject {
      std::atomic<int> paints{0};
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    form.installEventFilter(&counter);
    QTimer ask;
    ask.setInterval(10);
    QObject::connect(&ask, &QTimer::timeout, [&] { form.update(); });
    ask.start();
    constexpr int kPaintsWanted = 20;
    int paintsDuringLoad = 0;
    bool cancelSeen = false;
    engine.onLoad = [&](int index) {
      if (index != 1) return;
      const int before = counter.paints.load();
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (counter.paints.load() - before < kPaintsWanted && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      paintsDuringLoad = counter.paints.load() - before;
      QMetaObject::invokeMethod(
          &form,
          [&] {
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            cancelSeen = state.CancelRequested;
          },
          Qt::BlockingQueuedConnection);
    };
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    ask.stop();
    QVERIFY2(paintsDuringLoad >= kPaintsWanted, qPrintable(QString("%1 paints while a file converted").arg(paintsDuringLoad)));
    QVERIFY(cancelSeen);
    QCOMPARE(Written(), QStringList({"f1.ppm", "f2.ppm"}));
  }
};

PXM_REGISTER_SUITE("ProgressForm", ProgressFormTest);

}  // namespace

#include "progressform_test.moc"
