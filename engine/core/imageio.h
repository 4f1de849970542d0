// TImageIO: the one object through which images are loaded and saved. It
// owns (or is given) an image buffer and owns a parameter record, offers a
// load and a save per format for file names and streams, picks the codec by
// extension or by content, and does the same bookkeeping around every codec
// call: buffer check, pixel-format normalisation before saves, opening and
// closing files, the progress record and the outcome in Aborted().
//
// Failures are reported by state: Aborted() after each operation, with the
// reason in ErrorMessage(). Files that cannot be opened or created raise
// EPxFileError, which reaches the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ioparams.h"
#include "core/platformsources.h"
#include "core/progress.h"
#include "core/pxdefs.h"

class TPxBitmap;
class TPxIOThread;
class TPxPlatformBitmap;
class TPxStream;
struct TPxFormatEntry;

using TFinishWorkEvent = std::function<void(void* sender)>;

class TImageIO {
 public:
  TImageIO();
  ~TImageIO();
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // ---- buffer and attachments ----
  TPxBitmap* Buffer() { return buffer_; }
  bool OwnsBuffer() const { return ownsBuffer_; }
  // Uses the given buffer without owning it (none leaves no buffer).
  void AttachBuffer(TPxBitmap* buffer) { SetBuffer(buffer); }
  void SetBuffer(TPxBitmap* buffer);
  // Before each operation the buffer wraps this bitmap (none detaches).
  void AttachGraphic(TPxPlatformBitmap* graphic) { graphic_ = graphic; }
  void SetBilevelMethod(uint8_t method);

  TIOParams& Params() { return params_; }

  // ---- outcome and events ----
  bool Aborted() const { return std::atomic_ref<bool>(aborted_).load(std::memory_order_relaxed); }
  // Why the last operation failed; empty after a success.
  std::string ErrorMessage() const {
    std::lock_guard<std::mutex> g(messageLock_);
    return message_;
  }
  // Why the last load's image may not be whole although it succeeded (data
  // that ended early, a library that filled in what was missing); empty
  // after a clean load.
  std::string WarningMessage() const {
    std::lock_guard<std::mutex> g(messageLock_);
    return warning_;
  }
  // The most memory the last decode held, counted by its decode budget.
  int64_t LastDecodePeakBytes() const { return lastDecodePeak_.load(std::memory_order_relaxed); }
  TProgressEvent OnProgress;
  TFinishWorkEvent OnFinishWork;

  // ---- settings ----
  TColor Background = 0;       // metafile fill; set from GIF/PNG files on load
  bool StreamHeaders = false;  // JPEG, TIFF and PCX streams carry a 12-byte header
  bool AutoAdjustDPI = false, FilteredAdjustDPI = false;  // resampling is not offered
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  // Size and time limits of LoadImageUrl's downloads.
  TPxHttpLimits UrlLimits;
  // Runs loads and saves on a worker thread when the buffer is attached
  // (not owned); the outcome then arrives through OnFinishWork.
  bool BackgroundMode = false;
  // Waits until every worker has finished; with raiseAbort, sets Aborted
  // first so that codecs stop at their next row.
  void WaitForWorkers(bool raiseAbort = false);
  bool IsWorkerThread();

