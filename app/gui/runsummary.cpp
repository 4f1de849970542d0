/*
 * Shows the result of a run: four counts, a list of the entries that did not convert cleanly, and
 * buttons to open the destination, copy the list or save a report. The constructor fills the
 * window once from the RunReport. Copying reads the texts back from the list rows, while saving
 * builds its text from the stored report. Choosing the report file and opening the folder go
 * through two callables set in the constructor; a failed write or open ends in an error box.
 */
#include "app/gui/runsummary.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/batchrun.h"
#include "app/displaytext.h"
#include "app/runreport.h"
#include "app/tempfile.h"
#include "app/gui/messageboxes.h"
#include "platform/windowstacking.h"

namespace {

// A name or message as the window shows it: control characters escaped,
// web-address credentials masked.
QString Shown(const QString& text) { return QString::fromStdString(ForDisplay(text.toStdString())); }

constexpr int kListRows = 12;  // rows visible before the list scrolls

}  // namespace

TRunSummary::TRunSummary(const RunReport& report, QWidget* parent)
    : QDialog(parent), destination_(report.destination), report_(report) {
  setWindowTitle(report.cancelled ? "Conversion stopped" : "Conversion finished");
  const int notClean = static_cast<int>(report.warnings.size() + report.skipped.size() + report.failures.size());
  // The converted count includes files with a warning, so these are taken off: 10 converted with 2
  // warnings show as 8 and 2.
  const int clean = report.converted - static_cast<int>(report.warnings.size());
  Counts = new QLabel(this);
  Counts->setObjectName("Counts");
  Counts->setText(QString("Converted: %1\nConverted with a warning (original kept): %2\nSkipped: %3\nFailed: %4")
                      .arg(clean)
                      .arg(report.warnings.size())
                      .arg(report.skipped.size())
                      .arg(report.failures.size()));

  List = new QTreeWidget(this);
  List->setColumnCount(3);
  List->setAccessibleName("Files and results");
  List->setHeaderLabels({"File", "Result", "Reason"});
  List->setRootIsDecorated(false);
  List->setUniformRowHeights(true);
  List->setAlternatingRowColors(true);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The rows go in before the sizing below, because resizeColumnToContents() and sizeHintForRow(0)
  // measure them. Failures come first, then warnings, then skipped entries.
  AddEntries(report.failures, "Failed");
  AddEntries(report.warnings, "Warning");
  AddEntries(report.skipped, "Skipped");
  List->header()->setSectionResizeMode(QHeaderView::Interactive);
  List->header()->setStretchLastSection(true);
  List->resizeColumnToContents(1);
  List->setColumnWidth(0, 280);
  List->setVisible(notClean > 0);
  // A fixed number of rows, whatever the number of entries: the list
  // scrolls and the buttons stay on the screen.
  const int row = List->sizeHintForRow(0) > 0 ? List->sizeHintForRow(0) : fontMetrics().height() + 4;
  List->setMinimumHeight(row * 4);
  // With rows of 20, a header of 24 and a frame of 1 this gives 240 + 24 + 2 = 266 pixels.
  List->setFixedHeight(row * kListRows + List->header()->sizeHint().height() + 2 * List->frameWidth());

  OpenFolderButton = new QPushButton("Open destination folder", this);
  CopyButton = new QPushButton("Copy list", this);
  SaveReportButton = new QPushButton("Save report…", this);
  OkButton = new QPushButton("OK", this);
  OpenFolderButton->setEnabled(!destination_.isEmpty());
  CopyButton->setEnabled(notClean > 0);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(OpenFolderButton, QDialogButtonBox::ActionRole);
  buttons->addButton(CopyButton, QDialogButtonBox::ActionRole);
  buttons->addButton(SaveReportButton, QDialogButtonBox::ActionRole);
  buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
  // Only OK closes the dialog; the three action buttons leave it open, so they can be used one
  // after another.
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CopyButton, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(ListText()); });
  connect(OpenFolderButton, &QPushButton::clicked, this, &TRunSummary::OpenFolder);
  connect(SaveReportButton, &QPushButton::clicked, this, &TRunSummary::SaveReport);
  chooseReportFile = [this] {
    return QFileDialog::getSaveFileName(this, "Save report", destination_, "JSON Lines (*.jsonl);;All files (*)");
  };
  openFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Counts);
  layout->addWidget(List, 1);
  layout->addWidget(buttons);
  OkButton->setDefault(true);
  OkButton->setFocus();

  // Never larger than the screen it opens on.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  // Nine tenths of the usable area: 1920 x 1080 gives 1728 x 972. Without a screen, 800 x 600 is
  // assumed.
  const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(800, 600);
  setMaximumSize(room);
  resize(QSize(720, sizeHint().height()).boundedTo(room));
}

