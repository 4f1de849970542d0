/*
 * Moves pictures between the image buffer and files, streams, web addresses, AVI frames and
 * metafiles. A load or save picks a format row by number, extension or content and offers itself
 * to HandOver, which in background mode runs the same method again on a worker. The run then
 * clears the old messages with Begin, sets a FinishGuard so that listeners hear of its end, checks
 * the buffer and passes the row's reader or writer through RunCodec. Failures meet in Fail, which
 * raises the shared abort flag and keeps the first message. Buffer, parameter record, flag and
 * messages are shared by all operations of one object.
 */
#include "core/imageio.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#include "core/decodebudget.h"
#include "core/formatdetect.h"
#include "core/formatregistry.h"
#include "core/imagelimits.h"
#include "core/iothread.h"
#include "core/metafileload.h"
#include "core/pxbitmap.h"
#include "core/pxerror.h"
#include "core/pxmask.h"
#include "core/weburl.h"
#include "core/platformsources.h"
#include "core/progress.h"
#include "core/pxstream.h"
#include "core/streamheader.h"

namespace {

// Throws instead of calling Fail. LoadFileWith and SaveFileWith open their file before RunCodec,
// so the exception passes for built-in and registered formats alike, with the abort flag still
// raised by Begin(true).
void OpenOrThrow(TPxFileStream& f, const std::string& name, TPxFileStream::TMode mode) {
  if (!f.Open(name, mode)) {
    const char* what = mode == TPxFileStream::fmOpenRead ? "Cannot open \"" : "Cannot create \"";
    throw EPxFileError(what + name + "\": " + std::strerror(errno));
  }
}

// Only the text is lower-cased, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool IsWebAddress(const std::string& name) {
  return StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://");
}

// The parameter record's sample layout for a video stream's bit count.
void SetVideoSamples(TIOParams& params, int32_t bitCount) {
  // These numbers describe the stream the frame came from, not the buffer, which CopyVideoFrame
  // fills with 24-bit BGR in every case. A 15-bit stream counts as three samples of 5 bits.
  switch (bitCount) {
    case 1: case 4: case 8:
      params.SampleBits = bitCount;
      params.SampleCount = 1;
      break;
    case 15:
      params.SampleBits = 5;
      params.SampleCount = 3;
      break;
    default:  // 16, 24, 32 and the codecs that state no palette depth
      params.SampleBits = 8;
      params.SampleCount = 3;
  }
}

