/*
 * Builds the main window, with a folder tree and thumbnail list above the worklist, and handles
 * its buttons and menus. Choosing a folder in the tree points the file list at it; the add
 * buttons, a double click and drops then all pass through AddFiles, which keeps duplicates and
 * anything that is not a file out of the worklist. Convert opens one conversion window at a time,
 * with this window as its host. The window's place is restored in the constructor, the splitters
 * and the remembered folder only at the first show, when sizes are known, and closeEvent writes
 * everything back.
 */
#include "app/gui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/displaytext.h"
#include "app/gui/appcontext.h"
#include "app/gui/messageboxes.h"
#include "app/gui/convertform.h"
#include "app/gui/thumbnails.h"
#include "app/gui/windowplacement.h"
#include "app/gui/worklistbox.h"
#include "app/worklistfile.h"
#include "platform/helpviewer.h"
#include "platform/optionslibrary.h"
#include "platform/weblauncher.h"

#ifndef PXM_VERSION
// Shown in the header when the build does not define a version.
#define PXM_VERSION "0"
#endif

// The converter reads files by their content, so the list also shows the
// common names of formats it reads under another name (.pnm, .mpo, .apng,
// and .dcx, whose first PCX page it reads).
QStringList ImageNameFilters() {
  // Used for the file list, for the scan of dropped folders and for single dropped files, so a
  // pattern added here takes effect in all three. Qt matches these patterns without regard to
  // case: PHOTO.JPG passes "*.jpg".
  return {"*.gif", "*.jif", "*.jpeg", "*.jpg", "*.jpe", "*.mpo", "*.j2c", "*.j2k", "*.jp2", "*.jpc", "*.jpx",
          "*.pcx", "*.dcx", "*.pbm", "*.pgm", "*.png", "*.apng", "*.ppm", "*.pnm", "*.pxm", "*.tiff", "*.tif", "*.tga",
          "*.targa", "*.icb", "*.pix", "*.vda", "*.vst", "*.win", "*.bmp", "*.dib", "*.emf", "*.ico", "*.cur",
          "*.wmf", "*.rle"};
}

namespace {

// These names are the keys in each user's stored settings. Renaming one loses what was saved under
// the old name.
constexpr const char* kLastFolder = "LastFolder";
constexpr const char* kWorklistHeight = "Sizes/Panel1.Height";
constexpr const char* kTreeWidth = "Sizes/Panel6.Width";
constexpr const char* kRemember = "Sizes/OptionsRememberFolder1.Checked";
// The window's place and size when not maximised, and whether it was.
constexpr const char* kLeft = "Sizes/Left";
constexpr const char* kTop = "Sizes/Top";
constexpr const char* kWidth = "Sizes/Width";
constexpr const char* kHeight = "Sizes/Height";
constexpr const char* kMaximized = "Sizes/Maximized";

// Each screen's area free of panels, the primary first.
QList<QRect> AvailableScreens() {
  QList<QRect> areas;
  if (QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) areas << screen->availableGeometry();
  return areas;
}

}  // namespace

