#include "platform/weblauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

bool OpenWebAddress(const QString& url, QObject* context, std::function<void()> onFailure) {
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl(url));
  // No parent: a browser started in the opener's foreground must outlive
  // the program, which would end a child process with itself.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({url});
  // The browser may keep the opener running for as long as it runs.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, context,
                   [process, onFailure](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if ((status != QProcess::NormalExit || code != 0) && onFailure) onFailure();
                   });
  process->start();
  if (!process->waitForStarted(5000)) {
    delete process;
    return false;
  }
  return true;
}
