// Portable anymap codec (PBM, PGM, PPM). The content test is wired into
// format detection now; until the reader exists it recognises nothing.
#pragma once

class TPxStream;

// True when the stream at its position starts a PBM/PGM/PPM header; the
// position is left unchanged.
bool IsPnm(TPxStream& stream);
