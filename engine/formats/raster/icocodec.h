// Windows icon and cursor codec. The content tests are wired into format
// detection now; until the reader exists they recognise nothing.
#pragma once

class TPxStream;

// True when the stream at its position holds an icon (IsIco) or a cursor
// (IsCur) directory; the position is left unchanged.
bool IsIco(TPxStream& stream);
bool IsCur(TPxStream& stream);
