// PDF output: a single page showing the picture, sized from its resolution
// and centred on the paper of PdfPaperWidth x PdfPaperHeight points (a
// paper size of 0 makes the page the picture's size), titled DocumentTitle.
// PdfCompression: 0 stores the samples as they are, 1 compresses them with
// Flate, 2 (the default) stores colour pictures as JPEG data (JpegQuality
// and the other JPEG settings apply) and bilevel ones with Flate.
#pragma once

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// The buffer is px24bgr or px1bit.
void WritePdf(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
