/*
 * Builds a message box, stacks it above the windows it blocks, waits for the answer and returns
 * the standard button that was clicked.
 */
#include "app/gui/messageboxes.h"

#include "platform/windowstacking.h"

QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  // Must come before exec(), which returns only once the box has closed.
  StackAboveBlockedWindows(&box);
  box.exec();  // modal over the whole program, as it is stacked
  return box.standardButton(box.clickedButton());
}
