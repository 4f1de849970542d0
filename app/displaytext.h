// Text taken from outside (file names, web addresses, messages that quote
// them) made safe to show: on a terminal a control character in a file
// name would move the cursor, recolour or retitle it; in a window it hides
// text. And no address shows its credentials.
#pragma once

#include <string>
#include <string_view>

// text with every control character written as an escape: \n, \t, \r,
// \a, \b, \v, \f, other C0 characters and DEL as \xNN, the C1 controls
// U+0080..U+009F as \u0080..\u009f, and each byte that is not part of
// valid UTF-8 as \xNN. Everything else is kept as it is.
std::string EscapeControls(std::string_view text);

// A name or message as the program shows it: web-address credentials
// masked (MaskUrlCredentials), then control characters escaped.
std::string ForDisplay(std::string_view text);
