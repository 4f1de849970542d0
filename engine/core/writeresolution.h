// The resolution a writer puts in its file.
#pragma once

#include "core/pxdefs.h"

// dpi, or the default resolution for an image without one (0 or less), so
// that no file says 0.
inline int ResolutionToWrite(int dpi) { return dpi > 0 ? dpi : DefaultResolution(); }
