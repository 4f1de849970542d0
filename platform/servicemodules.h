// The video reader and the HTTP client as the engine sees them: stand-ins
// that load the real ones from the program's own folder (libpxvideo.so,
// libpxhttp.so, by full path) on their first use and keep them loaded.
// FFmpeg and libcurl bring well over a hundred shared libraries; loading
// them only for a video or web load keeps every other start of the
// programs quick. A module that cannot be loaded fails that load with a
// message, never the program.
#pragma once

#include "core/platformsources.h"

IVideoReader& LazyVideoReader();
IHttpClient& LazyHttpClient();
