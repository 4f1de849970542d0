// Checks that walk every control of a window: whether each control a user
// can work has a name for screen readers, and whether every caption gets
// the room it asks for and the window lies on the screen.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Every button, edit, combo box, check or radio box, list, tree, spin box
// and slider of window, shown or on a page not shown, that has no
// accessible name; empty when all have one.
QString UnnamedControls(QWidget* window);

// Every shown label, button and check or radio box of window smaller than
// its size hint (for a wrapping label: too low for its text at its width);
// empty when nothing is cut.
QString ClippedCaptions(QWidget* window);

// Whether window, frame included, lies on screen; empty when it does.
QString OffScreen(QWidget* window, const QRect& screen);
