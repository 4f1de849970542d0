/*
 * Answers message boxes and slows image loads for window tests, and handles small files, folders
 * and menu lookups. BoxAnswerer polls with a timer, which keeps firing inside a modal box's own
 * event loop while the test's call is blocked there. SlowEngine's jobs share its hook, delay and
 * counters, and pass the real work to the wrapped engine's jobs.
 */
#include "guitestutil.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QTest>

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton a) : answer(a) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    texts << box->text();
    // Must leave the box alive, as its buttons are used next.
    if (onBox) onBox();
    QAbstractButton* button = box->button(answer);
    // A box without the wanted button gets its first one pressed, so that it cannot block the
    // test.
    if (!button) button = box->buttons().value(0);
    button->click();
  });
  timer_.start();
}

namespace {

class SlowJob final : public IImageJob {
 public:
  SlowJob(std::unique_ptr<IImageJob> inner, SlowEngine& engine) : inner_(std::move(inner)), engine_(engine) {}
  bool Load(const std::filesystem::path& path) override {
    // Counts across all jobs of the engine: the third load gets index 2 and leaves begun at 3.
    const int index = engine_.begun++;
    if (engine_.onLoad) engine_.onLoad(index);
    std::this_thread::sleep_for(engine_.loadDelay);
    ++engine_.loads;
    return inner_->Load(path);
  }
  TIOParams& Params() override { return inner_->Params(); }
  void ConvertToBWOrdered() override { inner_->ConvertToBWOrdered(); }
  void ConvertToColors(int colors) override { inner_->ConvertToColors(colors); }
  void ConvertToGray() override { inner_->ConvertToGray(); }
  bool Orient() override { return inner_->Orient(); }
  bool Save(int32_t format, const std::filesystem::path& path) override { return inner_->Save(format, path); }
  std::string ErrorMessage() override { return inner_->ErrorMessage(); }
  std::string LoadWarning() override { return inner_->LoadWarning(); }

 private:
  std::unique_ptr<IImageJob> inner_;
  SlowEngine& engine_;
};

}  // namespace

// The job keeps a reference to this engine, which must outlive it.
std::unique_ptr<IImageJob> SlowEngine::NewJob() { return std::make_unique<SlowJob>(inner_.NewJob(), *this); }

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  // An unreadable file gives the same result as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QString CorpusFile(const QString& relative) { return QString(PXM_CORPUS_DIR) + "/" + relative; }

QString MakeFolder(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.path() + "/" + name;
  QDir().mkpath(path);
  return path;
}

QAction* MenuItem(QMainWindow& window, const QString& menu, const QString& item) {
  for (QAction* top : window.menuBar()->actions()) {
    // Mnemonics are dropped before comparing, so "&Help" matches "Help"; submenus are not
    // searched.
    if (!top->menu() || QString(top->text()).remove('&') != menu) continue;
    for (QAction* a : top->menu()->actions())
      if (QString(a->text()).remove('&') == item) return a;
  }
  return nullptr;
}