TMain::TMain(AppContext& app, QSettings& settings, QWidget* parent)
    : QMainWindow(parent), app_(app), settings_(settings) {
  setWindowTitle("Pictomorph");
  resize(692, 511);
  // The web addresses can be changed in the user's settings.
  homePage = settings_.value("Links/HomePage", homePage).toString();
  supportPage = settings_.value("Links/SupportPage", supportPage).toString();

  // Header: product name, version and the maker's address.
  auto* header = new QWidget(this);
  auto* title = new QLabel("Pictomorph", header);
  QFont big = title->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  title->setFont(big);
  auto* version = new QLabel(QString("Version %1").arg(PXM_VERSION), header);
  auto* link = new QLabel(header);
  // The address can come from the settings. Unescaped, a quotation mark in it would end the link's
  // attribute early and spoil the label.
  link->setText(QString("<a href=\"%1\">%1</a>").arg(homePage.toHtmlEscaped()));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // openUrl is assigned further down. The lambda reads the member at the click, not now, so the
  // later assignment, or a replacement, is what gets called.
  connect(link, &QLabel::linkActivated, this, [this](const QString& url) { openUrl(url); });
  auto* hl = new QHBoxLayout(header);
  hl->addWidget(title);
  hl->addSpacing(12);
  hl->addWidget(version, 0, Qt::AlignBottom);
  hl->addStretch(1);
  hl->addWidget(link, 0, Qt::AlignBottom);

  // Folder group: tree of folders, list of image files, the two add buttons.
  auto* folderGroup = new QGroupBox(" Folder: ", this);
  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  dirModel_->setRootPath("");
  ShellTree1 = new QTreeView(folderGroup);
  ShellTree1->setModel(dirModel_);
  for (int c = 1; c < dirModel_->columnCount(); ++c) ShellTree1->hideColumn(c);
  ShellTree1->setHeaderHidden(true);
  ShellTree1->setAccessibleName("Folders");
  ShellTree1->setRootIndex(dirModel_->index(""));
  // The tree reads folders in the background: while folders on the way to
  // the chosen one are read and sorted, scroll it into view again, until
  // the user takes the tree over.
  auto reveal = [this] {
    if (!revealing_.isEmpty()) ShellTree1->scrollTo(dirModel_->index(revealing_), QAbstractItemView::PositionAtCenter);
  };
  // True when parent is a folder above the one to reveal. The added slash makes whole names count:
  // for "/home/user/pictures" the parent "/home" matches as "/home/", while "/home/us" does not.
  // The root "/" stays as it is, since "//" would match nothing, and an empty path is the top of
  // the model.
  auto onTheWay = [this](const QModelIndex& parent) {
    const QString path = QDir::cleanPath(dirModel_->filePath(parent));
    return !revealing_.isEmpty() && (path.isEmpty() || revealing_.startsWith(path == "/" ? path : path + "/"));
  };
  // The zero timer lets every receiver of the signal, the view included, deal with the new rows
  // before the scrolling starts.
  connect(dirModel_, &QAbstractItemModel::rowsInserted, this, [this, reveal, onTheWay](const QModelIndex& parent) {
    if (onTheWay(parent)) QTimer::singleShot(0, this, reveal);
  });
  connect(dirModel_, &QAbstractItemModel::layoutChanged, this, [this, reveal] { QTimer::singleShot(0, this, reveal); });
  // Any wheel, click or key in the tree, or a drag of its scroll bar, hands
  // the tree over to the user.
  ShellTree1->installEventFilter(this);
  // Wheel and mouse events arrive at the viewport and keys at the view itself, so the filter is
  // needed on both.
  ShellTree1->viewport()->installEventFilter(this);
  // This signal reports what the user does with the bar. The scrolling done by reveal sets the
  // value directly and does not raise it, so revealing does not cancel itself.
  connect(ShellTree1->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { revealing_.clear(); });

  FileModel = new ThumbnailFileModel(this);
  FileModel->setFilter(QDir::Files | QDir::Hidden);
  FileModel->setNameFilters(ImageNameFilters());
  // Files that do not match are left out instead of being shown greyed. AddAll takes every row of
  // the model, so greyed files would end up in the worklist.
  FileModel->setNameFilterDisables(false);
  FileModel->setReadOnly(true);
  FileModel->sort(0, Qt::AscendingOrder);  // by name, as "*.*" adds them
  ShellList1 = new QListView(folderGroup);
  ShellList1->setModel(FileModel);
  ShellList1->setAccessibleName("Image files");
  ShellList1->setViewMode(QListView::IconMode);
  ShellList1->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
  ShellList1->setGridSize(QSize(kThumbnailSize + 30, kThumbnailSize + 36));
  ShellList1->setResizeMode(QListView::Adjust);
  ShellList1->setMovement(QListView::Static);
  ShellList1->setWordWrap(true);
  ShellList1->setUniformItemSizes(true);
  ShellList1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ShellList1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShellList1->installEventFilter(this);
  // The model also holds rows of folders visited earlier; only those of the folder on view matter.
  connect(FileModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    if (parent == ShellList1->rootIndex()) HideFolderRows();
  });
  connect(FileModel, &QAbstractItemModel::layoutChanged, this, &TMain::HideFolderRows);

  RzRapidFireButton1 = new QPushButton("*.*", folderGroup);
  RzRapidFireButton2 = new QPushButton("Add", folderGroup);
  // As wide as their captions need, at any scale and font.
  for (QPushButton* b : {RzRapidFireButton1, RzRapidFireButton2}) b->setFlat(true);
  RzRapidFireButton1->setAccessibleName("Add all files");
  RzRapidFireButton1->setToolTip("Add all files of the folder");
  RzRapidFireButton2->setToolTip("Add the selected files");
  auto* addButtons = new QVBoxLayout;
  addButtons->addWidget(RzRapidFireButton1);
  addButtons->addWidget(RzRapidFireButton2);
  addButtons->addStretch(1);
  auto* listSide = new QWidget(folderGroup);
  auto* ll = new QHBoxLayout(listSide);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->addWidget(ShellList1, 1);
  ll->addLayout(addButtons);

  FolderSplitter = new QSplitter(Qt::Horizontal, folderGroup);
  FolderSplitter->addWidget(ShellTree1);
  FolderSplitter->addWidget(listSide);
  FolderSplitter->setStretchFactor(1, 1);
  FolderSplitter->setSizes({200, 480});
  auto* fl = new QVBoxLayout(folderGroup);
  fl->addWidget(FolderSplitter);

  // Worklist group.
  auto* workGroup = new QGroupBox(" Worklist: ", this);
  WorkList1 = new TWorkListBox(workGroup);
  WorkList1->setAccessibleName("Worklist");
  Button1 = new QPushButton("Convert", workGroup);
  Button2 = new QPushButton("Clear Selected", workGroup);
  Button3 = new QPushButton("Clear Worklist", workGroup);
  auto* wb = new QVBoxLayout;
  wb->addWidget(Button1);
  wb->addWidget(Button2);
  wb->addWidget(Button3);
  wb->addStretch(1);
  auto* wl = new QHBoxLayout(workGroup);
  wl->addWidget(WorkList1, 1);
  wl->addLayout(wb);

  MainSplitter = new QSplitter(Qt::Vertical, this);
  MainSplitter->addWidget(folderGroup);
  MainSplitter->addWidget(workGroup);
  MainSplitter->setStretchFactor(0, 1);
  MainSplitter->setSizes({300, 140});

  auto* central = new QWidget(this);
  auto* cl = new QVBoxLayout(central);
  cl->setContentsMargins(4, 0, 4, 0);
  cl->addWidget(header);
  cl->addWidget(MainSplitter, 1);
  setCentralWidget(central);

  // Status bar: the worklist count, the progress bar of adding, an empty panel.
  StatusPanel0 = new QLabel("Worklist: 0 Files", this);
  StatusPanel0->setMinimumWidth(150);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setFixedWidth(150);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setVisible(false);
  // The progress bar sits in a holder of fixed width, so the status bar does not shift when the
  // bar appears and disappears.
  auto* panel1 = new QWidget(this);
  panel1->setFixedWidth(150);
  auto* p1 = new QHBoxLayout(panel1);
  p1->setContentsMargins(0, 0, 0, 0);
  p1->addWidget(ProgressBar1);
  auto* panel2 = new QLabel(this);
  panel2->setFixedWidth(50);
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(panel1);
  statusBar()->addWidget(panel2);

  // Menus.
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&New", this, &TMain::Button3Click);
  file->addAction("&Open Worklist", QKeySequence("Ctrl+O"), this, &TMain::FileOpenWorklist1Click);
  file->addAction("&Save Worklist", QKeySequence("Ctrl+S"), this, &TMain::FileSaveWorklist1Click);
  file->addSeparator();
  // Goes through close so that closeEvent runs and stores the sizes and the folder.
  file->addAction("E&xit", this, &TMain::close);
  QMenu* options = menuBar()->addMenu("&Options");
  OptionsRememberFolder1 = options->addAction("&Remember Folder");
  OptionsRememberFolder1->setCheckable(true);
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&Help", QKeySequence(Qt::Key_F1), this,
                  [this] { ShowHelp(app_.helpFolder, kHelpContentsPage); });
  help->addSeparator();
  help->addAction("&Support", this, &TMain::HelpSupport1Click);
  help->addSeparator();
  help->addAction("&Tarnix Software Online", this, &TMain::HelpTarnixSoftwareOnline1Click);
  help->addSeparator();
  help->addAction("&About", this, &TMain::HelpAbout1Click);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &TMain::Button3Click);

  pickOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, "Open Worklist", QString(), "Worklist Files (*.wkl)");
  };
  // A name typed without an extension gets .wkl. Cancel gives an empty string, which
  // FileSaveWorklist1Click takes as no choice.
  pickSaveFile = [this] {
    QFileDialog dialog(this, "Save Worklist", QString(), "Worklist Files (*.wkl)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("wkl");
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
  openUrl = [this](const QString& url) {
    return OpenWebAddress(url, this, [this, url] { ShowError(this, BrowserFailureText(url)); });
  };

  // Follows the current item instead of clicks, so the arrow keys and SetFolder change the file
  // list as well.
  connect(ShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) {
              ShowListFolder(dirModel_->filePath(current));
              ShellTree1->expand(current);
            }
          });
  connect(ShellList1, &QListView::doubleClicked, this, [this] { AddSelected(); });
  connect(RzRapidFireButton1, &QPushButton::clicked, this, &TMain::AddAll);
  connect(RzRapidFireButton2, &QPushButton::clicked, this, &TMain::AddSelected);
  connect(Button1, &QPushButton::clicked, this, &TMain::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TMain::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TMain::Button3Click);
  connect(WorkList1, &TWorkListBox::PathsDropped, this, &TMain::AddDropped);
  connect(WorkList1, &TWorkListBox::DeletePressed, this, &TMain::Button2Click);

  // Sizes and the menu's tick as they were left.
  OptionsRememberFolder1->setChecked(settings_.value(kRemember, false).toBool());
  RestoreGeometry();
  // The starting point for every run; RestoreState may replace it with the remembered folder at
  // the first show.
  SetFolder(QDir::homePath());
}

