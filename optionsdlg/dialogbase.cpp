#include "optionsdlg/dialogbase.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "app/inifile.h"
#include "app/settingspath.h"
#include "platform/helpviewer.h"

QString LibraryProgramFolder() {
  // From the executable of this process, not from the library's own file,
  // so that program and library agree on one settings.ini.
  QString folder = QString::fromStdString(::ProgramFolder().string());
  if (!folder.endsWith('/')) folder += '/';
  return folder;
}

FormatOptionsDialog::FormatOptionsDialog(QWidget* parent, const QString& caption, QSize clientSize,
                                         QString helpTopic)
    : QDialog(parent),
      programFolder_(LibraryProgramFolder()),
      helpTopic_(std::move(helpTopic)),
      clientSize_(clientSize),
      body_(new QVBoxLayout) {
  setWindowTitle(caption);
}

void FormatOptionsDialog::FinishLayout() {
  auto* help = new QPushButton(tr("Help"));
  auto* ok = new QPushButton(tr("OK"));
  auto* cancel = new QPushButton(tr("Cancel"));
  help->setObjectName("Button3");
  ok->setObjectName("Button2");
  cancel->setObjectName("Button1");
  auto* row = new QDialogButtonBox;
  row->addButton(help, QDialogButtonBox::HelpRole);
  row->addButton(ok, QDialogButtonBox::AcceptRole);
  row->addButton(cancel, QDialogButtonBox::RejectRole);
  connect(ok, &QPushButton::clicked, this, &FormatOptionsDialog::Button2Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // Button1Click: writes nothing
  connect(help, &QPushButton::clicked, this, &FormatOptionsDialog::Button3Click);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body_);
  layout->addStretch();
  layout->addWidget(row);
  // Only once the button is inside the dialog does the dialog take it as
  // its default button.
  ok->setDefault(true);
  FixDialogSize(this, clientSize_);
}

void FormatOptionsDialog::Button2Click() {
  // An error here is shown and the dialog stays open for another try.
  try {
    IniFile ini(SettingsFilePath());
    Store(ini);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, tr("Error"), QString::fromLocal8Bit(e.what()));
    return;
  }
  accept();
}

void FormatOptionsDialog::Button3Click() { ShowHelp(HelpFolder(programFolder_), helpTopic_, this); }

void FixDialogSize(QDialog* dialog, QSize clientSize) {
  dialog->setSizeGripEnabled(false);
  dialog->setFixedSize(clientSize.expandedTo(dialog->minimumSizeHint()));
}

QGroupBox* RadioGroup(const QString& title, std::initializer_list<QRadioButton*> buttons) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->setSpacing(2);  // rows of radios read as one list
  for (QRadioButton* b : buttons) layout->addWidget(b);
  return box;
}

QRadioButton* Radio(const QString& text, const QString& objectName) {
  auto* button = new QRadioButton(text);
  button->setObjectName(objectName);
  return button;
}
