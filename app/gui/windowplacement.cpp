#include "app/gui/windowplacement.h"

#include <algorithm>

QRect PlaceOnScreens(const QRect& frame, const QList<QRect>& screens) {
  if (screens.isEmpty() || frame.isEmpty()) return frame;
  for (const QRect& screen : screens) {
    const QRect shown = screen.intersected(frame);
    // The top edge must be on that screen too: a window hanging from above
    // the screen has its title bar out of reach.
    if (shown.width() >= kMinVisibleFrame && shown.height() >= kMinVisibleFrame && frame.top() >= screen.top())
      return frame;
  }
  const QRect target = screens.first();
  QRect placed(QPoint(0, 0), frame.size().boundedTo(target.size()));
  placed.moveCenter(target.center());
  return placed;
}