  // ---- loads by format (answers: TIFF pages / GIF frames found) ----
  int LoadTiffFile(const std::string& name) { LoadFileAs(ffTiff, name); return params_.TiffImageCount; }
  int LoadTiffStream(TPxStream& s) { LoadStreamAs(ffTiff, s); return params_.TiffImageCount; }
  int LoadGifFile(const std::string& name) { LoadFileAs(ffGif, name); return params_.GifImageCount; }
  int LoadGifStream(TPxStream& s) { LoadStreamAs(ffGif, s); return params_.GifImageCount; }
  void LoadJpegFile(const std::string& name) { LoadFileAs(ffJpeg, name); }
  void LoadJpegStream(TPxStream& s) { LoadStreamAs(ffJpeg, s); }
  void LoadPcxFile(const std::string& name) { LoadFileAs(ffPcx, name); }
  void LoadPcxStream(TPxStream& s) { LoadStreamAs(ffPcx, s); }
  void LoadBmpFile(const std::string& name) { LoadFileAs(ffBmp, name); }
  void LoadBmpStream(TPxStream& s) { LoadStreamAs(ffBmp, s); }
  void LoadIcoFile(const std::string& name) { LoadFileAs(ffIco, name); }
  void LoadIcoStream(TPxStream& s) { LoadStreamAs(ffIco, s); }
  void LoadCurFile(const std::string& name) { LoadFileAs(ffCur, name); }
  void LoadCurStream(TPxStream& s) { LoadStreamAs(ffCur, s); }
  void LoadPngFile(const std::string& name) { LoadFileAs(ffPng, name); }
  void LoadPngStream(TPxStream& s) { LoadStreamAs(ffPng, s); }
  void LoadTgaFile(const std::string& name) { LoadFileAs(ffTga, name); }
  void LoadTgaStream(TPxStream& s) { LoadStreamAs(ffTga, s); }
  void LoadPnmFile(const std::string& name) { LoadFileAs(ffPnm, name); }
  void LoadPnmStream(TPxStream& s) { LoadStreamAs(ffPnm, s); }
  void LoadJp2File(const std::string& name) { LoadFileAs(ffJp2, name); }
  void LoadJp2Stream(TPxStream& s) { LoadStreamAs(ffJp2, s); }
  void LoadJ2kFile(const std::string& name) { LoadFileAs(ffJ2k, name); }
  void LoadJ2kStream(TPxStream& s) { LoadStreamAs(ffJ2k, s); }
  void LoadWbmpFile(const std::string& name) { LoadFileAs(ffWbmp, name); }
  void LoadWbmpStream(TPxStream& s) { LoadStreamAs(ffWbmp, s); }
  // Renders a WMF/EMF file (width/height -1: natural size).
  void LoadMetafileFile(const std::string& name, int32_t width, int32_t height, bool keepTransparency);
  // Frames of AVI files: OpenAviFile answers the frame count (0 on
  // failure) and keeps the file open for LoadAviFrame until CloseAviFile,
  // the next OpenAviFile or the dispatcher's end.
  int OpenAviFile(const std::string& name);
  void LoadAviFrame(int32_t frame);
  void CloseAviFile();
  // Loads the image at an "http://" or "https://" address, recognised by
  // its content.
  void LoadImageUrl(const std::string& address);

  // ---- saves by format ----
  void SaveGifFile(const std::string& name) { SaveFileAs(ffGif, name); }
  void SaveGifStream(TPxStream& s) { SaveStreamAs(ffGif, s); }
  void SaveJpegFile(const std::string& name) { SaveFileAs(ffJpeg, name); }
  void SaveJpegStream(TPxStream& s) { SaveStreamAs(ffJpeg, s); }
  void SavePcxFile(const std::string& name) { SaveFileAs(ffPcx, name); }
  void SavePcxStream(TPxStream& s) { SaveStreamAs(ffPcx, s); }
  void SaveTgaFile(const std::string& name) { SaveFileAs(ffTga, name); }
  void SaveTgaStream(TPxStream& s) { SaveStreamAs(ffTga, s); }
  void SaveBmpFile(const std::string& name) { SaveFileAs(ffBmp, name); }
  void SaveBmpStream(TPxStream& s) { SaveStreamAs(ffBmp, s); }
  void SaveTiffFile(const std::string& name) { SaveFileAs(ffTiff, name); }
  void SaveTiffStream(TPxStream& s) { SaveStreamAs(ffTiff, s); }
  void SavePngFile(const std::string& name) { SaveFileAs(ffPng, name); }
  void SavePngStream(TPxStream& s) { SaveStreamAs(ffPng, s); }
  void SavePnmFile(const std::string& name) { SaveFileAs(ffPnm, name); }
  void SavePnmStream(TPxStream& s) { SaveStreamAs(ffPnm, s); }
  void SaveJp2File(const std::string& name) { SaveFileAs(ffJp2, name); }
  void SaveJp2Stream(TPxStream& s) { SaveStreamAs(ffJp2, s); }
  void SaveJ2kFile(const std::string& name) { SaveFileAs(ffJ2k, name); }
  void SaveJ2kStream(TPxStream& s) { SaveStreamAs(ffJ2k, s); }
  void SaveIcoFile(const std::string& name) { SaveFileAs(ffIco, name); }
  void SaveIcoStream(TPxStream& s) { SaveStreamAs(ffIco, s); }
  void SaveWbmpFile(const std::string& name) { SaveFileAs(ffWbmp, name); }
  void SaveWbmpStream(TPxStream& s) { SaveStreamAs(ffWbmp, s); }
  void SavePsFile(const std::string& name) { SaveFileAs(ffPostScript, name); }
  void SavePsStream(TPxStream& s) { SaveStreamAs(ffPostScript, s); }
  void SavePdfFile(const std::string& name) { SaveFileAs(ffPdf, name); }
  void SavePdfStream(TPxStream& s) { SaveStreamAs(ffPdf, s); }

