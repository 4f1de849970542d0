// PostScript output: an encapsulated Level 2 PostScript file (EPSF-3.0 with
// a bounding box) that draws the picture sized from its resolution and
// centred on paper of PsPaperWidth x PsPaperHeight points (0: the page is
// the picture's size), titled DocumentTitle. It prints as it is and places
// into other documents as EPS. The samples are ASCII85 text;
// PsCompression: 0 stores them as they are, 1 (the default) run-length
// encodes them, 2 stores colour pictures as JPEG data (JpegQuality and the
// other JPEG settings apply) and bilevel ones run-length encoded.
#pragma once

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// The buffer is px24bgr or px1bit.
void WritePostScript(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
