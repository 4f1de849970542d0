/*
 * Inspects a live window and returns its findings as text, so that an empty string means nothing
 * was found. Two of the checks walk the window's descendants, pass over nested windows and the
 * inner pieces of compound controls, and join one description per offending widget with
 * semicolons. The third compares the window's frame with a screen rectangle. Sizes are read as
 * they stand, so the caller must have the window shown and laid out first.
 */
#include "windowchecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

namespace {

// Parts of a compound control (the edit of a combo or spin box, the
// scroll bars and headers of a list) are named by their control.
bool IsPart(const QWidget* w, const QWidget* window) {
  // The walk starts at the parent and stops before window, so neither w itself nor window can make
  // w a part.
  for (const QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QAbstractItemView*>(up) ||
        qobject_cast<const QComboBox*>(up) || qobject_cast<const QTabBar*>(up) || qobject_cast<const QMenuBar*>(up))
      return true;
  return false;
}

bool IsControl(const QWidget* w) {
  // Must come first: QScrollBar derives from QAbstractSlider and would pass the test below.
  if (qobject_cast<const QScrollBar*>(w)) return false;  // scrolls its view; not a control of its own
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// Gives the class and object name, or the quoted text when there is no object name, such as
// QPushButton 'OK'.
QString Describe(const QWidget* w) {
  QString text = w->property("text").toString();
  return QString("%1 %2").arg(w->metaObject()->className(), w->objectName().isEmpty() ? "'" + text + "'"
                                                                                       : w->objectName());
}

}  // namespace

QString UnnamedControls(QWidget* window) {
  QStringList unnamed;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow() || !IsControl(w) || IsPart(w, window)) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    // Without an accessible interface a screen reader has nothing to read, so the control counts
    // as unnamed.
    if (!face) {
      unnamed << Describe(w);
      continue;
    }
    // A label tied to the control names it; a combo box's own "name" on
    // this desktop is only its current entry.
    const bool labelled = !face->relations(QAccessible::Label).isEmpty() || !w->accessibleName().isEmpty();
    const bool ownName = !qobject_cast<const QComboBox*>(w) && !face->text(QAccessible::Name).trimmed().isEmpty();
    if (!labelled && !ownName) unnamed << Describe(w);
  }
  return unnamed.join("; ");
}

QString ClippedCaptions(QWidget* window) {
  QStringList clipped;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Widgets on pages not shown are passed over here, unlike in UnnamedControls.
    if (!w->isVisibleTo(window) || w->isWindow() || IsPart(w, window)) continue;
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label && !qobject_cast<const QAbstractButton*>(w)) continue;
    if (label && label->text().isEmpty()) continue;  // a picture or a line filled later
    const QSize hint = w->sizeHint();
    bool cut = false;
    // A wrapping label can trade width for height, so only its height at the present width counts:
    // one that needs 48 at its width but is 32 high is cut.
    if (label && label->wordWrap())
      cut = label->heightForWidth(w->width()) > w->height();
    else
      cut = w->width() < hint.width() || w->height() < hint.height();
    // The figures asked for are the size hint, also for a wrapping label, where heightForWidth
    // made the decision.
    if (cut)
      clipped << QString("%1 is %2x%3 but asks for %4x%5")
                     .arg(Describe(w))
                     .arg(w->width())
                     .arg(w->height())
                     .arg(hint.width())
                     .arg(hint.height());
  }
  return clipped.join("; ");
}

QString OffScreen(QWidget* window, const QRect& screen) {
  const QRect frame = window->frameGeometry();
  // Touching the edges is allowed. On a 1024x768 screen at 0,0, a frame at x 900 that is 200 wide
  // ends at 1099, past 1023, and is reported.
  if (screen.contains(frame)) return {};
  return QString("%1 '%2' at %3,%4 %5x%6 is not within %7x%8")
      .arg(window->metaObject()->className(), window->windowTitle())
      .arg(frame.x())
      .arg(frame.y())
      .arg(frame.width())
      .arg(frame.height())
      .arg(screen.width())
      .arg(screen.height());
}
