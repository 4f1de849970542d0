// The progress window of a batch run: walks the worklist one entry per
// timer tick (the first after 250 ms, the others 5 ms after the previous
// entry ended), shows the current file and a progress bar, and stops at the
// end of the list or at the first tick after Cancel. Each conversion runs on
// one worker thread, so the window keeps painting and Cancel stays
// responsive while a large file converts; the ticks themselves, the
// overwrite question and every message stay on the user-interface thread.
#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/batchrun.h"
#include "app/batchstate.h"
#include "app/convsettings.h"
#include "app/gui/runhost.h"
#include "app/gui/runsummary.h"

class QLabel;
class QProgressBar;
class QPushButton;
class IImageEngine;

class TProgressForm : public QDialog {
  Q_OBJECT
 public:
  // The engine, state, settings and host must outlive the window. The
  // worklist is the host's as it stands at creation; it cannot change while
  // this window is modal. The host hears of every entry begun and of the
  // run's end.
  TProgressForm(IImageEngine& engine, BatchRunState& state, const ConversionSettings& settings, IRunHost& host,
                QWidget* parent = nullptr);
  ~TProgressForm() override;

  static constexpr int kFirstInterval = 250;  // ms before the first entry
  static constexpr int kNextInterval = 5;     // ms between entries

  QLabel* Label1;
  QLabel* Label2;  // "File N of M"
  QProgressBar* ProgressBar1;
  QPushButton* Button1;  // Cancel
  QTimer* Timer1;

  // After the run: the entries that failed and why, those converted with
  // a warning and why, and the worklist indexes whose source files were
  // deleted.
  const std::vector<RunFailure>& Failures() const { return failures_; }
  const std::vector<RunFailure>& Warnings() const { return warnings_; }
  const std::vector<int>& DeletedIndexes() const { return deleted_; }
  // Everything the end-of-run summary shows.
  RunReport Report() const;

  static constexpr const char* kStoppingText = "Stopping after this file\u2026";

 signals:
  // Emitted when the run has ended, before the window closes (after the
  // host has been told).
  void RunEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape does not close the window

 private:
  void Timer1Timer();
  void Button1Click();
  void EntryDone(int index, const EntryResult& result);

  IImageEngine& engine_;
  BatchRunState& state_;
  const ConversionSettings& settings_;
  IRunHost& host_;
  QStringList worklist_;
  std::unique_ptr<BatchRun> run_;
  QFutureWatcher<EntryResult>* watcher_;
  bool finished_ = false;
  std::vector<RunFailure> failures_;
  std::vector<RunFailure> warnings_;
  std::vector<RunFailure> skipped_;
  int converted_ = 0;
  std::vector<int> deleted_;
};
