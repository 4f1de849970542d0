/*
 * Builds a two-page options dialog, fills it from two QSettings stores and writes both back on OK.
 * The constructor creates the widgets before it calls Load, which sets the ticks and the path;
 * after that the slots change only widgets, until Button2Click checks and stores them. Ticks are
 * addressed by row number, so kCheckItems, the list's rows and kHideExtensionsItem have to agree.
 * hideExtAtOpen_ carries the extension setting from Load to Button2Click, which compares it with
 * the final tick to decide whether a restart message is due.
 */
#include "optionsdlg/optionsform.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "optionsdlg/dialogbase.h"

namespace {

// The check list's items in order, with the value each is kept under; item
// 5 lives among the program's settings (see HideFileExt).
struct CheckItem {
  const char* text;
  const char* value;
};
// An index here is also the row in checkList_ and the item number of SetItem and ItemTicked. Value
// names stop matching the index after row 4: row 5 has none and row 6 is kept under "Opt5".
// Inserting a row before row 5 would also mean changing kHideExtensionsItem.
constexpr CheckItem kCheckItems[] = {
    {"Display details for files and folders", "Opt0"},
    {"Display hidden files and folders", "Opt1"},
    {"Display parent folder in list view", "Opt2"},
    {"Do not display folders in list view", "Opt3"},
    {"Hide virtual folders (like control panel etc...)", "Opt4"},
    {"Hide extensions for known file types", nullptr},
    {"Enable thumbnail fastload (images may flicker during load)", "Opt5"},
};

// QSettings can be neither copied nor moved. Returning the temporary directly builds it in the
// caller's variable; going through a named local would not compile.
QSettings OptionsSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOptionsOrganization, kOptionsApplication);
}

QSettings ProgramSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, kProgramOrganization, kProgramApplication);
}

