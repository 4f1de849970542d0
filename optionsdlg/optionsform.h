// The general options: a start-up folder and the file browser's display
// settings, kept in the user's settings (the QSettings of the maker's
// "Ostrel Labs/Brevant" keys, and the program's own HideFileExt value).
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

// Where the dialog keeps its values; the group names are the key names.
inline constexpr const char* kOptionsOrganization = "Ostrel Labs";
inline constexpr const char* kOptionsApplication = "Brevant";
inline constexpr const char* kFolderOptionsGroup = "Folder Options";
inline constexpr const char* kStartupOptionsGroup = "Statup Options";
// The file manager's "hide extensions" switch has no counterpart here, so
// the program keeps it among its own settings, under the same name.
inline constexpr const char* kProgramOrganization = "Tarnix";
inline constexpr const char* kProgramApplication = "Pictomorph";
inline constexpr const char* kHideFileExtValue = "HideFileExt";

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OptionsDialog(QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Page { kGeneralPage, kStartupPage, kFolderOptionsPage };
  static constexpr int kHideExtensionsItem = 5;

  void Load();
  void SetItem(int item, bool ticked);
  bool ItemTicked(int item) const;
  void ShowStartupPage();  // and select its node
  void TreeView1Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void Button3Click();
  void Button2Click();
  void BrowseFolder();

  QTreeWidget* tree_;
  QStackedWidget* pages_;
  QCheckBox* defaultFolder_;
  QCheckBox* customFolder_;
  QLineEdit* path_;
  QToolButton* browse_;
  QListWidget* checkList_;
  bool hideExtAtOpen_ = true;
};
