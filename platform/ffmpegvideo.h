// Video frames of AVI files, decoded by FFmpeg (libavformat, libavcodec,
// libswscale): the first video stream, any codec FFmpeg decodes, every
// frame delivered as 24-bit blue, green, red. Built as a module of its own
// (libpxvideo.so), loaded on the first video load: FFmpeg pulls in a
// hundred libraries that no other load needs.
#pragma once

#include "core/platformsources.h"

class TFfmpegVideoReader : public IVideoReader {
 public:
  // Silences FFmpeg's own logging (once per process).
  TFfmpegVideoReader();
  std::unique_ptr<IVideoFile> Open(const std::string& fileName, std::string& error) override;
};

// The module's one export: the reader, bound to the engine's size rules.
extern "C" IVideoReader* PxVideoReader(const TPxVideoHost* host);
