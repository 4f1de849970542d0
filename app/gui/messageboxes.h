// The program's message boxes: modal over the window they belong to, and
// stacked above every window they block (the setup window stays on top).
#pragma once

#include <QMessageBox>
#include <QString>

QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

inline void ShowError(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Critical, "Pictomorph", text);
}
inline void ShowInformation(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Information, "Pictomorph", text);
}
// A Yes/No confirmation; No is the default.
inline bool AskYesNo(QWidget* parent, const QString& text) {
  return ShowBox(parent, QMessageBox::Question, "Confirm", text, QMessageBox::Yes | QMessageBox::No,
                 QMessageBox::No) == QMessageBox::Yes;
}
