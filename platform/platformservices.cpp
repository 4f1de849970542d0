#include "platform/platformservices.h"

#include <mutex>

#include "formats/enginestartup.h"

void StartPlatformServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartImageEngine();
  });
}
