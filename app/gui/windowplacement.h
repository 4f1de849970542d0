// Where a window whose frame was remembered goes when the screens have
// changed since: back where it was when enough of it shows on some screen,
// otherwise onto the first screen, centred and no larger than it.
#pragma once

#include <QList>
#include <QRect>

// How much of a remembered frame must show on one screen for it to stay
// where it is: enough to grab its title bar.
inline constexpr int kMinVisibleFrame = 48;

// frame: the remembered frame; screens: each screen's available area, the
// primary first. Answers the frame to use (frame itself when it can stay).
QRect PlaceOnScreens(const QRect& frame, const QList<QRect>& screens);