void TMain::RestoreGeometry() {
  // Without both measures there is nothing to restore, as on a first start, and the size set in
  // the constructor stays.
  if (!settings_.contains(kWidth) || !settings_.contains(kHeight)) return;
  const QRect remembered(settings_.value(kLeft, 0).toInt(), settings_.value(kTop, 0).toInt(),
                         settings_.value(kWidth).toInt(), settings_.value(kHeight).toInt());
  if (remembered.width() < 100 || remembered.height() < 100) return;  // not a size the window was left at
  setGeometry(PlaceOnScreens(remembered, AvailableScreens()));
  // After setGeometry, so that leaving the maximised state brings the window back to the
  // remembered place.
  if (settings_.value(kMaximized, false).toBool()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMain::SaveGeometry() {
  // The inside of the window, frame not counted; while maximised, the
  // place to come back to.
  const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  // Without a valid normal rectangle the values stored earlier are kept.
  if (normal.isValid()) {
    settings_.setValue(kLeft, normal.x());
    settings_.setValue(kTop, normal.y());
    settings_.setValue(kWidth, normal.width());
    settings_.setValue(kHeight, normal.height());
  }
  settings_.setValue(kMaximized, isMaximized());
}

TMain::~TMain() = default;

TConvertForm* TMain::ConvertForm() const { return convertForm_.data(); }

void TMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again, for example after minimising. Restoring a second time would undo the
  // splitter positions and the folder the user has chosen since.
  if (restored_) return;
  restored_ = true;
  RestoreSplitters();
  RestoreState();
}

void TMain::RestoreSplitters() {
  // Laid out by now at the window's restored size: the tree and the
  // worklist get their widths back and the rest goes to the others, which
  // also take any later growth of the window.
  auto restore = [this](QSplitter* splitter, const char* key, int index) {
    if (!settings_.contains(key)) return;
    const int total = (splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height()) -
                      splitter->handleWidth();
    // Example: a splitter 700 wide with a handle of 5 has 695 to share. A stored 250 for index 0
    // gives 250 and 445; a stored 900 is cut to 695 and leaves 0 for the other side. The inner max
    // matters when the splitter is narrower than its handle, as std::clamp requires a lower bound
    // not above the upper one.
    const int kept = std::clamp(settings_.value(key).toInt(), 0, std::max(0, total));
    QList<int> sizes = {total - kept, total - kept};
    sizes[index] = kept;
    splitter->setSizes(sizes);
  };
  restore(FolderSplitter, kTreeWidth, 0);
  restore(MainSplitter, kWorklistHeight, 1);
}

void TMain::RestoreState() {
  // Needs the tick set in the constructor. If the folder has gone since, the tree stays at the
  // home folder.
  if (!OptionsRememberFolder1->isChecked() || !settings_.contains(kLastFolder)) return;
  const QString folder = settings_.value(kLastFolder).toString();
  if (QFileInfo(folder).isDir()) SetFolder(folder);
}

void TMain::SaveState() {
  SaveGeometry();
  settings_.setValue(kRemember, OptionsRememberFolder1->isChecked());
  settings_.setValue(kTreeWidth, FolderSplitter->sizes().value(0));
  settings_.setValue(kWorklistHeight, MainSplitter->sizes().value(1));
  // Without the tick an older folder stays stored, but RestoreState ignores it until the option is
  // on again.
  if (OptionsRememberFolder1->isChecked()) settings_.setValue(kLastFolder, SelectedFolder());
  settings_.sync();
}

void TMain::closeEvent(QCloseEvent* event) {
  // Saved first, while the window and its splitters still have their sizes. The help windows and
  // the conversion window are then closed so that they do not outlast the main window.
  SaveState();
  CloseAllHelpWindows();
  if (convertForm_) convertForm_->close();
  QMainWindow::closeEvent(event);
}

QString TMain::SelectedFolder() const { return dirModel_->filePath(ShellTree1->currentIndex()); }

// A folder the model does not know changes nothing. Otherwise the path is kept in revealing_, so
// that the tree can scroll to it again while the folders above it are still being read, until the
// user touches the tree.
void TMain::SetFolder(const QString& folder) {
  const QModelIndex at = dirModel_->index(folder);
  if (!at.isValid()) return;
  ShellTree1->setCurrentIndex(at);
  ShellTree1->expand(at);
  ShellTree1->scrollTo(at);
  revealing_ = QDir::cleanPath(dirModel_->filePath(at));
  // The list follows at once, also before the tree has loaded the folder.
  ShowListFolder(folder);
}

void TMain::ShowListFolder(const QString& folder) {
  const QModelIndex root = FileModel->setRootPath(folder);
  // The same folder often arrives twice, once through the tree's currentChanged and once from
  // SetFolder. Returning here keeps the selection and the scroll position.
  if (root == ShellList1->rootIndex()) return;
  ShellList1->setRootIndex(root);
  // A folder that was read before brings no new rows and so no rowsInserted signal, hence the
  // direct call.
  HideFolderRows();
  // A new folder is seen from its first file, with nothing selected.
  ShellList1->clearSelection();
  ShellList1->scrollToTop();
}

void TMain::HideFolderRows() {
  const QModelIndex root = ShellList1->rootIndex();
  // The model can list subfolders in spite of its file filter. Each row is set either way, so a
  // row that now holds a file becomes visible again.
  for (int row = 0; row < FileModel->rowCount(root); ++row)
    ShellList1->setRowHidden(row, FileModel->isDir(FileModel->index(row, 0, root)));
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The event is only noted here and still goes on to the tree, which acts on it as usual.
  if ((watched == ShellTree1 || watched == ShellTree1->viewport()) &&
      (type == QEvent::Wheel || type == QEvent::MouseButtonPress || type == QEvent::KeyPress))
    revealing_.clear();
  if (watched == ShellList1 && type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp) {
      MoveListPage(key->key() == Qt::Key_PageDown ? 1 : -1, key->modifiers());
      // The key is used up here; otherwise the list would move a second time in its own way.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMain::MoveListPage(int direction, Qt::KeyboardModifiers modifiers) {
  const QModelIndex root = ShellList1->rootIndex();
  const int count = FileModel->rowCount(root);
  if (count == 0) return;
  const QSize cell = ShellList1->gridSize().isValid() ? ShellList1->gridSize() : QSize(kThumbnailSize, kThumbnailSize);
  const QSize view = ShellList1->viewport()->size();
  // At least one cell per row and one row per page, so that a key press still moves in a view
  // smaller than a cell; the inner max keeps the division from meeting a zero.
  const int perRow = std::max(1, view.width() / std::max(1, cell.width()));
  const int rows = std::max(1, view.height() / std::max(1, cell.height()));
  const QModelIndex current = ShellList1->currentIndex();
  // Without a current file in this folder, paging starts from the first row.
  const int from = current.isValid() && current.parent() == root ? current.row() : 0;
  // Example: a view of 600 x 400 with cells of 120 x 130 shows 5 per row and 3 full rows, a page
  // of 15. Page Down from row 4 goes to row 19, or to row 11 if there are only 12. Should a hidden
  // folder row be hit, the loop below walks on in the same direction, stopping at either end.
  int to = std::clamp(from + direction * perRow * rows, 0, count - 1);
  while (to > 0 && to < count - 1 && ShellList1->isRowHidden(to)) to += direction;
  const QModelIndex target = FileModel->index(to, 0, root);
  const QItemSelectionModel::SelectionFlags how =
      modifiers.testFlag(Qt::ShiftModifier) ? QItemSelectionModel::SelectCurrent
                                            : QItemSelectionModel::ClearAndSelect;
  // With Shift the rows from the old position to the new one join the selection; without it the
  // target alone is selected.
  if (modifiers.testFlag(Qt::ShiftModifier) && current.isValid())
    ShellList1->selectionModel()->select(QItemSelection(current, target), QItemSelectionModel::Select);
  ShellList1->selectionModel()->setCurrentIndex(target, how);
  ShellList1->scrollTo(target);
}

QStringList TMain::Worklist() const { return WorkList1->Entries()->Paths(); }

void TMain::ShowStatus(const QString& text) {
  // A message on the status bar covers the worklist count and the progress bar; clearing it brings
  // them back.
  if (text.isEmpty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(text);
}

void TMain::UpdateStatus() { StatusPanel0->setText(QString("Worklist: %1 Files").arg(WorkList1->count())); }

// Appends the files of paths in the order given; duplicates, folders and missing files are left
// out. With selectedOnly, a single path that is already listed is reported, and the list does not
// scroll down when the last path was a duplicate.
void TMain::AddFiles(const QStringList& paths, bool selectedOnly) {
  // Qt stacks override cursors, so each one set must be restored once. That is why an empty list
  // skips the block instead of returning early.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  if (!paths.isEmpty()) {
    ProgressBar1->setRange(0, static_cast<int>(paths.size()));
    ProgressBar1->setVisible(true);
    WorklistModel& entries = *WorkList1->Entries();
    // The new entries go in as one batch; a path named twice in paths is
    // a duplicate the second time.
    QStringList added;
    // entries does not know the new paths until Append, so duplicates within the batch have to be
    // found here.
    QSet<QString> adding;
    bool lastDuplicate = false;
    // The bar repaints at once on every change it can show; move it in
    // hundredths so that a long add is not mostly painting.
    const qsizetype stride = std::max<qsizetype>(1, paths.size() / 100);
    // With 1000 paths the stride is 10 and the bar moves a hundred times; with fewer than 200 it
    // moves for each path. The last path always counts, so the bar ends full.
    for (int i = 0; i < paths.size(); ++i) {
      if ((i + 1) % stride == 0 || i + 1 == paths.size()) ProgressBar1->setValue(i + 1);
      lastDuplicate = entries.Contains(paths[i]) || adding.contains(paths[i]);
      if (!lastDuplicate && QFileInfo(paths[i]).isFile()) {
        added << paths[i];
        adding.insert(paths[i]);
      }
    }
    // After the loop lastDuplicate speaks only of the last path. The message below therefore also
    // requires that there was just one.
    entries.Append(added);
    if ((!selectedOnly || !lastDuplicate) && WorkList1->count() > 0) WorkList1->scrollToBottom();
    if (selectedOnly && lastDuplicate && paths.size() == 1)
      ShowInformation(this, "Item already in worklist!");
    ProgressBar1->setVisible(false);
  }
  QApplication::restoreOverrideCursor();
  UpdateStatus();
}

void TMain::AddSelected() {
  QStringList paths;
  QModelIndexList selected = ShellList1->selectionModel()->selectedIndexes();
  // The selection model returns indexes in the order they were selected, not in the order shown.
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : selected)
    if (index.column() == 0) paths << QDir::toNativeSeparators(FileModel->filePath(index));
  AddFiles(paths, true);
}

namespace {

// Sorted as the file list shows names.
void SortByName(QStringList& paths) {
  QCollator byName;
  // Digits compare as numbers, so "img2" comes before "img10".
  byName.setNumericMode(true);
  byName.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(paths.begin(), paths.end(), byName);
}

// The images of folder by name, then with withSubfolders those of each
// subfolder in turn (links to folders are not followed: no loops).
void CollectImages(const QString& folder, bool withSubfolders, QStringList& out) {
  // A folder's own files come before anything from below it, and each subfolder is finished before
  // the next. With b.png and the subfolders 1 and 2, the result is b.png, then everything beneath
  // 1, then everything beneath 2. Hidden files and folders are included.
  const QDir dir(folder);
  QStringList files;
  for (const QString& name : dir.entryList(ImageNameFilters(), QDir::Files | QDir::Hidden))
    files << QDir::toNativeSeparators(dir.filePath(name));
  SortByName(files);
  out << files;
  if (!withSubfolders) return;
  QStringList subfolders;
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks))
    subfolders << dir.filePath(name);
  SortByName(subfolders);
  for (const QString& sub : subfolders) CollectImages(sub, true, out);
}

}  // namespace

