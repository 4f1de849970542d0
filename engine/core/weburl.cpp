/*
 * Masks credentials by finding "://" after a scheme character, then the end of the authority, then
 * the last "@" between them.
 */
#include "core/weburl.h"

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where an address's authority (user information, host and port) ends.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string MaskUrlCredentials(std::string text) {
  for (size_t mark = text.find("://"); mark != std::string::npos; mark = text.find("://", mark + 3)) {
    if (mark == 0 || !IsSchemeChar(text[mark - 1])) continue;
    const size_t start = mark + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    // end - 1 is at least the last slash of "://", so the index cannot wrap. The search may run
    // back past start, hence the check below. "a@b:c@h" becomes "***@h".
    const size_t at = text.rfind('@', end - 1);
    if (at == std::string::npos || at < start) continue;
    text.replace(start, at - start, "***");
  }
  return text;
}
