#include "platform/platformservices.h"

#include <mutex>

#include "core/platformsources.h"
#include "formats/enginestartup.h"
#include "platform/curlhttp.h"
#include "platform/ffmpegvideo.h"
#include "platform/metafile/metafilerenderer.h"

void StartPlatformServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    StartImageEngine();
    // Live for the whole process: loads on any thread may use them.
    static TMetafileRenderer metafiles;
    static TFfmpegVideoReader video;
    static TCurlHttpClient http;
    InstallMetafileRenderer(&metafiles);
    InstallVideoReader(&video);
    InstallHttpClient(&http);
  });
}