void TMain::AddDropped(const QStringList& paths, bool withSubfolders) {
  QStringList files;
  bool onlyFiles = true;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      // One folder among the dropped items is enough for the whole drop to be treated like "*.*".
      onlyFiles = false;
      CollectImages(path, withSubfolders, files);
    } else if (info.isFile() && QDir::match(ImageNameFilters(), info.fileName())) {
      files << path;
    }
  }
  // Dropped files count as a selection (a lone duplicate is told); the
  // images of a folder as "*.*" (duplicates pass silently).
  AddFiles(files, onlyFiles);
}

void TMain::AddAll() {
  QStringList paths;
  const QModelIndex root = ShellList1->rootIndex();
  // Rows hidden by HideFolderRows are counted too; AddFiles drops them because they are not files.
  for (int row = 0; row < FileModel->rowCount(root); ++row)
    paths << QDir::toNativeSeparators(FileModel->filePath(FileModel->index(row, 0, root)));
  // In the list's order by name, also before the model's own delayed sort
  // has run on a folder just read.
  SortByName(paths);
  AddFiles(paths, false);
}

void TMain::Button1Click() {
  if (WorkList1->count() == 0) {
    ShowError(this, "There are no files in the worklist!");
    return;
  }
  // The conversion window deletes itself on closing and the guarded pointer then becomes null, so
  // a later click creates a new one. While one is open it is brought to the front.
  if (convertForm_) {
    convertForm_->raise();
    convertForm_->activateWindow();
    return;
  }
  convertForm_ = new TConvertForm(app_, *this, this);
  convertForm_->show();
}

