#include "platform/platformservices.h"

#include <mutex>

#include "core/platformsources.h"
#include "formats/enginestartup.h"
#include "platform/metafile/metafilerenderer.h"

void StartPlatformServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartImageEngine();
    static TMetafileRenderer metafiles;
    InstallMetafileRenderer(&metafiles);
  });
}
