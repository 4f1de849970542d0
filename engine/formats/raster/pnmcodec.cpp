#include "formats/raster/pnmcodec.h"

// No PNM reader yet: claim nothing.
bool IsPnm(TPxStream&) { return false; }
