#include "formats/raster/tgacodec.h"

// No Targa reader yet: claim nothing.
bool IsTga(TPxStream&) { return false; }
