// The program's help window: the HTML pages of help/ beside the program,
// shown in a small browser window opened at the page asked for.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help pages' folder for a program folder.
QString HelpFolder(const QString& programFolder);

inline constexpr const char* kHelpContentsPage = "index.htm";

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HelpWindow(const QString& helpFolder, QWidget* owner = nullptr);

  // Shows page (a file name in the help folder, optionally with a
  // "#anchor"); an empty page shows the contents page.
  void ShowPage(const QString& page);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QString folder_;
  QTextBrowser* browser_;
};

// Opens page in a help window and brings it to the front. With an owner the
// window belongs to it: it stays usable while the owner is modal and is
// closed together with it (the options library relies on that, since its
// code is unloaded when its dialog has closed). Without an owner one shared
// window is reused. Answers the window.
HelpWindow* ShowHelp(const QString& helpFolder, const QString& page, QWidget* owner = nullptr);

// Closes every help window without an owner.
void CloseAllHelpWindows();
