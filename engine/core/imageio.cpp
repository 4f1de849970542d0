#include "core/imageio.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/formatdetect.h"
#include "core/formatregistry.h"
#include "core/iocodecs.h"
#include "core/iothread.h"
#include "core/pxbitmap.h"
#include "core/pxerror.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "core/streamheader.h"

namespace {

void OpenOrThrow(TPxFileStream& f, const std::string& name, TPxFileStream::TMode mode) {
  if (!f.Open(name, mode)) {
    const char* what = mode == TPxFileStream::fmOpenRead ? "Cannot open \"" : "Cannot create \"";
    throw EPxFileError(what + name + "\": " + std::strerror(errno));
  }
}

bool StartsWithHttp(const std::string& name) {
  static const char kPrefix[] = "http://";
  if (name.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return false;
  return true;
}

// The dispatcher's own formats by lower-cased extension; the same table
// serves loads and saves (ps, eps and pdf only save, metafiles only load).
int32_t FormatOfExtension(const std::string& ext) {
  static const struct {
    const char* ext;
    int32_t format;
  } table[] = {
      {"jpg", ffJpeg}, {"jpeg", ffJpeg}, {"jpe", ffJpeg}, {"jp2", ffJp2},   {"j2k", ffJ2k},   {"jpc", ffJ2k},
      {"j2c", ffJ2k},  {"png", ffPng},   {"tif", ffTiff}, {"tiff", ffTiff}, {"fax", ffTiff},  {"g3n", ffTiff},
      {"g3f", ffTiff}, {"pcx", ffPcx},   {"gif", ffGif},  {"wmf", ffWmf},   {"emf", ffEmf},   {"bmp", ffBmp},
      {"dib", ffBmp},  {"rle", ffBmp},   {"cur", ffCur},  {"ico", ffIco},   {"tga", ffTga},   {"targa", ffTga},
      {"vda", ffTga},  {"icb", ffTga},   {"vst", ffTga},  {"win", ffTga},   {"pxm", ffPnm},   {"ppm", ffPnm},
      {"pgm", ffPnm},  {"pbm", ffPnm},   {"wbmp", ffWbmp}, {"avi", ffAvi},  {"ps", ffPostScript},
      {"eps", ffPostScript}, {"pdf", ffPdf},
  };
  for (const auto& row : table)
    if (ext == row.ext) return row.format;
  return ffNone;
}

}  // namespace

class TImageIO::FinishGuard {
 public:
  explicit FinishGuard(TImageIO& io) : io_(io) {}
  ~FinishGuard() noexcept(false) { io_.DoFinishWork(); }
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;

 private:
  TImageIO& io_;
};

TImageIO::TImageIO() : buffer_(new TPxBitmap), params_(this) {}

TImageIO::~TImageIO() {
  WaitForWorkers(false);
  if (ownsBuffer_) delete buffer_;
}

void TImageIO::SetBuffer(TPxBitmap* buffer) {
  graphic_ = nullptr;
  if (ownsBuffer_) delete buffer_;
  buffer_ = buffer;
  ownsBuffer_ = false;
}

void TImageIO::SetBilevelMethod(uint8_t method) {
  bilevelMethod_ = method;
  if (buffer_) buffer_->BilevelMethod = method;
}

// ---- workers ----

bool TImageIO::IsWorkerThread() {
  std::lock_guard<std::mutex> g(workersLock_);
  const auto me = std::this_thread::get_id();
  for (const auto& w : workers_)
    if (w->Id() == me) return true;
  return false;
}

bool TImageIO::HandOver(std::function<void()> work) {
  if (!BackgroundMode || ownsBuffer_ || IsWorkerThread()) return false;
  std::lock_guard<std::mutex> g(workersLock_);
  // Finished workers are joined here and in WaitForWorkers. The new one is
  // listed before it can ask IsWorkerThread (which needs this lock).
  std::erase_if(workers_, [](const std::unique_ptr<TPxIOThread>& w) { return w->Finished(); });
  workers_.push_back(std::make_unique<TPxIOThread>(std::move(work), [this](const std::string& why) {
    SetAborted(true);
    if (message_.empty()) message_ = why;
  }));
  return true;
}

void TImageIO::WaitForWorkers(bool raiseAbort) {
  if (raiseAbort) SetAborted(true);
  const auto me = std::this_thread::get_id();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(workersLock_);
      std::erase_if(workers_, [](const std::unique_ptr<TPxIOThread>& w) { return w->Finished(); });
      bool othersRunning = false;
      for (const auto& w : workers_) othersRunning = othersRunning || w->Id() != me;
      if (!othersRunning) return;
    }
    std::this_thread::yield();
  }
}

