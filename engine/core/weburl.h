// Web addresses in text meant for people.
#pragma once

#include <string>

// text with the user information (the "user:password@" part) of every web
// address in it replaced by "***", so that no message shows a credential:
// "Cannot load http://joe:pw@host/x.png" gives
// "Cannot load http://***@host/x.png". Any scheme counts ("ftp://",
// "socks5://"); the user information ends at the last "@" before the
// address's path, query, fragment or the next blank.
std::string MaskUrlCredentials(std::string text);
