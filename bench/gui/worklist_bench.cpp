// The worklist of the real main window (offscreen) with many entries:
// "*.*" on a folder of 20,000 images, opening a worklist file of 100,000
// entries and clearing it, each with the window's own event processing
// (layout and paint) that follows. Also reports the heap one entry of
// the opened worklist takes, beside the bytes of its path's characters.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <malloc.h>
#include <memory>

#include "app/gui/appcontext.h"
#include "app/gui/mainwindow.h"
#include "app/gui/thumbnails.h"

namespace {

constexpr int kFolderFiles = 20000;
constexpr int kWorklistEntries = 100000;

// Scratch folder, settings and one shown main window for the whole run.
struct Fixture {
  QTemporaryDir dir;
  QSettings settings{dir.path() + "/user.ini", QSettings::IniFormat};
  AppContext app;
  std::unique_ptr<TMain> main;
  QString folder = dir.path() + "/images";
  QString worklistFile = dir.path() + "/big.wkl";

  Fixture() {
    QDir().mkpath(folder);
    for (int i = 0; i < kFolderFiles; ++i) {
      QFile f(QString("%1/picture%2.bmp").arg(folder).arg(i));
      f.open(QIODevice::WriteOnly);
      f.write("BM");
    }
    QFile list(worklistFile);
    list.open(QIODevice::WriteOnly);
    for (int i = 0; i < kWorklistEntries; ++i)
      list.write(QString("/home/someone/pictures/holiday 2026/picture %1.jpg\r\n").arg(i).toUtf8());
    list.close();
    app.programFolder = dir.path().toStdString();
    app.settingsFile = (dir.path() + "/settings.ini").toStdString();
    main = std::make_unique<TMain>(app, settings);
    main->show();
    main->pickOpenFile = [this] { return worklistFile; };
    main->SetFolder(folder);
    while (main->FileModel->rowCount(main->ShellList1->rootIndex()) < kFolderFiles)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Heap bytes in use (small blocks and mapped ones).
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

void Settle() { QCoreApplication::processEvents(); }

// Times act and the events it leaves, each time after an untimed prepare.
template <class Prepare, class Act>
void TimeAfter(benchmark::State& state, Prepare prepare, Act act) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    Settle();
    state.ResumeTiming();
    act();
    Settle();
  }
}

void BM_AddAllOfFolder(benchmark::State& state) {
  TMain& main = *Shared().main;
  TimeAfter(state, [&] { main.Button3Click(); }, [&] { main.AddAll(); });
  if (main.WorkList1->count() != kFolderFiles) state.SkipWithError("not every file was added");
  state.counters["entries"] = main.WorkList1->count();
}
BENCHMARK(BM_AddAllOfFolder)->Unit(benchmark::kMillisecond);

void BM_AddAllWhenAllQueued(benchmark::State& state) {
  TMain& main = *Shared().main;
  main.Button3Click();
  main.AddAll();
  for (auto _ : state) {
    main.AddAll();
    Settle();
  }
  state.counters["entries"] = main.WorkList1->count();
}
BENCHMARK(BM_AddAllWhenAllQueued)->Unit(benchmark::kMillisecond);

void BM_OpenWorklistFile(benchmark::State& state) {
  TMain& main = *Shared().main;
  main.Button3Click();
  Settle();
  const double before = HeapBytes();
  for (auto _ : state) {
    main.FileOpenWorklist1Click();
    Settle();
  }
  if (main.WorkList1->count() != kWorklistEntries) state.SkipWithError("not every entry was read");
  state.counters["heap_bytes_per_entry"] = (HeapBytes() - before) / kWorklistEntries;
  state.counters["path_bytes"] = static_cast<double>(main.WorkList1->text(0).size() * sizeof(QChar));
}
BENCHMARK(BM_OpenWorklistFile)->Unit(benchmark::kMillisecond);

void BM_ClearLargeWorklist(benchmark::State& state) {
  TMain& main = *Shared().main;
  TimeAfter(state, [&] { main.FileOpenWorklist1Click(); }, [&] { main.Button3Click(); });
}
BENCHMARK(BM_ClearLargeWorklist)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Shared().main.reset();
  benchmark::Shutdown();
  return 0;
}
