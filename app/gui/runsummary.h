// The window that ends a batch run: how many files were converted, converted
// with a warning (their originals kept), skipped and failed, and a scrollable
// list of every file that was not converted cleanly with the reason. It fits
// the screen whatever the number of entries; one button opens the
// destination folder, one copies the list.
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
  QPushButton* OkButton;

  // Opens a folder in the desktop's file manager; false when it could not.
  // Replaceable so that tests start no file manager.
  std::function<bool(const QString& folder)> openFolder;

  // The list as text, one "file<TAB>result<TAB>reason" line per entry.
  QString ListText() const;

  // Shows the summary of a run over parent, not modal, deleted on close.
  static TRunSummary* ShowFor(const RunReport& report, QWidget* parent);

 private:
  void OpenFolder();
  void AddEntries(const std::vector<RunFailure>& entries, const QString& result);

  QString destination_;
};