// Only a value that converts to the number 1 counts as on. Text that is no number makes toInt
// answer 0 with ok false, so it reads as off, like any other number.
bool IsOne(const QSettings& settings, const char* key) {
  bool ok = false;
  return settings.value(key).toInt(&ok) == 1 && ok;
}

}  // namespace

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent),
      tree_(new QTreeWidget),
      pages_(new QStackedWidget),
      defaultFolder_(new QCheckBox(tr("Default (Desktop)"))),
      customFolder_(new QCheckBox(tr("Custom Folder"))),
      path_(new QLineEdit),
      browse_(new QToolButton),
      checkList_(new QListWidget) {
  setWindowTitle(tr("Options"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  tree_->setObjectName("TreeView1");
  tree_->setAccessibleName(tr("Pages"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->addTopLevelItem(new QTreeWidgetItem(QStringList(tr("Startup"))));
  tree_->addTopLevelItem(new QTreeWidgetItem(QStringList(tr("Folder Options"))));
  tree_->setFixedWidth(110);
  // A click shows the node's page even when the node is already selected;
  // moving with the keys shows it too.
  connect(tree_, &QTreeWidget::itemClicked, this, &OptionsDialog::TreeView1Click);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &OptionsDialog::TreeView1Click);

  // "General" stays empty; the tree switches pages, so there are no tabs.
  pages_->setObjectName("PageControl1");
  // The order of the addWidget calls must follow enum Page: this empty page is 0, startup 1,
  // folder options 2. The page switches use those numbers directly.
  pages_->addWidget(new QWidget);

  auto* startupPage = new QWidget;
  startupPage->setObjectName("Startup");
  auto* startupGroup = new QGroupBox(tr("Startup Folder"));
  defaultFolder_->setObjectName("CheckBox1");
  customFolder_->setObjectName("CheckBox2");
  path_->setObjectName("PathEdit1");
  browse_->setObjectName("PathEdit1Browse");
  browse_->setText(tr("..."));
  browse_->setToolTip(tr("Select Folder"));
  defaultFolder_->setChecked(true);
  path_->setEnabled(false);
  browse_->setEnabled(false);
  // Connected to clicked rather than toggled, because the handlers call setChecked on both boxes.
  // setChecked does not emit clicked, so the handlers cannot set each other off.
  connect(defaultFolder_, &QCheckBox::clicked, this, &OptionsDialog::CheckBox1Click);
  connect(customFolder_, &QCheckBox::clicked, this, &OptionsDialog::CheckBox2Click);
  connect(browse_, &QToolButton::clicked, this, &OptionsDialog::BrowseFolder);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(path_, 1);
  pathRow->addWidget(browse_);
  auto* startupLayout = new QVBoxLayout(startupGroup);
  startupLayout->addWidget(defaultFolder_);
  startupLayout->addWidget(customFolder_);
  startupLayout->addLayout(pathRow);
  auto* startupPageLayout = new QVBoxLayout(startupPage);
  startupPageLayout->setContentsMargins(0, 0, 0, 0);
  startupPageLayout->addWidget(startupGroup);
  startupPageLayout->addStretch();
  pages_->addWidget(startupPage);

  auto* folderPage = new QWidget;
  folderPage->setObjectName("FolderOptions");
  auto* settingsGroup = new QGroupBox(tr("Settings"));
  checkList_->setObjectName("CheckList1");
  checkList_->setAccessibleName(tr("Settings"));
  // Long items wrap instead of hiding their end behind a scroll bar.
  checkList_->setWordWrap(true);
  checkList_->setResizeMode(QListView::Adjust);
  checkList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (const CheckItem& item : kCheckItems) {
    // Giving the list as parent appends the item at once, so rows follow kCheckItems. The flags
    // leave out ItemIsUserCheckable: with it the view would flip the box itself on a click there,
    // and the itemClicked handler would flip it back.
    auto* entry = new QListWidgetItem(tr(item.text), checkList_);
    // Toggled by a click anywhere on the item, not only on its box.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    entry->setCheckState(Qt::Unchecked);
  }
  connect(checkList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  checkList_->installEventFilter(this);  // Space toggles the current item
  auto* restore = new QPushButton(tr("Restore Defaults"));
  restore->setObjectName("Button3");
  connect(restore, &QPushButton::clicked, this, &OptionsDialog::Button3Click);
  auto* settingsLayout = new QVBoxLayout(settingsGroup);
  settingsLayout->addWidget(checkList_);
  auto* restoreRow = new QHBoxLayout;
  restoreRow->addStretch();
  restoreRow->addWidget(restore);
  settingsLayout->addLayout(restoreRow);
  auto* folderPageLayout = new QVBoxLayout(folderPage);
  folderPageLayout->setContentsMargins(0, 0, 0, 0);
  folderPageLayout->addWidget(settingsGroup);
  pages_->addWidget(folderPage);

  auto* ok = new QPushButton(tr("OK"));
  auto* cancel = new QPushButton(tr("Cancel"));
  ok->setObjectName("Button2");
  cancel->setObjectName("Button1");
  // OK runs Button2Click instead of accept, so a bad start-up folder can keep the dialog open.
  connect(ok, &QPushButton::clicked, this, &OptionsDialog::Button2Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* top = new QHBoxLayout;
  top->addWidget(tree_);
  top->addWidget(pages_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  ok->setDefault(true);  // now that it is inside the dialog
  FixDialogSize(this, QSize(513, 328));

  // Has to come last: Load reaches the list items by row and changes the path controls, so all of
  // them must exist.
  Load();
}

// Sets the built-in ticks first and then lets stored values override them one by one, so a value
// absent from the settings keeps its default: rows 0 and 5 ticked, the others clear.
void OptionsDialog::Load() {
  // FormCreate.
  SetItem(0, true);
  SetItem(kHideExtensionsItem, true);
  hideExtAtOpen_ = true;

  QSettings options = OptionsSettings();
  options.beginGroup(kFolderOptionsGroup);
  for (int item = 0; item < int(std::size(kCheckItems)); ++item) {
    const char* value = kCheckItems[item].value;
    // Row 5 has a null name and is skipped here; its tick comes from the program's settings
    // further down.
    if (value && options.contains(value)) SetItem(item, IsOne(options, value));
  }
  options.endGroup();

  // The previous group had to be ended first, since beginGroup nests inside the group already
  // open.
  options.beginGroup(kStartupOptionsGroup);
  if (options.contains("Custom") && IsOne(options, "Custom")) {
    customFolder_->setChecked(true);
    defaultFolder_->setChecked(false);
    path_->setEnabled(true);
    browse_->setEnabled(true);
    if (options.contains("CustomFolder")) path_->setText(options.value("CustomFolder").toString());
  }
  options.endGroup();

  const QSettings program = ProgramSettings();
  if (program.contains(kHideFileExtValue)) {
    // Remembers the stored state, not the tick, which the user may flip several times before OK.
    // With no stored value it stays true, matching the default tick.
    hideExtAtOpen_ = IsOne(program, kHideFileExtValue);
    SetItem(kHideExtensionsItem, hideExtAtOpen_);
  }
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == checkList_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
    if (QListWidgetItem* item = checkList_->currentItem())
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // Space is swallowed even when there is no current item, so the list's own key handling does
    // not act on it as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowStartupPage();  // FormShow
}

// Selecting the node switches the page through currentItemChanged, but only if the node was not
// already current. Setting the page explicitly covers that case too.
void OptionsDialog::ShowStartupPage() {
  tree_->setCurrentItem(tree_->topLevelItem(0));
  pages_->setCurrentIndex(kStartupPage);
}

void OptionsDialog::SetItem(int item, bool ticked) {
  checkList_->item(item)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

bool OptionsDialog::ItemTicked(int item) const { return checkList_->item(item)->checkState() == Qt::Checked; }

// With no current item the index is -1 and the page stays as it is.
void OptionsDialog::TreeView1Click() {
  const int node = tree_->indexOfTopLevelItem(tree_->currentItem());
  if (node == 0) pages_->setCurrentIndex(kStartupPage);
  if (node == 1) pages_->setCurrentIndex(kFolderOptionsPage);
}

// The two boxes act as a pair of which exactly one is ticked: a click on
// either leaves it ticked and the other one clear.
void OptionsDialog::CheckBox1Click() {
  defaultFolder_->setChecked(true);
  customFolder_->setChecked(false);
  path_->setEnabled(false);
  browse_->setEnabled(false);
  // The typed folder is dropped, so going back to the custom box starts with an empty path.
  path_->clear();
}

void OptionsDialog::CheckBox2Click() {
  defaultFolder_->setChecked(false);
  customFolder_->setChecked(true);
  path_->setEnabled(true);
  browse_->setEnabled(true);
}

void OptionsDialog::BrowseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Select Folder"), path_->text());
  // Cancelling the folder dialog gives an empty string, which must not wipe the path already
  // entered.
  if (!folder.isEmpty()) path_->setText(folder);
}

// Changes ticks only. Nothing is stored until Button2Click runs, so Cancel still discards it.
void OptionsDialog::Button3Click() {
  for (int item = 0; item < checkList_->count(); ++item) SetItem(item, item == 0);
}

// Checks the folder before the first write, so a refused OK leaves both stores untouched and the
// dialog open.
void OptionsDialog::Button2Click() {
  if (customFolder_->isChecked() && !QFileInfo(path_->text()).isDir()) {
    QMessageBox::critical(this, tr("Error"), tr("Startup folder does not exists."));
    // The user may have pressed OK from the other page, where the path field could not be seen or
    // take the focus.
    ShowStartupPage();
    path_->setFocus();
    return;
  }

  QSettings options = OptionsSettings();
  options.beginGroup(kFolderOptionsGroup);
  for (int item = 0; item < int(std::size(kCheckItems)); ++item)
    if (const char* value = kCheckItems[item].value) options.setValue(value, ItemTicked(item) ? 1 : 0);
  options.endGroup();
  options.beginGroup(kStartupOptionsGroup);
  if (customFolder_->isChecked()) {
    options.setValue("Custom", 1);
    options.setValue("CustomFolder", path_->text());
  } else {
    // CustomFolder is left as stored; Load ignores it while Custom is not 1.
    options.setValue("Custom", 0);
  }
  options.endGroup();
  options.sync();

  QSettings program = ProgramSettings();
  const bool hideExt = ItemTicked(kHideExtensionsItem);
  program.setValue(kHideFileExtValue, hideExt ? 1 : 0);
  program.sync();

  // Compares with the state at opening, so ticking and unticking again gives no message. The
  // values are already synced by then.
  if (hideExt != hideExtAtOpen_)
    QMessageBox::information(this, tr("Information"), tr("You must restart the application for settings to take effect!"));
  accept();
}
