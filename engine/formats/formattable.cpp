// The built-in formats, one row each, in registry order. A new codec is its
// file pair under formats/ plus its row here.
#include "formats/formattable.h"

#include "core/formatregistry.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "formats/jpegexif.h"
#include "formats/libs/j2kcodec.h"
#include "formats/libs/jpegcodec.h"
#include "formats/libs/pngcodec.h"
#include "formats/libs/pngwrite.h"
#include "formats/meta/jpegmeta.h"
#include "formats/print/pdfwriter.h"
#include "formats/print/pswriter.h"
#include "formats/raster/bmpcodec.h"
#include "formats/raster/dcxpages.h"
#include "formats/raster/gifcodec.h"
#include "formats/raster/icocodec.h"
#include "formats/raster/pcxcodec.h"
#include "formats/raster/pnmcodec.h"
#include "formats/raster/tgacodec.h"
#include "formats/raster/wbmpcodec.h"
#include "formats/signatures.h"
#include "formats/tiff/tiffcodec.h"

namespace {

// Detection order of the built-in content tests: the stream-header tags and
// strong signatures first, the weak tests (Targa, PNM, JPEG data anywhere
// in the first 100 bytes) late, so that they never claim a file another
// format recognises by its signature.
enum Rank : int {
  kJpegTag = 1,
  kGif,
  kPcx,
  kBmp,
  kTiff,
  kPng,
  kIco,
  kCur,
  kTga,
  kPnm,
  kJpegData,
  kJp2,
  kJ2k,
};

void LoadBmp(TPxLoadCall& c) {
  ReadBmp(c.stream, c.buffer, c.dataSize, false, c.paramsOnly, c.progress, c.params);
}
void SaveBmp(TPxSaveCall& c) { WriteBmp(c.stream, c.buffer, c.params, c.progress); }

// After a GIF load the background is the transparent colour when the frame
// has one, else the screen's background colour.
void LoadGif(TPxLoadCall& c) {
  int32_t frames = 0;
  ReadGif(c.stream, c.buffer, frames, false, c.mask, c.paramsOnly, c.progress, c.params);
  c.background = RecToColor(c.params.GifHasTransparentColor ? c.params.GifTransparentColor
                                                            : c.params.GifBackgroundColor);
}
void SaveGif(TPxSaveCall& c) { WriteGif(c.stream, c.buffer, c.params, c.progress); }

// The dispatcher's TIFF load: offsets from the stream position, with alpha.
void LoadTiff(TPxLoadCall& c) {
  int32_t pages = 0;
  LoadTiffFromStream(c.buffer, c.stream, pages, false, false, true, c.mask, c.paramsOnly, c.progress, c.params);
}
void SaveTiff(TPxSaveCall& c) { SaveTiffToStream(c.stream, &c.buffer, c.progress, c.params); }

// JPEG: the metadata blocks travel in APP markers found by signature.
void LoadJpeg(TPxLoadCall& c) {
  LoadJpegFromStream(c.stream, nullptr, c.buffer, false, c.paramsOnly, c.progress, c.params);
  ReadJpegMetadata(c.params, c.progress);
  ReadJpegExif(c.params);
  // Neither the JFIF header nor the EXIF block gave a resolution.
  if (c.params.ResolutionX <= 0 || c.params.ResolutionY <= 0) {
    c.params.SetResolutionX(DefaultResolution());
    c.params.SetResolutionY(DefaultResolution());
  }
}
void SaveJpeg(TPxSaveCall& c) {
  PutJpegMetadata(c.params, c.buffer.Width(), c.buffer.Height(), c.progress);
  SaveJpegToStream(c.stream, c.buffer, c.params, c.progress);
}

// PNG: the dispatcher's background colour goes in as the bKGD fallback and
// comes back from the parameters.
void LoadPng(TPxLoadCall& c) {
  c.params.PngBackgroundColor = ColorToRec(c.background);
  LoadPngFromStream(c.stream, c.buffer, c.params, false, c.mask, c.paramsOnly, c.progress);
  c.background = RecToColor(c.params.PngBackgroundColor);
}
void SavePng(TPxSaveCall& c) { SavePngToStream(c.stream, c.buffer, c.params, c.alpha, c.progress); }

// One reader for both JPEG 2000 rows: it tells the JP2 file from the
// codestream itself. The writers differ only in the container.
void LoadJpeg2000(TPxLoadCall& c) {
  LoadJpeg2000FromStream(c.stream, c.buffer, c.params, c.paramsOnly, c.progress);
}
void SaveJp2(TPxSaveCall& c) { SaveJpeg2000ToStream(c.stream, c.buffer, c.params, j2kJp2File, c.progress); }
void SaveJ2k(TPxSaveCall& c) { SaveJpeg2000ToStream(c.stream, c.buffer, c.params, j2kCodestream, c.progress); }

void LoadPcx(TPxLoadCall& c) { ReadPcxOrDcx(c.stream, c.buffer, c.params, c.paramsOnly, c.progress, c.dataSize); }
void SavePcx(TPxSaveCall& c) { WritePcx(c.stream, c.buffer, c.params, c.progress); }

void LoadTga(TPxLoadCall& c) {
  ReadTga(c.stream, c.buffer, c.params, false, c.mask, c.paramsOnly, c.progress, c.dataSize);
}
void SaveTga(TPxSaveCall& c) { WriteTga(c.stream, c.buffer, c.params, c.alpha, c.progress); }

void LoadWbmp(TPxLoadCall& c) { ReadWbmp(c.stream, c.buffer, c.params, c.paramsOnly, c.progress); }
void SaveWbmp(TPxSaveCall& c) { WriteWbmp(c.stream, c.buffer, c.params, c.progress); }

void SavePostScript(TPxSaveCall& c) { WritePostScript(c.stream, c.buffer, c.params, c.progress); }
void SavePdf(TPxSaveCall& c) { WritePdf(c.stream, c.buffer, c.params, c.progress); }

void LoadIco(TPxLoadCall& c) {
  ReadIco(c.stream, c.buffer, c.params, false, c.mask, c.progress, c.paramsOnly, c.dataSize);
}
void LoadCur(TPxLoadCall& c) {
  ReadCur(c.stream, c.buffer, c.params, false, c.mask, c.progress, c.paramsOnly, c.dataSize);
}
// The images to write are the leading entries of IcoSizes with a width.
void SaveIco(TPxSaveCall& c) {
  int count = 0;
  while (count < static_cast<int>(c.params.IcoSizes.size()) && c.params.IcoSizes[count].width >= 1) ++count;
  WriteIco(c.stream, c.buffer, c.params, c.params.IcoBitCounts.data(), c.params.IcoSizes.data(), count, c.progress);
}

void LoadPnm(TPxLoadCall& c) { ReadPnm(c.stream, c.buffer, c.params, c.paramsOnly, c.progress); }
void SavePnm(TPxSaveCall& c) { WritePnm(c.stream, c.buffer, c.params, c.progress); }

TPxFormatEntry Row(int32_t number, const char* display, const char* extensions, const char* shortName) {
  TPxFormatEntry e;
  e.FileFormat = number;
  e.DisplayName = display;
  e.Extensions = extensions;
  e.ShortName = shortName;
  e.BuiltIn = true;
  return e;
}

}  // namespace

