// The main window: folder tree, file list with thumbnails, the worklist
// and its buttons, menus, status bar; it starts conversions through the
// setup window and keeps its sizes and the last folder in the user's
// settings.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/gui/runhost.h"
#include "app/gui/worklistbox.h"

class QAction;
class QFileSystemModel;
class QListView;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QTimer;
class QTreeView;
class QLabel;
class ThumbnailFileModel;
class TConvertForm;
struct AppContext;

// The file list's filter.
QStringList ImageNameFilters();

class TMain : public QMainWindow, public IRunHost {
  Q_OBJECT
 public:
  // settings: the user's settings store (the tests give their own).
  TMain(AppContext& app, QSettings& settings, QWidget* parent = nullptr);
  ~TMain() override;

  QTreeView* ShellTree1;
  QListView* ShellList1;
  QPushButton* RzRapidFireButton1;  // *.*
  QPushButton* RzRapidFireButton2;  // Add
  TWorkListBox* WorkList1;
  QPushButton* Button1;  // Convert
  QPushButton* Button2;  // Clear Selected
  QPushButton* Button3;  // Clear Worklist
  QLabel* StatusPanel0;
  QProgressBar* ProgressBar1;
  QAction* OptionsRememberFolder1;
  QSplitter* FolderSplitter;  // tree | list
  QSplitter* MainSplitter;    // folder group / worklist group
  ThumbnailFileModel* FileModel;
  QTimer* Timer1;

  // Answer the file to open or save; replaceable so tests need no dialog.
  std::function<QString()> pickOpenFile, pickSaveFile;
  // Opens a web address; false when it could not. The default also shows
  // the error box when the desktop's opener later finds no browser.
  std::function<bool(const QString&)> openUrl;
  // Defaults; the user's settings may name others (Links/HomePage,
  // Links/SupportPage).
  QString homePage = "https://www.tarnix.example/";
  QString supportPage = "https://www.tarnix.example/support/";

  QStringList Worklist() const override;
  // A run's line in the status bar, over the worklist count until the run
  // ends.
  void ShowStatus(const QString& text) override;
  QString SelectedFolder() const;
  void SetFolder(const QString& folder);
  TConvertForm* ConvertForm() const;

  void AddSelected();  // Add and double-click
  void AddAll();       // *.*
  // Files and folders dropped on the worklist: a folder gives its images,
  // with withSubfolders those of its subfolders too.
  void AddDropped(const QStringList& paths, bool withSubfolders);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void FileOpenWorklist1Click();
  void FileSaveWorklist1Click();
  // "Could not open your Web Browser, please visit " and the address.
  QString BrowserFailureText(const QString& url) const;
  void HelpSupport1Click();
  void HelpTarnixSoftwareOnline1Click();
  void HelpAbout1Click();
  // The end of a run: with "Delete original files" the worklist is
  // emptied (by Timer1), also after Cancel.
  void RunEnded() override;
  void UpdateStatus();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddFiles(const QStringList& paths, bool single);
  void ShowListFolder(const QString& folder);
  // The model keeps the folders on the way to an earlier folder; the list
  // shows files only.
  void HideFolderRows();
  // Page Down/Up in the file list: a screenful of items on.
  void MoveListPage(int direction, Qt::KeyboardModifiers modifiers);
  void SaveState();
  void RestoreState();
  // The window's place, size and maximised state as the user left them;
  // put back on a screen when the screens have changed since.
  void SaveGeometry();
  void RestoreSplitters();
  void RestoreGeometry();

  AppContext& app_;
  QSettings& settings_;
  QFileSystemModel* dirModel_;
  QPointer<TConvertForm> convertForm_;
  bool restored_ = false;
  // The folder SetFolder chose, until the tree has loaded the way to it.
  QString revealing_;
};