// ---- bookkeeping ----

void TImageIO::Begin(bool abortedAtStart) {
  message_.clear();
  SetAborted(abortedAtStart);
}

void TImageIO::Fail(const std::string& why) {
  SetAborted(true);
  if (message_.empty()) message_ = why;
}

bool TImageIO::PrepareBuffer() {
  if (graphic_ && buffer_) buffer_->WrapPlatformBitmap(graphic_, false);
  if (!buffer_) Fail("There is no image buffer");
  return buffer_ != nullptr;
}

void TImageIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TProgressRec TImageIO::MakeProgress() {
  TProgressRec pr;
  pr.callback = OnProgress;
  pr.sender = this;
  pr.aborted = &aborted_;
  pr.message = &message_;
  return pr;
}

void TImageIO::NotSupportedYet(const std::string& what) { Fail(what + " are not supported yet"); }

const TIOCodec* TImageIO::CodecOrFail(int32_t format, bool forSave) {
  const TIOCodec* c = FindIOCodec(format);
  if (c && (forSave ? c->save != nullptr : c->load != nullptr)) return c;
  const std::string name = c ? c->name : "these";
  Fail(forSave ? "Saving " + name + " files is not supported yet" : name + " files are not supported yet");
  return nullptr;
}

void TImageIO::RunReader(const TIOCodec& codec, TPxStream& stream, int64_t dataSize, bool paramsOnly) {
  std::unique_ptr<TPxMask> mask;
  TProgressRec pr = MakeProgress();
  TPxBitmap scratch;  // header-only reads need no buffer of the caller's
  TPxBitmap& target = paramsOnly || !buffer_ ? scratch : *buffer_;
  if (!paramsOnly) target.DropAlphaPlane();
  TIOLoadCall call{stream, target, params_, paramsOnly, mask, pr, dataSize};
  codec.load(call);
  if (mask && !paramsOnly) {
    if (TPxBitmap* alpha = target.AlphaPlane()) alpha->AlphaFromMask(mask.get());
  }
}

void TImageIO::NormaliseForSave() {
  const TPixelFormat f = buffer_->PixelFormat();
  if (f != px24bgr && f != px1bit && f != pxNone) buffer_->ConvertPixelFormat(px24bgr);
}

void TImageIO::RunWriter(const TIOCodec& codec, TPxStream& stream) {
  TProgressRec pr = MakeProgress();
  TIOSaveCall call{stream, *buffer_, params_, pr};
  codec.save(call);
}

// ---- per-format loads and saves ----

void TImageIO::LoadFileAs(int32_t format, const std::string& name) {
  if (HandOver([this, format, name] { LoadFileAs(format, name); })) return;
  // GIF, PCX and TIFF file loads run as stream loads on the opened file,
  // which start with Aborted false.
  Begin(format != ffGif && format != ffPcx && format != ffTiff);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  const TIOCodec* codec = CodecOrFail(format, false);
  if (!codec) return;
  params_.ResetPerFile();
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmOpenRead);
  SetAborted(false);
  RunReader(*codec, file, file.Size(), false);
  params_.LastFileName = name;
  params_.FileFormat = format;
}

