// Helpers that call the options library's exports like the program does and
// drive the modal dialogs they show.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "app/inifile.h"

// The folder of this (staged) test program: where the library and
// settings.ini live.
std::filesystem::path TestProgramFolder();
std::filesystem::path SettingsIniPath();

// Replaces settings.ini with text; empty text removes the file.
void WriteSettingsText(const std::string& text);
std::string ReadSettingsText();  // "" when there is no file
IniDocument ReadSettings();

// A shown top-level window standing in for the program's main window.
class ParentWindow : public QWidget {
 public:
  ParentWindow();
  uintptr_t Handle() { return static_cast<uintptr_t>(winId()); }
};

// Runs action on the first shown modal widget other than except, from the
// event loop of whatever modal dialog is running. If none shows within a
// few seconds every modal widget is closed so the test cannot hang, and
// TimedOut() answers true.
void WhenModalShown(std::function<void(QWidget*)> action, QWidget* except = nullptr);
bool TimedOut();
void ResetTimedOut();

// Loads the library from the test program's folder, calls exportName with
// parent's window id (and mode for the BMP/DIB export, when mode >= 0), and
// runs drive on the dialog once it shows. Answers whether drive ran.
bool CallExport(const char* exportName, ParentWindow& parent, const std::function<void(QDialog*)>& drive,
                int mode = -1);

// The button of the given text among dialog's children (first match), or
// the child of the given object name.
QAbstractButton* ButtonByText(QWidget* dialog, const QString& text);
template <class T>
T* Child(QWidget* dialog, const char* objectName) {
  return dialog->findChild<T*>(QString::fromLatin1(objectName));
}
void PressOk(QDialog* dialog);      // Button2
void PressCancel(QDialog* dialog);  // Button1

// Describes every visible control that lies outside the dialog or is
// smaller than it needs to be; empty when the layout holds everything.
QString LayoutProblems(QWidget* dialog);
// Saves a picture of dialog as name.png in $PXM_DIALOG_SHOTS, when set.
void SaveShot(QWidget* dialog, const QString& name);
