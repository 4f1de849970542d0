#include "formats/raster/icocodec.h"

// The icon reader does not exist yet, so no stream is claimed as an icon or
// cursor: detection must not route files to a reader that cannot load them.
bool IsIco(TPxStream&) { return false; }
bool IsCur(TPxStream&) { return false; }
