// Saves pictures of the program's windows for a person to look at:
//   gui_shots OUTDIR IMAGEFOLDER
// (run under a real or virtual X display for the desktop's own look).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <functional>

#include "app/gui/appcontext.h"
#include "app/gui/convertform.h"
#include "app/gui/mainwindow.h"
#include "app/gui/progressform.h"
#include "app/gui/thumbnails.h"
#include "app/imageengine.h"
#include "app/settingspath.h"
#include "guitestutil.h"
#include "platform/helpviewer.h"
#include "platform/optionslibrary.h"

namespace {

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Save(QWidget* w, const QString& file) {
  // The picture holds the client area only: the caption and size are listed.
  w->grab().save(file);
  printf("%s  \"%s\"  %dx%d\n", qPrintable(file), qPrintable(w->windowTitle()), w->width(), w->height());
}

// Grabs the modal window that show opens, once it has painted, and closes it.
void SaveModal(const std::function<void()>& show, const QString& file) {
  QTimer::singleShot(800, [file] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      Save(dialog, file);
      dialog->close();
    }
  });
  show();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) return 2;
  const QString out = argv[1], images = argv[2];
  QDir().mkpath(out);
  std::unique_ptr<IImageEngine> real = MakeImageEngine();
  SlowEngine engine(*real);
  engine.loadDelay = std::chrono::milliseconds(1500);
  AppContext app;
  app.engine = &engine;
  app.programFolder = ProgramFolder();
  app.settingsFile = out.toStdString() + "/settings.ini";
  app.helpFolder = HelpFolder(QString::fromStdString(app.programFolder.string()));
  QSettings settings(out + "/user.ini", QSettings::IniFormat);

  TMain main(app, settings);
  main.show();
  main.SetFolder(images);
  Wait(3000);
  Save(&main, out + "/main.png");
  main.AddAll();
  Wait(200);
  Save(&main, out + "/main-worklist.png");

  SaveModal([&] { main.HelpAbout1Click(); }, out + "/about.png");
  // The program offers no command for the general options; call its export.
  SaveModal(
      [&] {
        ShowOptionsLibraryDialog(app.programFolder, "Invoke_OptionsDialog", static_cast<uintptr_t>(main.winId()));
      },
      out + "/options-general.png");

  main.Button1Click();
  TConvertForm* form = main.ConvertForm();
  form->AddHistoryFolder(out);
  form->ConvertFormat1->setCurrentIndex(14);
  form->ConvertFormat1Change();
  Wait(300);
  Save(form, out + "/convert.png");

  // Each options dialog, grabbed while it is modal, then closed.
  for (int format : {0, 1, 4, 9, 12, 14, 15, 20, 21}) {
    form->ConvertFormat1->setCurrentIndex(format);
    form->ConvertFormat1Change();
    SaveModal([&] { form->Button1Click(); }, out + QString("/options-%1.png").arg(format, 2, 10, QChar('0')));
  }

  form->ConvertFormat1->setCurrentIndex(12);
  form->ConvertFormat1Change();
  QTimer::singleShot(2200, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Processing files..." && w->isVisible()) {
        Save(w, out + "/progress.png");
        for (auto* b : w->findChildren<QPushButton*>()) b->click();
      }
  });
  BoxAnswerer endOfRun;  // the failure list, for files the engine cannot read
  form->Button5Click();
  Wait(500);
  for (const QString& text : endOfRun.texts) printf("message: %s\n", qPrintable(text));
  return 0;
}