// An 8-bit copy of the alpha plane for writers that store transparency.
std::unique_ptr<TPxMask> AlphaMaskOf(TPxBitmap& buffer) {
  if (!buffer.HasAlphaPlane()) return nullptr;
  TPxBitmap& alpha = *buffer.AlphaPlane();
  auto mask = std::make_unique<TPxMask>();
  if (alpha.PixelFormat() == px8grey) {
    MaskFromAlpha(alpha, *mask);
    return mask;
  }
  // Any alpha plane that is not px8grey is read as one bit per pixel, leftmost pixel in the
  // highest bit, and spread to 0 or 255. Pixel 10 lies in byte 1 (10 >> 3) and is shifted down by
  // 5 (7 - 2).
  const int32_t w = alpha.Width(), h = alpha.Height();
  mask->AllocateMask(w, h, 8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = alpha.RowPointer(y);
    uint8_t* dst = mask->MaskRow(y);
    for (int32_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  mask->IsFull = alpha.IsFull;
  return mask;
}

}  // namespace

// Announces the end of an operation on every way out, early returns and exceptions included. It is
// set up only after HandOver has declined, so the call that merely passes work to a worker
// announces nothing.
class TImageIO::FinishGuard {
 public:
  explicit FinishGuard(TImageIO& io) : io_(io) {}
  // Listeners run in here and may throw; without noexcept(false) that would end the program at
  // once. It still does when another exception is already unwinding.
  ~FinishGuard() noexcept(false) { io_.DoFinishWork(); }
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;

 private:
  TImageIO& io_;
};

TImageIO::TImageIO() : buffer_(new TPxBitmap), params_(this) {}

// Workers use the buffer and the open AVI file, so they must be gone before either is released.
// They are left to finish, not aborted.
TImageIO::~TImageIO() {
  WaitForWorkers(false);
  avi_.reset();
  if (ownsBuffer_) delete buffer_;
}

// The new buffer stays the caller's property. The attached platform bitmap is forgotten, or
// PrepareBuffer would wrap it into the new buffer. Null is accepted here and reported by
// PrepareBuffer at the next operation.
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

// True means that a worker has taken the work and the caller must return at once. The work calls
// the same method again; on the worker this answers false, and the method's body runs there.
bool TImageIO::HandOver(std::function<void()> work) {
  // IsWorkerThread takes workersLock_ itself, so it has to be asked before the lock is taken
  // below.
  if (!BackgroundMode || ownsBuffer_ || IsWorkerThread()) return false;
  std::lock_guard<std::mutex> g(workersLock_);
  // Finished workers are joined here and in WaitForWorkers. The new one is
  // listed before it can ask IsWorkerThread (which needs this lock).
  std::erase_if(workers_, [](const std::unique_ptr<TPxIOThread>& w) { return w->Finished(); });
  workers_.push_back(std::make_unique<TPxIOThread>(
      std::move(work), [this](const std::string& why) { Fail(why); }, workersLock_, workerDone_));
  return true;
}

// Returns once no worker but the calling one is left. With raiseAbort the shared abort flag is
// raised first, so that running codecs can stop early instead of being waited out.
void TImageIO::WaitForWorkers(bool raiseAbort) {
  if (raiseAbort) SetAborted(true);
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(workersLock_);
  for (;;) {
    std::erase_if(workers_, [](const std::unique_ptr<TPxIOThread>& w) { return w->Finished(); });
    bool othersRunning = false;
    for (const auto& w : workers_) othersRunning = othersRunning || w->Id() != me;
    if (!othersRunning) return;
    // The wait gives up the lock while it sleeps, and the list is examined again after every
    // wake-up, since a wake-up may be spurious or leave other workers running.
    workerDone_.wait(g);
  }
}

// ---- bookkeeping ----

void TImageIO::Begin(bool abortedAtStart) {
  {
    std::lock_guard<std::mutex> g(messageLock_);
    message_.clear();
    warning_.clear();
  }
  // File operations start out aborted and lower the flag only when their source or target is open,
  // so an early return or an exception leaves the failed state behind. Stream operations have
  // their stream already and mostly start with false.
  SetAborted(abortedAtStart);
}

// Only records the failure; the caller still has to return. The first message wins, so a storage
// error found after a codec has failed does not hide the codec's reason.
void TImageIO::Fail(const std::string& why) {
  SetAborted(true);
  std::lock_guard<std::mutex> g(messageLock_);
  if (message_.empty()) message_ = why;
}

// An attached platform bitmap is wrapped anew for each operation. After a true result buffer_ is
// not null, and the code that follows uses it unchecked.
bool TImageIO::PrepareBuffer() {
  if (graphic_ && buffer_) buffer_->WrapPlatformBitmap(graphic_, false);
  if (!buffer_) Fail("There is no image buffer");
  return buffer_ != nullptr;
}

// The bitmap keeps a storage error as text, which by itself stops nothing, so it is asked for at
// the points where an operation could otherwise pass for a success.
bool TImageIO::StorageFailed() {
  if (!buffer_ || buffer_->StorageError().empty()) return false;
  Fail(buffer_->StorageError());
  return true;
}

// Reports 100 percent whether the operation succeeded or not, on the thread that did the work;
// listeners learn the outcome from the abort flag.
void TImageIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// The record points at this object's own flag and messages, so an abort raised on another thread
// reaches a running codec. It must not outlive the object.
TProgressRec TImageIO::MakeProgress() {
  TProgressRec pr;
  pr.callback = OnProgress;
  pr.sender = this;
  pr.aborted = &aborted_;
  pr.message = &message_;
  pr.warning = &warning_;
  pr.messageLock = &messageLock_;
  return pr;
}

const TPxFormatEntry* TImageIO::RowOrFail(int32_t format) {
  const TPxFormatEntry* row = FindFormatByNumber(format);
  if (!row) Fail("Format number " + std::to_string(format) + " is not a format this program knows");
  return row;
}

bool TImageIO::CanRead(const TPxFormatEntry& row) {
  if (row.Reader) return true;
  Fail(row.Flags & pxfNeverReads ? row.Name() + " files cannot be read"
                                 : row.Name() + " files are not supported yet");
  return false;
}

bool TImageIO::CanWrite(const TPxFormatEntry& row) {
  if (row.Writer) return true;
  Fail(row.Flags & pxfNeverWrites ? row.Name() + " files cannot be written"
                                  : "Saving " + row.Name() + " files is not supported yet");
  return false;
}

void TImageIO::RunReader(const TPxFormatEntry& row, TPxStream& stream, int64_t dataSize, bool paramsOnly) {
  std::unique_ptr<TPxMask> mask;
  TProgressRec pr = MakeProgress();
  TPxBitmap scratch;  // header-only reads need no buffer of the caller's
  TPxBitmap& target = paramsOnly || !buffer_ ? scratch : *buffer_;
  // Without this, the transparency of the previous picture would stay on a new one that has none.
  if (!paramsOnly) target.DropAlphaPlane();
  TPxLoadCall call{stream, target, params_, paramsOnly, mask, pr, dataSize, Background};
  {
    // The budget is sized from the bytes present and applies while the scope lives, which is just
    // the reader's run. When the reader throws, lastDecodePeak_ keeps the value of an earlier
    // load.
    TPxDecodeBudget budget(dataSize);
    TPxDecodeBudgetScope scope(budget);
    row.Reader(call);
    lastDecodePeak_.store(budget.Peak(), std::memory_order_relaxed);
  }
  // A decode that failed hands over no transparency: its mask may never have
  // been allocated, and the alpha plane made for it would be the size of the
  // whole claimed picture.
  if (mask && !paramsOnly && !pr.Aborted() && mask->Width > 0 && mask->Height > 0) {
    if (TPxBitmap* alpha = target.AlphaPlane()) alpha->AlphaFromMask(mask.get());
  }
  // A parameters-only read worked on the scratch bitmap, so the state of the caller's buffer says
  // nothing about it.
  if (!paramsOnly) StorageFailed();
}

// Converts the buffer itself, not a copy, so the picture stays px24bgr after the save. With the
// default SaveFormats (px24bgr and px1bit) a px8grey buffer is converted and a px1bit one is not.
// A buffer of format pxNone is left as it is.
void TImageIO::NormaliseForSave(const TPxFormatEntry& row) {
  const TPixelFormat f = buffer_->PixelFormat();
  if (f != pxNone && !(row.SaveFormats & PxFormatBit(f))) buffer_->ConvertPixelFormat(px24bgr);
}

void TImageIO::RunWriter(const TPxFormatEntry& row, TPxStream& stream) {
  TProgressRec pr = MakeProgress();
  // The writer gets only a raw pointer to this mask, which therefore has to live until the writer
  // has returned.
  std::unique_ptr<TPxMask> alpha = row.Flags & pxfSaveAlphaMask ? AlphaMaskOf(*buffer_) : nullptr;
  TPxSaveCall call{stream, *buffer_, params_, pr, alpha.get()};
  row.Writer(call);
  StorageFailed();  // a row that could not be read back spoils the file
}

// ---- per-format loads and saves ----

void TImageIO::LoadFileAs(int32_t format, const std::string& name) {
  if (const TPxFormatEntry* row = FindFormatByNumber(format)) {
    if (row->Flags & pxfPlatformLoad) return LoadMetafileFile(name, -1, -1, true);
    return LoadFileWith(*row, name);
  }
  // There is no row to work with, so RowOrFail is called just for its message, and the guard tells
  // the listeners.
  Begin(true);
  FinishGuard finish(*this);
  RowOrFail(format);
}

void TImageIO::LoadStreamAs(int32_t format, TPxStream& stream) {
  if (const TPxFormatEntry* row = FindFormatByNumber(format)) return LoadStreamWith(*row, stream);
  Begin(true);
  FinishGuard finish(*this);
  RowOrFail(format);
}

void TImageIO::SaveFileAs(int32_t format, const std::string& name) {
  if (const TPxFormatEntry* row = FindFormatByNumber(format)) return SaveFileWith(*row, name);
  Begin(true);
  FinishGuard finish(*this);
  RowOrFail(format);
}

void TImageIO::SaveStreamAs(int32_t format, TPxStream& stream) {
  if (const TPxFormatEntry* row = FindFormatByNumber(format)) return SaveStreamWith(*row, stream);
  Begin(true);
  FinishGuard finish(*this);
  RowOrFail(format);
}

// Exceptions of a built-in codec reach the caller; a format registered by a
// program only fails the operation.
void TImageIO::RunCodec(const TPxFormatEntry& row, const std::function<void()>& work) {
  if (row.BuiltIn) return work();
  try {
    work();
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("The " + row.Name() + " codec failed");
  }
}

void TImageIO::LoadFileWith(const TPxFormatEntry& row, const std::string& name) {
  // The name is captured by value because the caller's string may be gone when the worker runs.
  // The row is captured by reference and must stay in the registry until then.
  if (HandOver([this, &row, name] { LoadFileWith(row, name); })) return;
  Begin(true);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  // The record is emptied before anything can fail, so a load that stops early does not leave the
  // previous file's name and format in it.
  params_.ResetPerFile();
  params_.LastFileName.clear();
  params_.FileFormat = ffNone;
  if (row.Flags & pxfPlatformLoad) return Fail(row.Name() + " files are not supported yet");
  if (!CanRead(row)) return;
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmOpenRead);
  // The flag must be down before the reader starts, since the progress record shares it and a
  // reader would take the load for cancelled.
  SetAborted(false);
  RunCodec(row, [&] { RunReader(row, file, file.Size(), false); });
  // Reached also when the reader failed without throwing, so the abort flag, not FileFormat, tells
  // whether the load succeeded.
  params_.LastFileName = name;
  params_.FileFormat = row.FileFormat;
}