  // ---- chosen by name, content or number ----
  // By extension (case-insensitive); "http://" names load from the web;
  // unknown extensions go to the format registry.
  void LoadImageFile(const std::string& name);
  void SaveImageFile(const std::string& name);
  // By content at the stream position (the position is restored first).
  void LoadImageStream(TPxStream& stream);
  void SaveImageStream(TPxStream& stream, int32_t fileFormat);
  void LoadImageFileAs(const std::string& name, int32_t fileFormat);
  // Writes the file in the format of that number, whatever its extension.
  void SaveImageFileAs(const std::string& name, int32_t fileFormat) { SaveFileAs(fileFormat, name); }
  // Fill only the parameter record from the file's header; false (and
  // FileFormat 0) when the format is unknown or unreadable.
  bool ReadParamsFromFile(const std::string& name);
  bool ReadParamsFromStream(TPxStream& stream);

 private:
  // One operation's outcome bookkeeping: runs OnProgress(100) and
  // OnFinishWork on every exit, exceptions included.
  class FinishGuard;

  bool HandOver(std::function<void()> work);
  void Begin(bool abortedAtStart);
  // Every write of the flag goes through here: a worker's codec reads it
  // while another thread may raise it.
  void SetAborted(bool value) { std::atomic_ref<bool>(aborted_).store(value, std::memory_order_relaxed); }
  void Fail(const std::string& why);
  bool PrepareBuffer();
  void DoFinishWork();
  TProgressRec MakeProgress();
  // The row of a format number, or null after failing with the reason.
  const TPxFormatEntry* RowOrFail(int32_t format);
  bool CanRead(const TPxFormatEntry& row);
  bool CanWrite(const TPxFormatEntry& row);
  // A failure the buffer's storage recorded (a temporary file that could
  // not be written or read) ends the operation.
  bool StorageFailed();

  void LoadFileAs(int32_t format, const std::string& name);
  void LoadStreamAs(int32_t format, TPxStream& stream);
  void SaveFileAs(int32_t format, const std::string& name);
  void SaveStreamAs(int32_t format, TPxStream& stream);
  void LoadFileWith(const TPxFormatEntry& row, const std::string& name);
  void LoadStreamWith(const TPxFormatEntry& row, TPxStream& stream);
  void SaveFileWith(const TPxFormatEntry& row, const std::string& name);
  void SaveStreamWith(const TPxFormatEntry& row, TPxStream& stream);
  // Runs a reader on an open stream: alpha plane dropped, mask copied in.
  void RunReader(const TPxFormatEntry& row, TPxStream& stream, int64_t dataSize, bool paramsOnly);
  void RunWriter(const TPxFormatEntry& row, TPxStream& stream);
  void NormaliseForSave(const TPxFormatEntry& row);
  void RunCodec(const TPxFormatEntry& row, const std::function<void()>& work);
  bool ReadParams(const TPxFormatEntry* row, TPxStream& stream, int64_t dataSize);
  void LoadAviFirstFrame(const std::string& name);
  void CopyVideoFrame(const TPxVideoFrame& frame);
  // Downloads the body at address; false after failing with the reason.
  bool Download(const std::string& address, std::vector<uint8_t>& body);

  TPxBitmap* buffer_ = nullptr;
  bool ownsBuffer_ = true;
  TPxPlatformBitmap* graphic_ = nullptr;
  uint8_t bilevelMethod_ = 1;
  TIOParams params_;
  mutable bool aborted_ = false;  // mutable: atomic_ref needs a non-const object
  std::string message_;
  std::string warning_;
  std::atomic<int64_t> lastDecodePeak_{0};
  mutable std::mutex messageLock_;  // a worker's codec may write message_ while the owner reads it

  std::unique_ptr<IVideoFile> avi_;  // between OpenAviFile and CloseAviFile
  std::string aviName_;

  std::mutex workersLock_;
  std::condition_variable workerDone_;  // signalled under workersLock_ when a worker ends
  std::vector<std::unique_ptr<TPxIOThread>> workers_;
};