void RegisterBuiltInFormats() {
  TPxFormatEntry tiff = Row(1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", "TIFF");
  tiff.Reader = LoadTiff;
  tiff.Writer = SaveTiff;
  tiff.Tests = {{{kTiff, IsTiffSignature}}};
  tiff.StreamTag = "TIFF";
  RegisterFormat(tiff);

  TPxFormatEntry gif = Row(2, "CompuServe Bitmap", "GIF", "GIF");
  gif.Reader = LoadGif;
  gif.Writer = SaveGif;
  gif.Tests = {{{kGif, IsGifSignature}}};
  RegisterFormat(gif);

  // JIF and JPX are written by the converter, so they are read back too;
  // a JPX file it writes is a bare codestream.
  TPxFormatEntry jpeg = Row(3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", "JPEG");
  jpeg.Tests = {{{kJpegTag, IsJpegStreamHeader}, {kJpegData, IsJpegData}}};
  jpeg.Reader = LoadJpeg;
  jpeg.Writer = SaveJpeg;
  jpeg.StreamTag = "JFIF";
  RegisterFormat(jpeg);

  TPxFormatEntry pcx = Row(4, "PaintBrush", "PCX", "PCX");
  pcx.Reader = LoadPcx;
  pcx.Writer = SavePcx;
  pcx.Tests = {{{kPcx, IsPcxSignature}}};
  pcx.StreamTag = "PCX2";
  RegisterFormat(pcx);

  TPxFormatEntry bmp = Row(5, "Windows Bitmap", "BMP;DIB;RLE", "BMP");
  bmp.Reader = LoadBmp;
  bmp.Writer = SaveBmp;
  bmp.Tests = {{{kBmp, IsBmpSignature}}};
  RegisterFormat(bmp);

  TPxFormatEntry ico = Row(6, "Windows Icon", "ICO", "Icon");
  ico.Reader = LoadIco;
  ico.Writer = SaveIco;
  ico.Tests = {{{kIco, IsIco}}};
  RegisterFormat(ico);

  TPxFormatEntry cur = Row(7, "Windows Cursor", "CUR", "Cursor");
  cur.Reader = LoadCur;
  cur.Tests = {{{kCur, IsCur}}};
  cur.Flags = pxfNeverWrites;
  RegisterFormat(cur);

  TPxFormatEntry png = Row(8, "Portable Network Graphics", "PNG", "PNG");
  png.Reader = LoadPng;
  png.Writer = SavePng;
  png.Tests = {{{kPng, IsPngSignature}}};
  png.Flags = pxfSaveAlphaMask;
  RegisterFormat(png);

  TPxFormatEntry wmf = Row(9, "Windows Metafile", "WMF", "Windows metafile");
  wmf.Flags = pxfNeverWrites | pxfPlatformLoad;
  RegisterFormat(wmf);

  TPxFormatEntry emf = Row(10, "Enhanced Windows Metafile", "EMF", "Enhanced metafile");
  emf.Flags = pxfNeverWrites | pxfPlatformLoad;
  RegisterFormat(emf);

  // WIN is a Targa extension the dispatcher always read; listing it here
  // keeps the converter and the loader of one mind about it.
  TPxFormatEntry tga = Row(11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX;WIN", "Targa");
  tga.Reader = LoadTga;
  tga.Writer = SaveTga;
  tga.Tests = {{{kTga, IsTga}}};
  tga.Flags = pxfSaveAlphaMask;
  RegisterFormat(tga);

  TPxFormatEntry pnm = Row(12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", "PNM");
  pnm.Reader = LoadPnm;
  pnm.Writer = SavePnm;
  pnm.Tests = {{{kPnm, IsPnm}}};
  RegisterFormat(pnm);

  TPxFormatEntry wbmp = Row(16, "Wireless Bitmap", "WBMP", "WBMP");
  wbmp.Reader = LoadWbmp;
  wbmp.Writer = SaveWbmp;
  RegisterFormat(wbmp);

  TPxFormatEntry jp2 = Row(13, "JPEG2000", "JP2", "JPEG 2000");
  jp2.Reader = LoadJpeg2000;
  jp2.Writer = SaveJp2;
  jp2.Tests = {{{kJp2, IsJp2Signature}}};
  RegisterFormat(jp2);

  TPxFormatEntry j2k = Row(14, "JPEG2000 Code Stream", "J2K;JPC;J2C;JPX", "JPEG 2000 codestream");
  j2k.Reader = LoadJpeg2000;
  j2k.Writer = SaveJ2k;
  j2k.Tests = {{{kJ2k, IsJ2kSignature}}};
  RegisterFormat(j2k);

  TPxFormatEntry ps = Row(17, "PostScript Level 2", "PS;EPS", "PostScript");
  ps.Writer = SavePostScript;
  ps.Flags = pxfNeverReads;
  RegisterFormat(ps);

  TPxFormatEntry pdf = Row(18, "Adobe PDF", "PDF", "PDF");
  pdf.Writer = SavePdf;
  pdf.Flags = pxfNeverReads;
  RegisterFormat(pdf);
}
