#include "app/gui/progressform.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/displaytext.h"
#include "app/gui/messageboxes.h"
#include "app/outputnaming.h"

namespace {

std::filesystem::path ToPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

// A name or message as the window shows it: control characters escaped,
// web-address credentials masked.
QString Shown(const QString& text) { return QString::fromStdString(ForDisplay(text.toStdString())); }
QString Shown(const std::string& text) { return QString::fromStdString(ForDisplay(text)); }

}  // namespace

TProgressForm::TProgressForm(IImageEngine& engine, BatchRunState& state, const ConversionSettings& settings,
                             IRunHost& host, QWidget* parent)
    : QDialog(parent),
      engine_(engine),
      state_(state),
      settings_(settings),
      host_(host),
      worklist_(host.Worklist()) {
  setWindowTitle("Processing files...");
  // A dialog frame without a close box: the run ends only as it should.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);

  Label1 = new QLabel("Current file: ", this);
  Label2 = new QLabel(this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 0 > worklist_.size() ? 0 : static_cast<int>(worklist_.size()));
  ProgressBar1->setValue(0);
  Button1 = new QPushButton("Cancel", this);
  Button1->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(Label1);
  layout->addWidget(Label2);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  // 264 wide as designed; as high as the two lines of text need.
  setFixedSize(264, std::max(98, sizeHint().height()));

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);  // each tick re-arms it when it is done
  Timer1->setInterval(kFirstInterval);
  connect(Timer1, &QTimer::timeout, this, &TProgressForm::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TProgressForm::Button1Click);

  watcher_ = new QFutureWatcher<EntryResult>(this);

  state_.OverwriteAsked = false;
  state_.CancelRequested = false;
}

TProgressForm::~TProgressForm() {
  // A conversion still under way holds references to this run.
  watcher_->waitForFinished();
}

void TProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (finished_ || Timer1->isActive() || run_) return;
  ProgressBar1->setMaximum(static_cast<int>(worklist_.size()));
  state_.CurrentIndex = -1;
  Timer1->start(kFirstInterval);
}

void TProgressForm::Timer1Timer() {
  Timer1->stop();
  const int count = static_cast<int>(worklist_.size());
  if (!run_) {
    // Decide which entries are converted; each gets its output name only
    // when its turn comes, so the overwrite question follows the files
    // converted before it.
    run_ = std::make_unique<BatchRun>(engine_, state_, settings_);
    std::vector<std::filesystem::path> paths;
    paths.reserve(worklist_.size());
    for (const QString& entry : worklist_) paths.push_back(ToPath(entry));
    run_->Classify(paths, [this](const std::string& question) {
      return AskYesNo(this, Shown(question));
    });
  }
  if (state_.CancelRequested) state_.CurrentIndex = count;
  const int index = ++state_.CurrentIndex;
  if (index > count - 1) {
    finished_ = true;
    host_.ShowStatus({});
    host_.RunEnded();
    emit RunEnded();
    done(QDialog::Accepted);
    return;
  }
  Label1->setText("Processing file: " + Shown(QFileInfo(worklist_[index]).fileName()));
  Label2->setText(QString("File %1 of %2").arg(index + 1).arg(count));
  host_.ShowStatus(QString("Converting file %1 of %2").arg(index + 1).arg(count));
  Label1->repaint();
  Label2->repaint();

  // The output name, and with it the overwrite question, is decided here
  // on this thread, before the worker writes anything of this entry.
  const BatchEntry& entry = run_->Entries()[index];
  if (entry.convert) {
    run_->NameEntry(static_cast<size_t>(index));
    if (!state_.OverwriteExisting) repaint();  // the question's box may have covered it
  }
  if (!entry.convert) {
    EntryDone(index, entry.verdict);
    return;
  }
  // The conversion runs on a worker thread; the window keeps handling
  // paint and Cancel meanwhile, and the next tick is armed when it ends.
  BatchRun* run = run_.get();
  const size_t at = static_cast<size_t>(index);
  disconnect(watcher_, nullptr, this, nullptr);
  connect(watcher_, &QFutureWatcher<EntryResult>::finished, this,
          [this, index] { EntryDone(index, watcher_->result()); });
  watcher_->setFuture(QtConcurrent::run([run, at] { return run->ConvertEntry(at); }));
}

void TProgressForm::EntryDone(int index, const EntryResult& result) {
  ProgressBar1->setValue(index + 1);
  if (result.outcome == TEntryOutcome::Failed)
    failures_.push_back({worklist_[index], QString::fromStdString(result.reason)});
  if (result.outcome == TEntryOutcome::Skipped)
    skipped_.push_back({worklist_[index], QString::fromStdString(result.reason)});
  if (result.outcome == TEntryOutcome::Converted) ++converted_;
  if (result.ConvertedWithWarning()) warnings_.push_back({worklist_[index], QString::fromStdString(result.warning)});
  if (result.sourceDeleted) deleted_.push_back(index);
  Timer1->start(kNextInterval);
}

void TProgressForm::Button1Click() {
  state_.CancelRequested = true;
  // Heard at once; the file under way is finished before the run ends.
  Button1->setText(QString::fromUtf8(kStoppingText));
  Button1->setEnabled(false);
  Button1->repaint();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  if (!finished_) event->ignore();
}

void TProgressForm::reject() {
  if (finished_) QDialog::reject();
}

RunReport TProgressForm::Report() const {
  RunReport report;
  report.converted = converted_;
  report.warnings = warnings_;
  report.skipped = skipped_;
  report.failures = failures_;
  report.cancelled = state_.CancelRequested;
  report.destination = QString::fromStdString(state_.DestinationFolder.string());
  return report;
}
