// What the eight format dialogs have in common: the fixed dialog frame at its
// designed client size, the Help/OK/Cancel row, the program folder and
// settings.ini, and the help topic.
#pragma once

#include <QDialog>
#include <QString>

class IniFile;
class QPushButton;
class QVBoxLayout;

// The folder of the program that loaded the library, where settings.ini and
// the help pages live.
QString LibraryProgramFolder();

class FormatOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  // caption and clientSize as designed; helpTopic is the page of the help
  // folder that Help opens.
  FormatOptionsDialog(QWidget* parent, const QString& caption, QSize clientSize, QString helpTopic);

  const QString& ProgramFolder() const { return programFolder_; }

 protected:
  // The area above the button row, for the dialog's own controls.
  QVBoxLayout* Body() const { return body_; }
  // Called once the controls exist: adds the button row and fixes the size.
  void FinishLayout();
  // Writes the controls' values; called by OK.
  virtual void Store(IniFile& ini) = 0;

 private:
  void Button2Click();  // OK
  void Button3Click();  // Help

  QString programFolder_;
  QString helpTopic_;
  QSize clientSize_;
  QVBoxLayout* body_;
};

// Fixes a dialog at its designed client size, grown where the desktop's font
// needs more room so that nothing is ever clipped.
void FixDialogSize(QDialog* dialog, QSize clientSize);

// A group box titled as designed whose radio buttons exclude one another;
// the first button named checked is selected.
class QGroupBox;
class QRadioButton;
QGroupBox* RadioGroup(const QString& title, std::initializer_list<QRadioButton*> buttons);
QRadioButton* Radio(const QString& text, const QString& objectName);
