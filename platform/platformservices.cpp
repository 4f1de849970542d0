#include "platform/platformservices.h"

#include <mutex>

#include "core/platformsources.h"
#include "formats/enginestartup.h"
#include "platform/metafile/metafilerenderer.h"
#include "platform/servicemodules.h"

void StartPlatformServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartImageEngine();
    // Live for the whole process: loads on any thread may use them.
    static TMetafileRenderer metafiles;
    InstallMetafileRenderer(&metafiles);
    InstallVideoReader(&LazyVideoReader());
    InstallHttpClient(&LazyHttpClient());
  });
}
