// The window that ends a batch run: how many files were converted, converted
// with a warning (their originals kept), skipped and failed, and a scrollable
// list of every file that was not converted cleanly with the reason. It fits
// the screen whatever the number of entries; one button opens the
// destination folder, one copies the list, one saves the run's report as
// JSON Lines (the format of pictomorph-cli's --report).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

struct RunFailure {
  QString file;
  QString reason;
};

struct RunReport {
  int converted = 0;  // cleanly and with a warning
  std::vector<RunFailure> warnings, skipped, failures;
  bool cancelled = false;
  QString destination;
};

class TRunSummary : public QDialog {
  Q_OBJECT
 public:
  explicit TRunSummary(const RunReport& report, QWidget* parent = nullptr);

  QLabel* Counts;
  QTreeWidget* List;  // file, result, reason
  QPushButton* OpenFolderButton;
  QPushButton* CopyButton;
  QPushButton* SaveReportButton;
  QPushButton* OkButton;

  // Opens a folder in the desktop's file manager; false when it could not.
  // Replaceable so that tests start no file manager.
  std::function<bool(const QString& folder)> openFolder;

  // Asks where to save the report; empty when the user cancels.
  // Replaceable so that tests show no file dialog.
  std::function<QString()> chooseReportFile;

  // The list as text, one "file<TAB>result<TAB>reason" line per entry.
  QString ListText() const;
  // The report: one JSON line per file listed (the files converted cleanly
  // are only counted), then the totals.
  std::string ReportText() const;

  // Shows the summary of a run over parent, not modal, deleted on close.
  static TRunSummary* ShowFor(const RunReport& report, QWidget* parent);

 private:
  void OpenFolder();
  void SaveReport();
  void AddEntries(const std::vector<RunFailure>& entries, const QString& result);

  QString destination_;
  RunReport report_;
};
