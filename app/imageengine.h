// The narrow face of the image engine that the converter uses: one job per
// file (a buffer, a dispatcher and a processor bound to it) plus the format
// registry's two questions. The real engine sits behind it in
// engineadapter.cpp; tests put fakes behind it to make loads and saves fail
// in chosen ways.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app/outformats.h"

class TIOParams;

class IImageJob {
 public:
  virtual ~IImageJob() = default;
  // Loads the file synchronously; false when the dispatcher ended Aborted.
  virtual bool Load(const std::filesystem::path& path) = 0;
  // The dispatcher's parameter record.
  virtual TIOParams& Params() = 0;
  // The colour operations of the processor and the quantizer.
  virtual void ConvertToBWOrdered() = 0;
  virtual void ConvertToColors(int colors) = 0;  // quantizer flag off
  virtual void ConvertToGray() = 0;
  // Turns the pixels the way the loaded image's orientation tag says and
  // sets the tag to 1; false when the turn failed (ErrorMessage says why).
  virtual bool Orient() = 0;
  // Writes the buffer as the engine format fileFormat; false when the
  // dispatcher ended Aborted.
  virtual bool Save(int32_t fileFormat, const std::filesystem::path& path) = 0;
  // Why the last load or save failed, as the dispatcher put it; may be empty.
  virtual std::string ErrorMessage() = 0;
  // After a load that succeeded: why its image may not be whole (the data
  // ended early, a library filled in what was missing); empty after a
  // clean load.
  virtual std::string LoadWarning() = 0;
  // The image's size in pixels as it stands (after any turn).
  virtual std::pair<int32_t, int32_t> PixelSize();
  // A digest of the image's pixels taken as 24-bit colour, to tell whether
  // two images hold the same pixels; empty when they cannot be had or when
  // the image has transparency.
  virtual std::string PixelDigest() { return {}; }
};

// Every member may be called from several threads at once.
class IImageEngine {
 public:
  virtual ~IImageEngine() = default;
  virtual std::unique_ptr<IImageJob> NewJob() = 0;
  // The format registry claims the file's extension.
  virtual bool IsKnownFileExtension(const std::filesystem::path& path) = 0;
  // The FileFormat number recognised from the file's content (extension
  // cross-check off); 0 when none.
  virtual int32_t DetectFormat(const std::filesystem::path& path) = 0;
  // A FileFormat number's name for people: "BMP", "JPEG 2000 codestream".
  virtual std::string FormatName(int32_t fileFormat) = 0;
};

// The engine built into this program (started on first use).
std::unique_ptr<IImageEngine> MakeImageEngine();
