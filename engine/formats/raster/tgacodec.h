// Targa codec. The content test is wired into format detection now; until
// the reader exists it recognises nothing.
#pragma once

class TPxStream;

// True when the stream at its position holds a Targa header; the position
// is left unchanged.
bool IsTga(TPxStream& stream);
