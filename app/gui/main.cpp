// The desktop program: the main window over the converter and the engine.
#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>

#include "app/gui/appcontext.h"
#include "app/gui/mainwindow.h"
#include "app/imageengine.h"
#include "app/settingspath.h"
#include "core/pxdefs.h"
#include "platform/helpviewer.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Pictomorph");
  QApplication::setOrganizationName("Tarnix");
  QApplication::setWindowIcon(QIcon(":/pictomorph.png"));

  // Images without a resolution of their own get the screen's.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    SetDefaultResolution(static_cast<int>(screen->logicalDotsPerInch() + 0.5));

  std::unique_ptr<IImageEngine> engine = MakeImageEngine();  // also installs the LZW coders
  AppContext app;
  app.engine = engine.get();
  app.programFolder = ProgramFolder();
  app.settingsFile = SettingsFilePath();
  app.helpFolder = HelpFolder(QString::fromStdString(app.programFolder.string()));

  // The per-user store of the window's sizes and last folder.
  QSettings settings("Tarnix", "Pictomorph");
  TMain window(app, settings);
  window.show();
  return application.exec();
}
