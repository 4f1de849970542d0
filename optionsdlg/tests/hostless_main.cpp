// A host program without an application object of its own, as a program
// of another toolkit would be: the library must bring one for the call and
// take it away again. A helper thread closes each dialog through the event
// queue, the one part of Qt that may be used from another thread.
#include <QApplication>
#include <QDialog>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "optionsdlg/optionsexports.h"
#include "platform/modulelibrary.h"

namespace {

std::atomic<bool> callDone{false};
std::string seenTitle;       // written on the GUI thread only
bool seenParentless = false;

// Closes the modal dialog once it shows; asks again until it does.
void CloseModalDialog() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &CloseModalDialog, Qt::QueuedConnection);
    return;
  }
  seenTitle = modal->windowTitle().toStdString();
  seenParentless = modal->parentWidget() == nullptr;
  modal->close();
}

void Closer() {
  while (!callDone) {
    if (QCoreApplication::instance()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let construction finish
      QMetaObject::invokeMethod(QCoreApplication::instance(), &CloseModalDialog, Qt::QueuedConnection);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ShowAndClose(const ModuleLibrary& library, const char* exportName, const char* title) {
  seenTitle.clear();
  seenParentless = false;
  callDone = false;
  std::thread closer(Closer);
  library.Function<InvokeDialogFn>(exportName)(0);
  callDone = true;
  closer.join();
  const bool ok = seenTitle == title && seenParentless && !QCoreApplication::instance();
  std::printf("%s: %s (dialog \"%s\", application object %s)\n", ok ? "PASS" : "FAIL", exportName,
              seenTitle.c_str(), QCoreApplication::instance() ? "left behind" : "gone");
  return ok;
}

}  // namespace

int main() {
  const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ModuleLibrary library(folder, kOptionsLibraryName);
  bool ok = !QCoreApplication::instance();
  // Twice: the second call must get a working application object again.
  ok = ShowAndClose(library, "Invoke_AboutDialog", "About") && ok;
  ok = ShowAndClose(library, "Invoke_TGAOptionsDialog", "TGA Save Options") && ok;
  return ok ? 0 : 1;
}