// After a run that was to delete the originals, the worklist names files that may be gone. The
// timer empties it a second later through Button3Click.
void TMain::RunEnded() {
  if (app_.state.DeleteOriginals) Timer1->start();
}

void TMain::Button2Click() {
  // Also reached by the Delete key in the list. The count label is not tied to the model, so each
  // change of the worklist has to be followed by UpdateStatus.
  WorkList1->Entries()->RemoveAt(WorkList1->SelectedRow());
  UpdateStatus();
}

// Serves the button, New in the File menu and the timer that RunEnded starts.
void TMain::Button3Click() {
  WorkList1->clear();
  UpdateStatus();
}

void TMain::FileSaveWorklist1Click() {
  if (WorkList1->count() == 0) {
    ShowInformation(this, "Nothing to save!");
    return;
  }
  const QString path = pickSaveFile();
  if (path.isEmpty()) return;
  std::vector<std::string> entries;
  for (const QString& entry : Worklist()) entries.push_back(entry.toStdString());
  try {
    WriteWorklistFile(path.toStdString(), entries);
  } catch (const std::exception& e) {
    ShowError(this, QString::fromStdString(ForDisplay(e.what())));
  }
}

void TMain::FileOpenWorklist1Click() {
  const QString path = pickOpenFile();
  if (!path.isEmpty()) {
    try {
      const std::vector<std::string> lines = ReadWorklistFile(path.toStdString());
      QStringList entries;
      entries.reserve(static_cast<qsizetype>(lines.size()));
      for (const std::string& line : lines) entries << QString::fromStdString(line);
      // Reached only when the whole file has been read, so a failed read leaves the present
      // worklist as it was. The entries replace the old ones and, unlike in AddFiles, are not
      // checked here for existing files.
      WorkList1->Entries()->Replace(entries);
    } catch (const std::exception& e) {
      ShowError(this, QString::fromStdString(ForDisplay(e.what())));
    }
  }
  UpdateStatus();
}

QString TMain::BrowserFailureText(const QString& url) const {
  // The home page's message has always been spelled this way.
  return (url == homePage ? "Could not open your Web Browser, please vsist "
                          : "Could not open your Web Browser, please visit ") +
         url;
}

void TMain::HelpSupport1Click() {
  // A false result is reported here, while the callback that the constructor hands to
  // OpenWebAddress shows the same text by itself.
  if (!openUrl(supportPage)) ShowError(this, BrowserFailureText(supportPage));
}

void TMain::HelpTarnixSoftwareOnline1Click() {
  if (!openUrl(homePage)) ShowError(this, BrowserFailureText(homePage));
}

void TMain::HelpAbout1Click() {
  // The About window comes from the same library as the format options. An exception on the way
  // becomes a message, as it must not leave the slot.
  try {
    ShowOptionsLibraryDialog(app_.programFolder, "Invoke_AboutDialog", static_cast<uintptr_t>(winId()));
  } catch (const std::exception& e) {
    ShowError(this, QString::fromStdString(ForDisplay(e.what())));
  }
}
