// The library's exported functions. Each creates its dialog over the
// caller's window, shows it modally and destroys it again before returning:
// the program unloads the library after every call, so no object, posted
// event or window of the library may outlive the call.
#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <exception>
#include <memory>

#include "optionsdlg/aboutform.h"
#include "optionsdlg/formatdialogs.h"
#include "optionsdlg/optionsexports.h"
#include "optionsdlg/optionsform.h"
#include "platform/windowstacking.h"

namespace {

// The program's own application object serves the library's dialogs. A host
// without one gets one for the length of the call.
class CallApplication {
 public:
  CallApplication() {
    if (!QCoreApplication::instance()) own_ = std::make_unique<QApplication>(argc_, argv_);
  }
  bool CanShowWidgets() const { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

 private:
  int argc_ = 1;
  char name_[5] = "main";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> own_;
};

// The caller's window: a window of this process is the dialog's parent; a
// window of another toolkit only becomes the dialog's transient parent.
QWidget* CallerWidget(uintptr_t window) { return window ? QWidget::find(static_cast<WId>(window)) : nullptr; }

void CentreOnScreen(QDialog& dialog, QWidget* parent) {
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = dialog.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  dialog.move(frame.topLeft());
}

template <class Dialog, class BeforeShow>
void ShowModal(uintptr_t window, BeforeShow beforeShow) {
  CallApplication application;
  if (!application.CanShowWidgets()) return;
  QWidget* parent = CallerWidget(window);
  std::unique_ptr<QWindow> foreign;
  try {
    auto dialog = std::make_unique<Dialog>(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!parent && window) {
      foreign.reset(QWindow::fromWinId(static_cast<WId>(window)));
      if (foreign) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(foreign.get());
      }
    }
    // Above the caller and above every window of the program it blocks.
    StackAboveBlockedWindows(dialog.get());
    beforeShow(*dialog);
    CentreOnScreen(*dialog, parent);
    dialog->exec();
  } catch (const std::exception&) {
    // Nothing may cross the C boundary; the dialog is gone either way.
  } catch (...) {
  }
  // Deferred deletions of the library's objects must run before the code
  // that implements them is unloaded.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <class Dialog>
void ShowModal(uintptr_t window) {
  ShowModal<Dialog>(window, [](Dialog&) {});
}

}  // namespace

extern "C" {

void Invoke_GIFOptionsDialog(uintptr_t window) { ShowModal<GifOptionsDialog>(window); }
void Invoke_JPG2000OptionsDialog(uintptr_t window) { ShowModal<Jpeg2000OptionsDialog>(window); }
void Invoke_JPGOptionsDialog(uintptr_t window) { ShowModal<JpegOptionsDialog>(window); }
void Invoke_PCXOptionsDialog(uintptr_t window) { ShowModal<PcxOptionsDialog>(window); }
void Invoke_PNGOptionsDialog(uintptr_t window) { ShowModal<PngOptionsDialog>(window); }
void Invoke_TiffOptionsDialog(uintptr_t window) { ShowModal<TiffOptionsDialog>(window); }
void Invoke_TGAOptionsDialog(uintptr_t window) { ShowModal<TgaOptionsDialog>(window); }
void Invoke_OptionsDialog(uintptr_t window) { ShowModal<OptionsDialog>(window); }
void Invoke_AboutDialog(uintptr_t window) { ShowModal<AboutDialog>(window); }

void Invoke_BMPOptionsDialog(uintptr_t window, int32_t mode) {
  // The mode is set after creation and read when the dialog shows.
  ShowModal<BmpOptionsDialog>(window, [mode](BmpOptionsDialog&) { BmpDialogMode = static_cast<uint8_t>(mode & 0xFF); });
}

}  // extern "C"