void TImageIO::LoadStreamAs(int32_t format, TPxStream& stream) {
  if (HandOver([this, format, &stream] { LoadStreamAs(format, stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  const TIOCodec* codec = CodecOrFail(format, false);
  if (!codec) return;
  params_.ResetPerFile();
  int64_t length = 0;
  bool framed = false;
  if (StreamHeaders && codec->streamTag) {
    TStreamHeaderRead h = ReadStreamHeader(stream, codec->streamTag, length);
    if (h == TStreamHeaderRead::Missing && format != ffJpeg)
      return Fail(std::string("The ") + codec->name + " stream has no stream header");
    framed = h != TStreamHeaderRead::Missing;
  }
  const int64_t dataStart = stream.Position();
  // PCX readers need the data size; BMP readers take it from the file header.
  int64_t dataSize = framed ? length : format == ffPcx ? stream.Size() - dataStart : 0;
  RunReader(*codec, stream, dataSize, false);
  if (framed) stream.SetPosition(dataStart + length);
  params_.LastFileName.clear();
  params_.FileFormat = format;
}

void TImageIO::SaveFileAs(int32_t format, const std::string& name) {
  if (HandOver([this, format, name] { SaveFileAs(format, name); })) return;
  Begin(format != ffGif);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  const TIOCodec* codec = CodecOrFail(format, true);
  if (!codec) return;
  NormaliseForSave();
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmCreate);
  SetAborted(false);
  RunWriter(*codec, file);
  if (!file.Close()) Fail("Cannot write \"" + name + "\" (disk full or write error)");
  params_.LastFileName = name;
  params_.FileFormat = format;
}

void TImageIO::SaveStreamAs(int32_t format, TPxStream& stream) {
  if (HandOver([this, format, &stream] { SaveStreamAs(format, stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  const TIOCodec* codec = CodecOrFail(format, true);
  if (!codec) return;
  NormaliseForSave();
  const bool framed = StreamHeaders && codec->streamTag;
  const int64_t headerAt = stream.Position();
  if (framed && !WriteStreamHeader(stream, codec->streamTag, 0)) return Fail("Cannot write the stream header");
  RunWriter(*codec, stream);
  if (!framed || (format == ffPcx && Aborted())) return;
  const int64_t end = stream.Position();
  stream.SetPosition(headerAt);
  if (!WriteStreamHeader(stream, codec->streamTag, end - headerAt - 12)) Fail("Cannot write the stream header");
  stream.SetPosition(end);
}

// ---- platform-rendered sources (not available in this engine yet) ----

void TImageIO::LoadMetafileFile(const std::string&, int32_t, int32_t, bool) {
  if (HandOver([] {})) return;
  Begin(true);
  FinishGuard finish(*this);
  params_.ResetPerFile();
  NotSupportedYet("Windows metafiles");
}

int TImageIO::OpenAviFile(const std::string&) {
  Begin(true);
  NotSupportedYet("AVI files");
  return 0;
}

void TImageIO::LoadAviFrame(int32_t) {
  Begin(true);
  FinishGuard finish(*this);
  NotSupportedYet("AVI files");
}

void TImageIO::CloseAviFile() {}

void TImageIO::LoadImageUrl(const std::string&) {
  Begin(true);
  FinishGuard finish(*this);
  NotSupportedYet("Web addresses");
}

// ---- chosen by name, content or number ----

void TImageIO::LoadImageFile(const std::string& name) {
  if (!buffer_) return;
  if (name.empty()) {
    Begin(false);
    return Fail("No file name was given");
  }
  if (StartsWithHttp(name)) return LoadImageUrl(name);
  const std::string ext = FileExtensionLower(name);
  const int32_t format = FormatOfExtension(ext);
  switch (format) {
    case ffWmf:
    case ffEmf: return LoadMetafileFile(name, -1, -1, true);
    case ffAvi:
      if (OpenAviFile(name) > 0) LoadAviFrame(0);
      CloseAviFile();
      if (!Aborted()) {
        params_.LastFileName = name;
        params_.FileFormat = ffAvi;
      }
      return;
    case ffNone:
    case ffPostScript:
    case ffPdf: return LoadViaRegistry(FindFormatByExtension(ext), name);
    default: return LoadFileAs(format, name);
  }
}

void TImageIO::LoadViaRegistry(const TPxFormatEntry* entry, const std::string& name) {
  if (HandOver([this, entry, name] { LoadViaRegistry(entry, name); })) return;
  Begin(false);
  FinishGuard finish(*this);
  params_.ResetPerFile();
  params_.LastFileName.clear();
  params_.FileFormat = ffNone;
  if (!entry || !entry->Reader) return Fail("\"" + name + "\" has no image file extension this program reads");
  if (!PrepareBuffer()) return;
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmOpenRead);
  params_.LastFileName = name;
  params_.FileFormat = entry->FileFormat;
  TProgressRec pr = MakeProgress();
  try {
    entry->Reader(file, *buffer_, params_, false, pr);
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("The reader of \"" + name + "\" failed");
  }
}

void TImageIO::SaveImageFile(const std::string& name) {
  if (name.empty()) return;
  const std::string ext = FileExtensionLower(name);
  const int32_t format = FormatOfExtension(ext);
  switch (format) {
    case ffNone:
    case ffWmf:
    case ffEmf:
    case ffCur:
    case ffAvi: return SaveViaRegistry(FindFormatByExtension(ext), name);
    default: return SaveFileAs(format, name);
  }
}

void TImageIO::SaveViaRegistry(const TPxFormatEntry* entry, const std::string& name) {
  if (HandOver([this, entry, name] { SaveViaRegistry(entry, name); })) return;
  Begin(true);
  FinishGuard finish(*this);
  if (!entry || !entry->Writer) return Fail("\"" + name + "\" has no image file extension this program writes");
  if (!PrepareBuffer()) return;
  NormaliseForSave();
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmCreate);
  SetAborted(false);
  params_.LastFileName = name;
  params_.FileFormat = entry->FileFormat;
  TProgressRec pr = MakeProgress();
  entry->Writer(file, *buffer_, params_, pr);
  if (!file.Close()) Fail("Cannot write \"" + name + "\" (disk full or write error)");
}

void TImageIO::LoadImageStream(TPxStream& stream) {
  const int32_t format = FindStreamFormat(stream);
  switch (format) {
    case ffTiff: case ffGif: case ffJpeg: case ffPcx: case ffBmp: case ffIco: case ffCur:
    case ffPng: case ffTga: case ffPnm: case ffJp2: case ffJ2k:
      return LoadStreamAs(format, stream);
    default: break;
  }
  // A registered format with its own content test.
  const TPxFormatEntry* entry = FindFormatByNumber(format);
  if (HandOver([this, &stream] { LoadImageStream(stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  if (!entry || !entry->Reader || format == ffNone) return Fail("The stream holds no image format this program reads");
  if (!PrepareBuffer()) return;
  params_.ResetPerFile();
  TProgressRec pr = MakeProgress();
  entry->Reader(stream, *buffer_, params_, false, pr);
  params_.LastFileName.clear();
  params_.FileFormat = format;
}

void TImageIO::SaveImageStream(TPxStream& stream, int32_t format) {
  switch (format) {
    case ffTiff: case ffGif: case ffJpeg: case ffPcx: case ffBmp: case ffIco: case ffPng: case ffTga:
    case ffPnm: case ffJp2: case ffJ2k: case ffWbmp: case ffPostScript: case ffPdf:
      return SaveStreamAs(format, stream);
    default: break;
  }
  if (HandOver([this, &stream, format] { SaveImageStream(stream, format); })) return;
  Begin(false);
  FinishGuard finish(*this);
  const TPxFormatEntry* entry = FindFormatByNumber(format);
  if (!entry || !entry->Writer) return Fail("This program cannot write that format to a stream");
  if (!PrepareBuffer()) return;
  NormaliseForSave();
  TProgressRec pr = MakeProgress();
  entry->Writer(stream, *buffer_, params_, pr);
}

void TImageIO::LoadImageFileAs(const std::string& name, int32_t format) {
  switch (format) {
    case ffWmf:
    case ffEmf: return LoadMetafileFile(name, -1, -1, true);
    case ffTiff: case ffGif: case ffJpeg: case ffPcx: case ffBmp: case ffIco: case ffCur: case ffPng:
    case ffTga: case ffPnm: case ffJp2: case ffJ2k: case ffWbmp:
      return LoadFileAs(format, name);
    default: return LoadViaRegistry(FindFormatByNumber(format), name);
  }
}

bool TImageIO::ReadParamsFromStream(TPxStream& stream) {
  Begin(false);
  try {
    const int32_t format = FindStreamFormat(stream);
    const TIOCodec* codec = format ? CodecOrFail(format, false) : nullptr;
    if (!codec) {
      if (format == ffNone) Fail("The stream holds no image format this program reads");
      params_.FileFormat = ffNone;
      return false;
    }
    params_.ResetPerFile();
    const int64_t start = stream.Position();
    RunReader(*codec, stream, 0, true);
    stream.SetPosition(start);
    params_.FileFormat = format;
    return !Aborted();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  params_.FileFormat = ffNone;
  return false;
}

bool TImageIO::ReadParamsFromFile(const std::string& name) {
  Begin(false);
  const int32_t format = FindFileFormat(name, true);
  TPxFileStream file;
  if (format == ffNone || !file.Open(name, TPxFileStream::fmOpenRead)) {
    Fail("\"" + name + "\" is not an image file this program reads");
    params_.FileFormat = ffNone;
    return false;
  }
  const TIOCodec* codec = CodecOrFail(format, false);
  if (!codec) {
    params_.FileFormat = ffNone;
    return false;
  }
  params_.ResetPerFile();
  try {
    RunReader(*codec, file, file.Size(), true);
  } catch (const std::exception& e) {
    Fail(e.what());
    params_.FileFormat = ffNone;
    return false;
  }
  params_.LastFileName = name;
  params_.FileFormat = format;
  return !Aborted();
}
