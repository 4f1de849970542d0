/*
 * Registers the built-in formats under call_once; concurrent callers wait until registration has
 * finished.
 */
#include "formats/enginestartup.h"

#include <mutex>

#include "formats/formattable.h"

void StartImageEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterBuiltInFormats();
  });
}