// Adds one row per entry, with the result word in the middle column. The items are created without
// a parent and handed over in one call, after which the list owns them. Tooltips repeat the file
// and reason, which a narrow column may cut off.
void TRunSummary::AddEntries(const std::vector<RunFailure>& entries, const QString& result) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (const RunFailure& entry : entries) {
    auto* item = new QTreeWidgetItem({Shown(entry.file), result, Shown(entry.reason)});
    item->setToolTip(0, Shown(entry.file));
    item->setToolTip(2, Shown(entry.reason));
    items << item;
  }
  List->addTopLevelItems(items);
}

// One line per row with tabs between the columns, in display form and without a line break at the
// end.
QString TRunSummary::ListText() const {
  QStringList lines;
  for (int i = 0; i < List->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = List->topLevelItem(i);
    lines << item->text(0) + '\t' + item->text(1) + '\t' + item->text(2);
  }
  return lines.join('\n');
}

// Turns the three lists back into entry results, with a warning counted as Converted and its text
// put in the warning field. Cleanly converted files appear only in the count, since the report
// holds no names for them.
std::string TRunSummary::ReportText() const {
  std::vector<std::pair<std::filesystem::path, EntryResult>> entries;
  auto add = [&](const std::vector<RunFailure>& listed, TEntryOutcome outcome, bool warning) {
    for (const RunFailure& f : listed) {
      EntryResult r;
      r.outcome = outcome;
      (warning ? r.warning : r.reason) = f.reason.toStdString();
      entries.emplace_back(f.file.toStdString(), std::move(r));
    }
  };
  add(report_.failures, TEntryOutcome::Failed, false);
  add(report_.warnings, TEntryOutcome::Converted, true);
  add(report_.skipped, TEntryOutcome::Skipped, false);
  BatchSummary summary;
  // Unsigned subtraction: it relies on every warned file also being counted as converted.
  summary.converted = static_cast<size_t>(report_.converted) - report_.warnings.size();
  summary.warnings = report_.warnings.size();
  summary.skipped = report_.skipped.size();
  summary.failed = report_.failures.size();
  summary.cancelled = report_.cancelled;
  // The leading :: is needed, as this method hides the free function of the same name.
  return ::ReportText(entries, summary, 0);
}

void TRunSummary::SaveReport() {
  const QString file = chooseReportFile ? chooseReportFile() : QString();
  // An empty name means the dialog was cancelled, so nothing is written and no error shows.
  if (file.isEmpty()) return;
  if (!WriteFileReplacing(file.toStdString(), ReportText())) ShowError(this, "Could not save the report to " + file);
}

void TRunSummary::OpenFolder() {
  if (!openFolder || !openFolder(destination_))
    ShowError(this, "Could not open the folder " + destination_);
}

// Returns at once, without waiting for the user. The dialog deletes itself when closed, so the
// returned pointer must not be used after that.
TRunSummary* TRunSummary::ShowFor(const RunReport& report, QWidget* parent) {
  auto* summary = new TRunSummary(report, parent);
  summary->setAttribute(Qt::WA_DeleteOnClose);
  StackAboveBlockedWindows(summary);
  summary->show();
  summary->raise();
  summary->activateWindow();
  return summary;
}
