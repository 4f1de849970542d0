// The conversion setup window: output format, colour mode, the format's
// options (dialogs of the options library), destination folder history,
// name prefix, overwrite and delete choices; OK validates, stores the
// choices in settings.ini and runs the batch in the progress window.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/gui/runhost.h"
#include "app/outformats.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class IniFile;
struct AppContext;

inline constexpr int kHistorySize = 10;
inline constexpr const char* kForbiddenPrefixChars = "*:/\\\"<>?|";
// The characters of kForbiddenPrefixChars that prefix holds, in that order.
QString ForbiddenCharsIn(const QString& prefix);

class TConvertForm : public QDialog {
  Q_OBJECT
 public:
  // host gives the worklist when the run starts and hears how it goes;
  // it must outlive the window.
  TConvertForm(AppContext& app, IRunHost& host, QWidget* parent = nullptr);

  QComboBox* ConvertFormat1;
  QPushButton* Button1;  // Options...
  QComboBox* ConvertColor1;
  QCheckBox* CheckBox7;  // auto-orient
  QComboBox* OutPutFolder1;
  QPushButton* Button3;  // Browse...
  QLineEdit* Prefix1;
  QLabel* PrefixProblem;  // names what a prefix may not hold
  QCheckBox* CheckBox5;  // overwrite
  QCheckBox* CheckBox6;  // delete originals
  QPushButton* Button6;  // Help
  QPushButton* Button5;  // OK
  QPushButton* Button4;  // Cancel

  // Answers the folder the user picked, or an empty string. Replaceable
  // so that tests need no file dialog.
  std::function<QString()> pickFolder;

  void ConvertFormat1Change();
  void Button1Click();
  void Button3Click();
  // Puts a picked folder into the history as Browse... does.
  void AddHistoryFolder(const QString& folder);
  void Button5Click();
  // Names the characters of the prefix no file name can hold and disables
  // OK while there are any.
  void CheckPrefix();
  void LoadSettings();
  void SaveSettings();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FillColorList(TColorList list);
  bool Confirm(const QString& text);

  AppContext& app_;
  IRunHost& host_;
};
