// Where a new dialog or message box goes in the window manager's stack.
// The setup window stays on top of ordinary windows; a modal window parented
// to an ordinary one would open beneath it, hidden, while it blocks the whole
// program. A modal window therefore takes the stay-on-top hint whenever one
// of the windows it blocks has it.
#pragma once

class QWidget;

// Call before the dialog is shown.
void StackAboveBlockedWindows(QWidget* dialog);
