/*
 * Finds or creates a browser window, loads a local HTML page into it and brings it to the front.
 * ShowHelp picks the window, a direct child of the owner or the one kept in SharedWindow, and
 * hands the page to ShowPage, which sets the browser's source or shows a message in place of a
 * missing file. Windows delete themselves after closing, so the shared one is held by a QPointer,
 * which then turns null and makes the next call build a new window.
 */
#include "platform/helpviewer.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<HelpWindow>& SharedWindow() {
  static QPointer<HelpWindow> window;
  return window;
}

}  // namespace

QString HelpFolder(const QString& programFolder) { return QDir(programFolder).filePath("help"); }

HelpWindow::HelpWindow(const QString& helpFolder, QWidget* owner)
    : QWidget(owner, Qt::Window), folder_(helpFolder), browser_(new QTextBrowser(this)) {
  setObjectName("HelpWindow");
  setAttribute(Qt::WA_DeleteOnClose);
  browser_->setObjectName("HelpBrowser");
  browser_->setSearchPaths({folder_});
  // Pages of other sites open in the user's web browser, not here.
  browser_->setOpenExternalLinks(true);

  auto* back = new QPushButton(tr("Back"), this);
  auto* forward = new QPushButton(tr("Forward"), this);
  auto* contents = new QPushButton(tr("Contents"), this);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents, &QPushButton::clicked, this, [this] { ShowPage(QString()); });
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
  // Links, Back and Forward change the source as well as ShowPage does, so the title is set here
  // for all of them.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? tr("Pictomorph Help") : tr("Pictomorph Help - %1").arg(title));
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addWidget(contents);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  resize(640, 520);
}

void HelpWindow::ShowPage(const QString& page) {
  QString file = page.isEmpty() ? QString(kHelpContentsPage) : page;
  QString anchor;
  // The anchor is cut off before the file test, as it is no part of the file name: "a.htm#top"
  // looks for a.htm and gives "top" back to the URL as its fragment.
  if (int hash = file.indexOf('#'); hash >= 0) {
    anchor = file.mid(hash + 1);
    file.truncate(hash);
  }
  const QString path = QDir(folder_).filePath(file);
  // setHtml does not change the source, so the title must be reset by hand here. Both names are
  // escaped because they are placed into HTML.
  if (!QFileInfo(path).isFile()) {
    browser_->setHtml(tr("<h2>Help page missing</h2><p>The help page <b>%1</b> was not found in %2. "
                         "Reinstalling Pictomorph restores it.</p>")
                          .arg(file.toHtmlEscaped(), folder_.toHtmlEscaped()));
    setWindowTitle(tr("Pictomorph Help"));
    return;
  }
  QUrl url = QUrl::fromLocalFile(path);
  if (!anchor.isEmpty()) url.setFragment(anchor);
  browser_->setSource(url);
}

HelpWindow* ShowHelp(const QString& helpFolder, const QString& page, QWidget* owner) {
  HelpWindow* window = nullptr;
  if (owner) {
    // Only direct children count, so a help window of a nested dialog is not taken. A window found
    // here keeps the folder it was created with.
    window = owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window) window = new HelpWindow(helpFolder, owner);
  } else {
    QPointer<HelpWindow>& shared = SharedWindow();
    if (!shared) shared = new HelpWindow(helpFolder);
    window = shared;
  }
  window->ShowPage(page);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void CloseAllHelpWindows() {
  if (QPointer<HelpWindow>& shared = SharedWindow()) shared->close();
}
