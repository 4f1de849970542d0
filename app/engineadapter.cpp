// The engine behind the converter's seam: per file a buffer, a dispatcher
// and a processor attached to it, and the format registry's questions.
#include <memory>
#include <string>

#include "app/filehash.h"
#include "app/imageengine.h"
#include "core/formatdetect.h"
#include "core/formatregistry.h"
#include "core/imageio.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "formats/orientationtag.h"
#include "platform/platformservices.h"
#include "processing/imageproc.h"

namespace {

class EngineJob final : public IImageJob {
 public:
  EngineJob() {
    io_.AttachBuffer(&buffer_);
    proc_.AttachBuffer(&buffer_);
    // An undo copy is a full copy of the image in a temporary file, and the
    // converter never undoes.
    proc_.AutoUndo = false;
  }

  // A file whose content is another known format than its extension says,
  // or whose extension names no format, is read as what its content is;
  // the load then carries a note saying so.
  bool Load(const std::filesystem::path& path) override {
    const TPxReadChoice choice = ChooseFileReadFormat(path.string());
    note_ = choice.note;
    if (note_.empty())
      io_.LoadImageFile(path.string());
    else
      io_.LoadImageFileAs(path.string(), choice.format);
    return !io_.Aborted();
  }
  TIOParams& Params() override { return io_.Params(); }
  // A grey or black-and-white image is no longer what the source's colour
  // profile describes; a palette of the image's own colours still is.
  void ConvertToBWOrdered() override {
    proc_.ConvertToBWOrdered();
    io_.Params().IccProfile.clear();
  }
  void ConvertToColors(int colors) override { proc_.ConvertTo(colors, 0); }
  void ConvertToGray() override {
    proc_.ConvertToGray();
    io_.Params().IccProfile.clear();
  }
  bool Orient() override {
    bool aborted = false;
    TProgressRec progress;
    progress.aborted = &aborted;
    progress.message = &orientError_;
    return ApplyOrientation(buffer_, io_.Params(), progress) && !aborted;
  }

  bool Save(int32_t fileFormat, const std::filesystem::path& path) override {
    io_.SaveImageFileAs(path.string(), fileFormat);
    return !io_.Aborted();
  }
  std::pair<int32_t, int32_t> PixelSize() override { return {buffer_.Width(), buffer_.Height()}; }
  // Taken from a 24-bit copy made by the engine's own conversion, the one
  // the dispatcher applies before a save, so that an image and the file
  // written from it digest alike whatever their pixel formats.
  // An image with transparency gives none: writers may store its colours
  // as a palette with one transparent entry, which keeps what shows but not
  // the colour under a transparent pixel.
  std::string PixelDigest() override {
    if (!buffer_.HasPixels() || buffer_.HasAlphaPlane()) return {};
    TPxBitmap colour;
    colour.CopyFrom(buffer_);
    colour.ConvertPixelFormat(px24bgr);
    if (!colour.HasPixels() || colour.PixelFormat() != px24bgr || !colour.StorageError().empty()) return {};
    Sha256 sha;
    const size_t rowBytes = static_cast<size_t>(colour.Width()) * 3;
    for (int32_t y = 0; y < colour.Height(); ++y) sha.Update(colour.RowPointer(y), rowBytes);
    return sha.HexDigest();
  }
  std::string ErrorMessage() override { return orientError_.empty() ? io_.ErrorMessage() : orientError_; }
  std::string LoadWarning() override {
    const std::string warning = io_.WarningMessage();
    if (note_.empty()) return warning;
    return warning.empty() ? note_ : note_ + "; " + warning;
  }

 private:
  // Declared first so that it outlives the two objects attached to it.
  TPxBitmap buffer_;
  TImageIO io_;
  TImageProc proc_;
  std::string orientError_;
  std::string note_;  // how the last load chose its format, when not by the extension
};

class Engine final : public IImageEngine {
 public:
  std::unique_ptr<IImageJob> NewJob() override { return std::make_unique<EngineJob>(); }
  bool IsKnownFileExtension(const std::filesystem::path& path) override {
    return ::IsKnownFileExtension(path.string());
  }
  int32_t DetectFormat(const std::filesystem::path& path) override { return FindFileFormat(path.string(), false); }
  std::string FormatName(int32_t fileFormat) override { return ::FormatName(fileFormat); }
};

}  // namespace

std::unique_ptr<IImageEngine> MakeImageEngine() {
  StartPlatformServices();
  return std::make_unique<Engine>();
}
