/*
 * Gives the dialog the stay-on-top hint at the first other visible top-level window that has it;
 * otherwise its flags stay unchanged.
 */
#include "platform/windowstacking.h"

#include <QApplication>
#include <QWidget>

void StackAboveBlockedWindows(QWidget* dialog) {
  if (!dialog) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == dialog || !window->isVisible()) continue;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
      dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
      return;
    }
  }
}
