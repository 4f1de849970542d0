// Starts the desktop's web browser on an address. The desktop's opener
// (xdg-open) starts even when it then finds no browser to run, so starting it
// is not enough: its exit status is watched too.
#pragma once

#include <QString>
#include <functional>

class QObject;

// False at once when no opener could be started. Otherwise true, and
// onFailure runs later, on the calling thread, if the opener ends reporting
// that it could not open the address. onFailure is dropped
// when context is destroyed first.
bool OpenWebAddress(const QString& url, QObject* context, std::function<void()> onFailure);