void TImageIO::LoadStreamWith(const TPxFormatEntry& row, TPxStream& stream) {
  // The stream is captured by reference: in background mode the caller must keep it alive, and
  // leave it alone, until the worker is done.
  if (HandOver([this, &row, &stream] { LoadStreamWith(row, stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  if (!CanRead(row)) return;
  params_.ResetPerFile();
  int64_t length = 0;
  bool framed = false;
  if (StreamHeaders && row.StreamTag) {
    TStreamHeaderRead h = ReadStreamHeader(stream, row.StreamTag, length);
    // A JPEG stream without its header is read from where it started.
    if (h == TStreamHeaderRead::Missing && row.FileFormat != ffJpeg)
      return Fail("The " + row.Name() + " stream has no stream header");
    framed = h != TStreamHeaderRead::Missing;
  }
  const int64_t dataStart = stream.Position();
  // A stream header states the image's length; without one the image is taken to reach to the end
  // of the stream.
  const int64_t dataSize = framed ? length : std::max<int64_t>(0, stream.Size() - dataStart);
  RunCodec(row, [&] { RunReader(row, stream, dataSize, false); });
  // A reader may stop short of the image's end or read past it. The position is set from the
  // header's length, so whatever follows in the stream can be read next: a 12-byte header at 0
  // with length 500 leaves the stream at 512.
  if (framed) stream.SetPosition(dataStart + length);
  params_.LastFileName.clear();
  params_.FileFormat = row.FileFormat;
}

void TImageIO::SaveFileWith(const TPxFormatEntry& row, const std::string& name) {
  if (HandOver([this, &row, name] { SaveFileWith(row, name); })) return;
  Begin(true);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  if (!CanWrite(row) || StorageFailed()) return;  // no file is made for a save that cannot succeed
  NormaliseForSave(row);
  // The conversion may itself hit a storage error, so it is asked again while no file has been
  // created yet.
  if (StorageFailed()) return;
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmCreate);
  SetAborted(false);
  RunCodec(row, [&] { RunWriter(row, file); });
  // Writes may be buffered, so an error can first show when the file is closed; the save counts as
  // good only after that.
  if (!file.Close()) Fail("Cannot write \"" + name + "\" (disk full or write error)");
  params_.LastFileName = name;
  params_.FileFormat = row.FileFormat;
}

void TImageIO::SaveStreamWith(const TPxFormatEntry& row, TPxStream& stream) {
  if (HandOver([this, &row, &stream] { SaveStreamWith(row, stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  if (!CanWrite(row) || StorageFailed()) return;
  NormaliseForSave(row);
  if (StorageFailed()) return;
  const bool framed = StreamHeaders && row.StreamTag;
  const int64_t headerAt = stream.Position();
  // The image's size is not known yet, so a header with length 0 holds the place and is written
  // again after the writer has run. The stream must therefore allow seeking back.
  if (framed && !WriteStreamHeader(stream, row.StreamTag, 0)) return Fail("Cannot write the stream header");
  RunCodec(row, [&] { RunWriter(row, stream); });
  // An aborted PCX save keeps the length 0 in its header; other formats get the length of what was
  // written even after an abort.
  if (!framed || (row.FileFormat == ffPcx && Aborted())) return;
  const int64_t end = stream.Position();
  stream.SetPosition(headerAt);
  // The 12 bytes of the header do not count. With the header at 100 and 500 bytes of image, end is
  // 612 and the length 612 - 100 - 12 = 500.
  if (!WriteStreamHeader(stream, row.StreamTag, end - headerAt - 12)) Fail("Cannot write the stream header");
  stream.SetPosition(end);
}

// ---- metafiles drawn by the platform's renderer ----

void TImageIO::LoadMetafileFile(const std::string& name, int32_t width, int32_t height, bool keepTransparency) {
  if (HandOver([this, name, width, height, keepTransparency] {
        LoadMetafileFile(name, width, height, keepTransparency);
      }))
    return;
  Begin(true);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  params_.ResetPerFile();
  params_.LastFileName.clear();
  params_.FileFormat = ffNone;
  IMetafileRenderer* renderer = MetafileRenderer();
  if (!renderer) return Fail("Windows metafiles cannot be drawn here: no metafile renderer is installed");
  TPxFileStream file;
  OpenOrThrow(file, name, TPxFileStream::fmOpenRead);
  const int64_t fileSize = file.Size();
  // Checked before the vector is made, so the size of the file cannot ask for more memory than the
  // limit.
  if (fileSize > kMaxMetafileBytes)
    return Fail("\"" + name + "\" is " + std::to_string(fileSize) + " bytes, too large for a metafile");
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, fileSize)));
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return Fail("Cannot read \"" + name + "\"");
  file.Close();
  SetAborted(false);
  std::string error;
  std::unique_ptr<IMetafilePicture> picture = renderer->Open(bytes.data(), bytes.size(), error);
  if (!picture) return Fail(error.empty() ? "\"" + name + "\" is not a metafile" : error);
  // The bytes are dropped before the picture is measured and drawn, so a renderer's picture must
  // not refer to them after Open has returned.
  bytes = {};
  const int32_t dpi = DefaultResolution();
  const TMetafileSize size =
      MetafileDrawSize(picture->NaturalWidth(dpi), picture->NaturalHeight(dpi), width, height);
  if (size.width <= 0 || size.height <= 0) return Fail("The metafile picture has no width or height");
  TProgressRec pr = MakeProgress();
  buffer_->DropAlphaPlane();
  TPxImageClaim claim;
  claim.format = "metafile";
  claim.width = size.width;
  claim.height = size.height;
  claim.pixelFormat = px24bgr;
  claim.bytesPresent = fileSize;
  if (!AllocateChecked(*buffer_, claim, pr)) return;
  // Colours and transparency are drawn in two passes over the rows, so a picture 300 rows high
  // counts 600 steps when transparency is kept.
  pr.Begin(keepTransparency ? 2 * size.height : size.height);
  if (!DrawMetafileColours(*picture, *buffer_, Background, pr)) return;
  if (keepTransparency && !DrawMetafileAlpha(*picture, *buffer_, pr)) return;
  if (StorageFailed()) return;
  // The record is filled only after drawing has succeeded; until here LastFileName is empty and
  // FileFormat is ffNone.
  params_.SampleBits = 8;
  params_.SampleCount = 3;
  params_.ImageWidth = size.width;
  params_.ImageHeight = size.height;
  params_.SetResolutionX(dpi);
  params_.SetResolutionY(dpi);
  params_.ColorMap.clear();
  params_.ColorMapCount = 0;
  params_.LastFileName = name;
  params_.FileFormat = picture->IsEnhanced() ? ffEmf : ffWmf;
}

// ---- video frames and web addresses, through the platform's services ----

int TImageIO::OpenAviFile(const std::string& name) {
  // A worker may still be reading a frame of the file open now.
  if (!IsWorkerThread()) WaitForWorkers(false);
  // Opening sets no FinishGuard. LoadAviFirstFrame relies on this: it announces the end itself
  // when opening fails and otherwise leaves that to LoadAviFrame, so listeners hear it once.
  Begin(true);
  avi_.reset();
  aviName_.clear();
  params_.FileFormat = ffNone;
  params_.AviFrameCount = 0;
  params_.AviFrameDelay = 0;
  IVideoReader* reader = VideoReader();
  if (!reader) {
    Fail("AVI files cannot be read: no video decoder is installed");
    return 0;
  }
  std::string error;
  avi_ = reader->Open(name, error);
  if (!avi_) {
    Fail(error.empty() ? "\"" + name + "\" cannot be read as an AVI file" : error);
    return 0;
  }
  aviName_ = name;
  params_.LastFileName = name;
  params_.AviFrameCount = avi_->FrameCount();
  SetAborted(false);
  return params_.AviFrameCount;
}

void TImageIO::LoadAviFrame(int32_t frame) {
  if (HandOver([this, frame] { LoadAviFrame(frame); })) return;
  Begin(true);
  FinishGuard finish(*this);
  if (!PrepareBuffer()) return;
  if (!avi_) return Fail("No AVI file is open");
  if (frame < 0 || frame >= avi_->FrameCount())
    return Fail("The AVI file has no frame " + std::to_string(frame) + " (it holds " +
                std::to_string(avi_->FrameCount()) + ")");
  params_.ResetPerFile();
  TPxVideoFrame picture;
  std::string error;
  if (!avi_->ReadFrame(frame, picture, error)) return Fail(error);
  SetAborted(false);
  CopyVideoFrame(picture);
  // CopyVideoFrame reports failure only through the abort flag, so the flag is asked before the
  // record is filled.
  if (Aborted()) return;
  SetVideoSamples(params_, picture.BitCount);
  params_.ImageWidth = picture.Width;
  params_.ImageHeight = picture.Height;
  params_.SetResolutionX(DefaultResolution());
  params_.SetResolutionY(DefaultResolution());
  params_.ColorMap.clear();
  params_.ColorMapCount = 0;
  const int32_t rate = avi_->Rate();
  // Milliseconds per frame, rounded down: scale 1001 and rate 30000 give 1001000 / 30000 = 33. The
  // product is formed in 64 bits so that a large scale does not overflow, and a rate of zero or
  // less gives 0.
  params_.AviFrameDelay = rate > 0 ? static_cast<int32_t>(int64_t{1000} * avi_->Scale() / rate) : 0;
  params_.LastFileName = aviName_;
  params_.FileFormat = ffAvi;
}

void TImageIO::CopyVideoFrame(const TPxVideoFrame& frame) {
  const size_t rowBytes = static_cast<size_t>(std::max(frame.Width, 0)) * 3;
  // The order matters: once width is positive and the stride is at least rowBytes, the stride
  // cannot be zero and the division is defined. Dividing also avoids an overflow of stride times
  // height. With a stride of 16 and 10 rows, 159 bytes give 9 and are refused, 160 are enough.
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Stride < rowBytes ||
      frame.Bgr.size() / frame.Stride < static_cast<size_t>(frame.Height))
    return Fail("The video frame is incomplete");
  TProgressRec pr = MakeProgress();
  TPxImageClaim claim;
  claim.format = "AVI";
  claim.width = frame.Width;
  claim.height = frame.Height;
  claim.pixelFormat = px24bgr;
  claim.bytesPresent = static_cast<int64_t>(frame.Bgr.size());
  buffer_->DropAlphaPlane();
  if (!AllocateChecked(*buffer_, claim, pr)) return;
  pr.Begin(frame.Height);
  for (int32_t y = 0; y < frame.Height && !pr.Aborted(); ++y) {
    // Just the pixels are copied; padding between rowBytes and the stride stays behind.
    std::memcpy(buffer_->RowPointer(y), frame.Bgr.data() + y * frame.Stride, rowBytes);
    pr.Step();
  }
  StorageFailed();
}

void TImageIO::CloseAviFile() {
  // A worker does not wait here, since two workers waiting for each other would never finish.
  if (!IsWorkerThread()) WaitForWorkers(false);
  avi_.reset();
  aviName_.clear();
}

// Opening, reading and closing belong together: in background mode the
// whole sequence runs on one worker.
void TImageIO::LoadAviFirstFrame(const std::string& name) {
  if (HandOver([this, name] { LoadAviFirstFrame(name); })) return;
  // HandOver has declined for this thread, so LoadAviFrame below runs here as well and is over
  // before CloseAviFile releases the file.
  OpenAviFile(name);
  if (Aborted())
    DoFinishWork();  // the load ends here; its listeners still hear of it
  else
    LoadAviFrame(0);  // a file of no frames fails here, with the reason
  CloseAviFile();
}

// False means that Fail has been called. No end is announced in here; LoadImageUrl does that after
// a failure, and the stream load does it after a success.
bool TImageIO::Download(const std::string& address, std::vector<uint8_t>& body) {
  Begin(false);
  if (!PrepareBuffer()) return false;
  // No message shows the credentials an address or the proxy may carry.
  if (!IsWebAddress(address)) {
    Fail(MaskUrlCredentials("\"" + address + "\" is not an http:// or https:// address"));
    return false;
  }
  IHttpClient* client = HttpClient();
  if (!client) {
    Fail("Web addresses cannot be loaded: no HTTP client is installed");
    return false;
  }
  const TPxHttpRequest request{address, ProxyAddress, ProxyUser, ProxyPassword, UrlLimits};
  std::string error;
  if (client->Get(request, body, error)) return true;
  Fail(MaskUrlCredentials("Cannot load " + address + ": " + error));
  return false;
}

void TImageIO::LoadImageUrl(const std::string& address) {
  if (HandOver([this, address] { LoadImageUrl(address); })) return;
  std::vector<uint8_t> body;
  if (!Download(address, body)) return DoFinishWork();
  // The downloaded bytes are recognised by their content, like any stream.
  TPxMemoryStream stream;
  stream.Bytes().swap(body);
  stream.SetPosition(0);
  // The stream is a local, so the load must end before this method returns. It does, because
  // HandOver declines for this thread again.
  LoadImageStream(stream);
}

// ---- chosen by name, content or number ----

void TImageIO::LoadImageFile(const std::string& name) {
  if (!buffer_) return;
  if (name.empty()) {
    Begin(false);
    return Fail("No file name was given");
  }
  // Asked before the extension, or an address ending in ".png" would be opened as a local file.
  if (IsWebAddress(name)) return LoadImageUrl(name);
  const std::string ext = FileExtensionLower(name);
  if (ext == "avi") return LoadAviFirstFrame(name);
  const TPxFormatEntry* row = FindFormatByExtension(ext);
  if (!row) {
    Begin(true);
    FinishGuard finish(*this);
    params_.ResetPerFile();
    params_.LastFileName.clear();
    params_.FileFormat = ffNone;
    return Fail("\"" + name + "\" has no image file extension this program reads");
  }
  if (row->Flags & pxfPlatformLoad) return LoadMetafileFile(name, -1, -1, true);
  LoadFileWith(*row, name);
}

void TImageIO::SaveImageFile(const std::string& name) {
  if (name.empty()) return;
  if (const TPxFormatEntry* row = FindFormatByExtension(FileExtensionLower(name))) return SaveFileWith(*row, name);
  Begin(true);
  FinishGuard finish(*this);
  Fail("\"" + name + "\" has no image file extension this program writes");
}

void TImageIO::LoadImageStream(TPxStream& stream) {
  // Detection runs on the calling thread even in background mode, so the stream must not be in use
  // by an earlier worker at this point.
  const int32_t format = FindStreamFormat(stream);
  if (format != ffNone) return LoadStreamAs(format, stream);
  // The failure is handed over too, so in background mode listeners hear of it from a worker, as
  // they do for a load.
  if (HandOver([this, &stream] { LoadImageStream(stream); })) return;
  Begin(false);
  FinishGuard finish(*this);
  Fail("The stream holds no image format this program reads");
}

void TImageIO::SaveImageStream(TPxStream& stream, int32_t format) { SaveStreamAs(format, stream); }

void TImageIO::LoadImageFileAs(const std::string& name, int32_t format) {
  const TPxFormatEntry* row = FindFormatByNumber(format);
  if (row && (row->Flags & pxfPlatformLoad)) return LoadMetafileFile(name, -1, -1, true);
  LoadFileAs(format, name);
}

// Runs a row's reader in parameters-only mode; false (and FileFormat 0)
// when that fails.
bool TImageIO::ReadParams(const TPxFormatEntry* row, TPxStream& stream, int64_t dataSize) {
  if (!row || !CanRead(*row)) {
    params_.FileFormat = ffNone;
    return false;
  }
  params_.ResetPerFile();
  // The position is put back after the read, so the caller can go on to load the same image from
  // the stream.
  const int64_t start = stream.Position();
  try {
    RunReader(*row, stream, dataSize, true);
  } catch (const std::exception& e) {
    // Unlike RunCodec, this turns the standard exceptions of built-in readers into a failure as
    // well, so the caller gets false.
    Fail(e.what());
  }
  stream.SetPosition(start);
  params_.FileFormat = Aborted() ? ffNone : row->FileFormat;
  return !Aborted();
}

bool TImageIO::ReadParamsFromStream(TPxStream& stream) {
  // Reading parameters runs on the calling thread, without HandOver, a finish announcement or an
  // image buffer.
  Begin(false);
  const int32_t format = FindStreamFormat(stream);
  if (format == ffNone) {
    Fail("The stream holds no image format this program reads");
    params_.FileFormat = ffNone;
    return false;
  }
  return ReadParams(RowOrFail(format), stream, std::max<int64_t>(0, stream.Size() - stream.Position()));
}

bool TImageIO::ReadParamsFromFile(const std::string& name) {
  Begin(false);
  // Content and extension have to agree here, whereas LoadImageFile goes by the extension alone.
  const int32_t format = FindFileFormat(name, true);
  TPxFileStream file;
  if (format == ffNone || !file.Open(name, TPxFileStream::fmOpenRead)) {
    Fail("\"" + name + "\" is not an image file this program reads");
    params_.FileFormat = ffNone;
    return false;
  }
  if (!ReadParams(RowOrFail(format), file, file.Size())) return false;
  params_.LastFileName = name;
  return true;
}
