/*
 * Drives modal dialogs from inside their own event loops, and reads and writes the settings file
 * beside the test program. CallExport first arms WhenModalShown and then calls the library,
 * because a modal call does not return until its dialog has closed; the timer fires within that
 * call and hands the dialog to the test's function. A wait that runs out sets the shared timedOut
 * flag, which stays set until ResetTimedOut. The remaining helpers find buttons, check the layout
 * and save pictures.
 */
#include "dialogdriver.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "optionsdlg/optionsexports.h"
#include "platform/modulelibrary.h"

namespace fs = std::filesystem;

namespace {
bool timedOut = false;
constexpr int kPatienceMs = 10000;
}  // namespace

// Resolves the running executable through Linux's /proc, so the result does not depend on the
// current directory.
fs::path TestProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path SettingsIniPath() { return TestProgramFolder() / "settings.ini"; }

void WriteSettingsText(const std::string& text) {
  if (text.empty()) {
    // Removing a file that is not there is no error for fs::remove, so this may be called
    // repeatedly.
    fs::remove(SettingsIniPath());
    return;
  }
  std::ofstream(SettingsIniPath(), std::ios::binary) << text;
}

std::string ReadSettingsText() {
  std::ifstream in(SettingsIniPath(), std::ios::binary);
  std::ostringstream text;
  // When the file cannot be opened this copies nothing and text stays empty.
  text << in.rdbuf();
  return text.str();
}

IniDocument ReadSettings() { return IniDocument(ReadSettingsText()); }

ParentWindow::ParentWindow() {
  setWindowTitle("Pictomorph");
  resize(692, 511);
  show();
}

void WhenModalShown(std::function<void(QWidget*)> action, QWidget* except) {
  auto* timer = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, clock, action, except] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != except && modal->isVisible()) {
      // Stopped before action runs, because action may start another event loop in which the timer
      // would fire again. deleteLater is used since this code runs inside the timer's own signal.
      timer->stop();
      timer->deleteLater();
      delete clock;
      action(modal);
    } else if (clock->elapsed() > kPatienceMs) {
      timer->stop();
      timer->deleteLater();
      delete clock;
      timedOut = true;
      while (QWidget* stuck = QApplication::activeModalWidget()) {
        stuck->close();
        // A widget that refuses to close stays the active one; without this check the loop would
        // never end.
        if (QApplication::activeModalWidget() == stuck) break;
      }
    }
  });
  timer->start();
}

bool TimedOut() { return timedOut; }
void ResetTimedOut() { timedOut = false; }

bool CallExport(const char* exportName, ParentWindow& parent, const std::function<void(QDialog*)>& drive,
                int mode) {
  // The wait ends once the dialog is found, so drive itself must close the dialog, for instance
  // with PressOk or PressCancel.
  bool ran = false;
  WhenModalShown([&](QWidget* modal) {
    ran = true;
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog) drive(dialog);
    else modal->close();
  });
  ModuleLibrary library(TestProgramFolder(), kOptionsLibraryName);
  if (mode >= 0)
    library.Function<InvokeBmpDialogFn>(exportName)(parent.Handle(), mode);
  else
    library.Function<InvokeDialogFn>(exportName)(parent.Handle());
  return ran;
}

QAbstractButton* ButtonByText(QWidget* dialog, const QString& text) {
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

void PressOk(QDialog* dialog) { Child<QAbstractButton>(dialog, "Button2")->click(); }
void PressCancel(QDialog* dialog) { Child<QAbstractButton>(dialog, "Button1")->click(); }

QString LayoutProblems(QWidget* dialog) {
  QStringList problems;
  const QRect inside = dialog->rect();
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    // Controls on hidden pages and separate windows, such as menus, are not part of the visible
    // layout.
    if (!w->isVisibleTo(dialog) || w->isWindow()) continue;
    // Parts of compound controls are laid out by their control.
    bool part = false;
    for (QWidget* up = w->parentWidget(); up && up != dialog; up = up->parentWidget())
      if (qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QAbstractItemView*>(up)) part = true;
    if (part) continue;
    const QRect area(w->mapTo(dialog, QPoint(0, 0)), w->size());
    const QString name = QString("%1 '%2'").arg(w->metaObject()->className(),
                                                w->objectName().isEmpty() ? w->property("text").toString()
                                                                          : w->objectName());
    // In a dialog 307 wide, a control at x 300 that is 20 wide reaches pixel 319 and is reported,
    // as the last column inside is 306.
    if (!inside.contains(area)) problems << name + " lies outside the dialog";
    const QSize need = w->minimumSizeHint();
    // Widgets without a minimum size hint return an invalid size and are not measured.
    if (need.isValid() && (w->width() < need.width() || w->height() < need.height()))
      problems << QString("%1 is %2x%3 but needs %4x%5")
                      .arg(name)
                      .arg(w->width())
                      .arg(w->height())
                      .arg(need.width())
                      .arg(need.height());
  }
  return problems.join("; ");
}

void SaveShot(QWidget* dialog, const QString& name) {
  const QByteArray folder = qgetenv("PXM_DIALOG_SHOTS");
  if (folder.isEmpty()) return;
  dialog->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}
