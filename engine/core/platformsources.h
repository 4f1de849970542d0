// Sources the engine cannot read on its own: Windows metafiles (drawn by a
// renderer), video files (decoded by a media library) and web addresses
// (fetched by an HTTP client). The engine asks through these interfaces;
// the platform layer installs the implementations once at start-up. With
// none installed, those loads fail with a plain message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- Windows metafiles (WMF, placeable WMF, EMF) ----

class IMetafilePicture {
 public:
  virtual ~IMetafilePicture() = default;
  virtual bool IsEnhanced() const = 0;
  // Natural size in pixels at the given resolution (dots per inch).
  virtual int32_t NaturalWidth(int32_t dpi) const = 0;
  virtual int32_t NaturalHeight(int32_t dpi) const = 0;
  // Draws the whole picture scaled to width x height over a background
  // colour (0x00BBGGRR) and hands the result to the sink in bands of rows,
  // top band first, so that no raster of the whole picture is needed
  // besides the caller's. A band's pixels are 4 bytes each: blue, green,
  // red, unused. The sink answers false to stop. False, with a message,
  // when the records are malformed or the sink stopped.
  using BandSink = std::function<bool(int32_t firstRow, int32_t rows, const uint8_t* bgrx, size_t stride)>;
  virtual bool Draw(int32_t width, int32_t height, uint32_t background, const BandSink& sink,
                    std::string& error) = 0;
};

class IMetafileRenderer {
 public:
  virtual ~IMetafileRenderer() = default;
  // Parses a metafile held in memory; none, with a message, when it is not
  // a metafile or is malformed.
  virtual std::unique_ptr<IMetafilePicture> Open(const uint8_t* data, size_t size, std::string& error) = 0;
};

// ---- video files ----

struct TPxVideoFrame {
  int32_t Width = 0, Height = 0;
  int32_t BitCount = 24;     // bits per pixel of the stream's own frames
  size_t Stride = 0;         // bytes from one row of Bgr to the next
  std::vector<uint8_t> Bgr;  // Height rows of Width 24-bit pixels, top row first
};

class IVideoFile {
 public:
  virtual ~IVideoFile() = default;
  virtual int32_t FrameCount() const = 0;
  // Frame timing as scale / rate seconds per frame.
  virtual int32_t Scale() const = 0;
  virtual int32_t Rate() const = 0;
  // Decodes exactly frame index (0 = first); false, with a message, when it
  // cannot be decoded or its size is refused by the image size check.
  virtual bool ReadFrame(int32_t index, TPxVideoFrame& frame, std::string& error) = 0;
};

// The engine's size rules for decoded frames, handed to a video reader
// that is loaded apart from the engine: an empty answer allows the frame,
// otherwise it is the message for the user.
struct TPxVideoHost {
  std::string (*CheckFrameSize)(int64_t width, int64_t height, int64_t fileBytes) = nullptr;
  // The most pixels the decoder may allocate for one frame of such a file.
  int64_t (*MaxDecodedPixels)(int64_t fileBytes) = nullptr;
};

class IVideoReader {
 public:
  virtual ~IVideoReader() = default;
  // Opens the first video stream of a file; none, with a message, on failure.
  virtual std::unique_ptr<IVideoFile> Open(const std::string& fileName, std::string& error) = 0;
};

// ---- web addresses ----

// What one download may take; tests shorten them.
struct TPxHttpLimits {
  size_t MaxBytes = size_t(256) << 20;  // a longer body fails the request
  int32_t ConnectTimeoutMs = 30000;
  int32_t TotalTimeoutMs = 300000;      // the whole transfer, redirects included
};

struct TPxHttpRequest {
  std::string Url;  // "http://" or "https://"
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  TPxHttpLimits Limits;
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Fetches the body of a successful (2xx) GET; false, with a message for
  // the user (never carrying the proxy password), otherwise: an error
  // status, a body over the limit, a time-out, too many redirects.
  virtual bool Get(const TPxHttpRequest& request, std::vector<uint8_t>& body, std::string& error) = 0;
};

// The installed services; null until the platform layer installs them.
IMetafileRenderer* MetafileRenderer();
IVideoReader* VideoReader();
IHttpClient* HttpClient();
void InstallMetafileRenderer(IMetafileRenderer* renderer);
void InstallVideoReader(IVideoReader* reader);
void InstallHttpClient(IHttpClient* client);
