// Video frames of AVI files, decoded by FFmpeg (libavformat, libavcodec,
// libswscale): the first video stream, any codec FFmpeg decodes, every
// frame delivered as 24-bit blue, green, red.
#pragma once

#include "core/platformsources.h"

class TFfmpegVideoReader : public IVideoReader {
 public:
  // Silences FFmpeg's own logging (once per process).
  TFfmpegVideoReader();
  std::unique_ptr<IVideoFile> Open(const std::string& fileName, std::string& error) override;
};
