#include "platform/ffmpegvideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>


namespace {

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The engine's size rules, given when the module is bound.
const TPxVideoHost* gHost = nullptr;

std::string CheckFrameSize(int64_t width, int64_t height, int64_t fileBytes) {
  return gHost->CheckFrameSize(width, height, fileBytes);
}

int64_t MaxDecodedPixels(int64_t fileBytes) { return gHost->MaxDecodedPixels(fileBytes); }

// The palette a BITMAPINFOHEADER carries after its 40 bytes, as FFmpeg's
// packet palette (opaque ARGB words). The demuxer hands it to the decoder
// with the first chunk only, which a seek skips.
std::vector<uint8_t> HeaderPalette(const AVCodecParameters& par) {
  const int bits = par.bits_per_coded_sample;
  if (bits <= 0 || bits > 8 || par.extradata_size < 4) return {};
  const int entries = std::min(1 << bits, par.extradata_size / 4);
  const uint8_t* src = par.extradata + par.extradata_size - 4 * entries;
  std::vector<uint8_t> palette(AVPALETTE_SIZE, 0);
  for (int i = 0; i < entries; ++i) {
    const uint8_t* q = src + 4 * i;  // blue, green, red, unused
    const uint32_t argb = 0xff000000u | q[2] << 16 | q[1] << 8 | q[0];
    std::memcpy(palette.data() + 4 * i, &argb, 4);  // entries are native 32-bit words
  }
  return palette;
}

class TFfmpegVideoFile : public IVideoFile {
 public:
  bool Open(const std::string& name, std::string& error);
  int32_t FrameCount() const override { return frames_; }
  int32_t Scale() const override { return scale_; }
  int32_t Rate() const override { return rate_; }
  bool ReadFrame(int32_t index, TPxVideoFrame& frame, std::string& error) override;

 private:
  enum class TDecoded { Found, Overshot, Failed };
  // Decodes forward from the current position into best the last frame
  // whose timestamp is at most target: a frame the file leaves out (an
  // empty chunk) repeats the one before it. Overshot: the first frame that
  // came out was already past target. firstTime: the first chunk's time.
  TDecoded DecodeUpTo(int64_t target, AVFrame& best, int64_t& firstTime, std::string& error);
  bool Convert(const AVFrame& decoded, TPxVideoFrame& frame, std::string& error);
  // The first chunk after a seek brings the header's palette along unless
  // it has one of its own; false when out of memory.
  bool AddPalette(AVPacket& packet);

  FormatPtr format_;
  CodecPtr codec_;
  ScalerPtr scaler_;
  int stream_ = -1;
  int64_t start_ = 0;  // timestamp of frame 0
  int64_t fileBytes_ = 0;
  int32_t frames_ = 0, scale_ = 0, rate_ = 0;
  int32_t bitCount_ = 24;
  // The stream header's palette (frames of 8 bits or fewer), empty without.
  std::vector<uint8_t> palette_;
  bool used_ = false;  // a frame was read since the file was opened
};

bool TFfmpegVideoFile::Open(const std::string& name, std::string& error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(name, ec);
  fileBytes_ = ec ? 0 : static_cast<int64_t>(std::min<uintmax_t>(size, INT64_MAX));

  // Only the AVI demuxer reading a plain file: a hostile file never reaches
  // another demuxer's probing, and no name reaches a network protocol.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  const std::string url = "file:" + name;
  int rc = avformat_open_input(&raw, url.c_str(), av_find_input_format("avi"), &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = "\"" + name + "\" cannot be read as an AVI file (" + AvError(rc) + ")";
    return false;
  }
  format_.reset(raw);
  // The stream list and frame sizes come from the AVI headers.
  for (unsigned i = 0; i < raw->nb_streams && stream_ < 0; ++i) {
    const AVStream* s = raw->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      stream_ = static_cast<int>(i);
  }
  if (stream_ < 0) {
    error = "\"" + name + "\" holds no video stream";
    return false;
  }
  const AVStream* st = raw->streams[stream_];
  const AVCodecParameters* par = st->codecpar;
  if (std::string why = CheckFrameSize(par->width, par->height, fileBytes_); !why.empty()) {
    error = why;
    return false;
  }
  // Finding the stream details decodes a few frames: under the same bound.
  const int64_t maxPixels = MaxDecodedPixels(fileBytes_);
  std::vector<AVDictionary*> perStream(raw->nb_streams, nullptr);
  for (AVDictionary*& d : perStream) av_dict_set_int(&d, "max_pixels", maxPixels, 0);
  rc = avformat_find_stream_info(raw, perStream.data());
  for (AVDictionary*& d : perStream) av_dict_free(&d);
  if (rc < 0) {
    error = "The streams of \"" + name + "\" cannot be read (" + AvError(rc) + ")";
    return false;
  }
  if (std::string why = CheckFrameSize(par->width, par->height, fileBytes_); !why.empty()) {
    error = why;
    return false;
  }
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) {
    error = "The video codec of \"" + name + "\" (" + avcodec_get_name(par->codec_id) + ") cannot be decoded";
    return false;
  }
  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_ || avcodec_parameters_to_context(codec_.get(), par) < 0) {
    error = "There is not enough memory to decode \"" + name + "\"";
    return false;
  }
  codec_->max_pixels = maxPixels;
  codec_->thread_count = 1;  // one frame at a time gains nothing from threads
  if ((rc = avcodec_open2(codec_.get(), decoder, nullptr)) < 0) {
    error = "The video decoder for \"" + name + "\" cannot start (" + AvError(rc) + ")";
    return false;
  }
  start_ = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const int64_t frames = st->nb_frames > 0 ? st->nb_frames : std::max<int64_t>(0, st->duration);
  frames_ = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
  // The AVI stream's time base is its header's scale / rate: one frame.
  scale_ = st->time_base.num;
  rate_ = st->time_base.den;
  if (par->bits_per_coded_sample > 0) bitCount_ = par->bits_per_coded_sample;
  palette_ = HeaderPalette(*par);
  return true;
}

bool TFfmpegVideoFile::ReadFrame(int32_t index, TPxVideoFrame& frame, std::string& error) {
  if (index < 0) {
    error = "There is no video frame " + std::to_string(index);
    return false;
  }
  FramePtr best(av_frame_alloc());
  if (!best) {
    error = "There is not enough memory to decode a video frame";
    return false;
  }
  // Frame n has the timestamp start + n (the time base is one frame). The
  // seek lands on the key frame at or before it; decoding runs forward.
  const int64_t target = start_ + index;
  int64_t seekTo = target, lastKey = INT64_MAX;
  for (;;) {
    const int rc = av_seek_frame(format_.get(), stream_, seekTo, AVSEEK_FLAG_BACKWARD);
    // A file without an index cannot seek, but its first frame is still
    // reachable from where the freshly opened file stands.
    if (rc < 0 && (index > 0 || used_)) {
      error = "Cannot seek to video frame " + std::to_string(index) + " (" + AvError(rc) + ")";
      return false;
    }
    used_ = true;
    avcodec_flush_buffers(codec_.get());
    int64_t key = AV_NOPTS_VALUE;
    const TDecoded got = DecodeUpTo(target, *best, key, error);
    if (got == TDecoded::Found) return Convert(*best, frame, error);
    // Frames that follow a key frame in the file but show before it cannot
    // be decoded from there: start one key frame earlier.
    if (got == TDecoded::Failed || key == AV_NOPTS_VALUE || key <= start_ || key >= lastKey) {
      if (error.empty()) error = "Video frame " + std::to_string(index) + " cannot be decoded";
      return false;
    }
    lastKey = key;
    seekTo = key - 1;
  }
}

TFfmpegVideoFile::TDecoded TFfmpegVideoFile::DecodeUpTo(int64_t target, AVFrame& best, int64_t& firstTime,
                                                          std::string& error) {
  PacketPtr packet(av_packet_alloc());
  FramePtr decoded(av_frame_alloc());
  if (!packet || !decoded) {
    error = "There is not enough memory to decode a video frame";
    return TDecoded::Failed;
  }
  // An AVI chunk carries no presentation time, only its place in the
  // stream. A frame comes out of the decoder with the time of the chunk
  // that pushed it out, which for a decoder that reorders is that many
  // chunks after its own place.
  int64_t last = AV_NOPTS_VALUE;
  bool haveBest = false, done = false, draining = false, overshot = false;
  std::string decodeError;
  // Takes one decoded frame; true when the frame sought is settled.
  auto take = [&](AVFrame& f) {
    int64_t ts = f.best_effort_timestamp;
    ts = ts != AV_NOPTS_VALUE ? ts - codec_->has_b_frames : last != AV_NOPTS_VALUE ? last + 1 : target;
    last = ts;
    if (ts > target) {
      overshot = !haveBest;
      return true;
    }
    av_frame_unref(&best);
    av_frame_move_ref(&best, &f);
    haveBest = true;
    return ts == target;
  };
  while (!done && !draining) {
    if (av_read_frame(format_.get(), packet.get()) < 0) {
      draining = true;  // end of file or unreadable data: flush what the decoder holds
      avcodec_send_packet(codec_.get(), nullptr);
    } else if (packet->stream_index != stream_ || packet->size == 0) {
      // An empty chunk is a dropped frame: the one before it shows on.
      av_packet_unref(packet.get());
      continue;
    } else {
      if (firstTime == AV_NOPTS_VALUE) {
        firstTime = packet->dts;
        if (!AddPalette(*packet)) {
          error = "There is not enough memory to decode a video frame";
          return TDecoded::Failed;
        }
      }
      const int rc = avcodec_send_packet(codec_.get(), packet.get());
      av_packet_unref(packet.get());
      if (rc < 0) decodeError = AvError(rc);  // a damaged chunk: later ones may still decode
    }
    int rc = 0;
    while (!done && (rc = avcodec_receive_frame(codec_.get(), decoded.get())) >= 0) done = take(*decoded);
    if (!done && rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) decodeError = AvError(rc);
  }
  if (haveBest) return TDecoded::Found;
  if (overshot) return TDecoded::Overshot;
  error = "The video frame cannot be decoded" + (decodeError.empty() ? std::string() : " (" + decodeError + ")");
  return TDecoded::Failed;
}

bool TFfmpegVideoFile::AddPalette(AVPacket& packet) {
  if (palette_.empty() || av_packet_get_side_data(&packet, AV_PKT_DATA_PALETTE, nullptr)) return true;
  uint8_t* side = av_packet_new_side_data(&packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
  if (!side) return false;
  std::copy(palette_.begin(), palette_.end(), side);
  return true;
}

bool TFfmpegVideoFile::Convert(const AVFrame& decoded, TPxVideoFrame& frame, std::string& error) {
  const int w = decoded.width, h = decoded.height;
  if (std::string why = CheckFrameSize(w, h, fileBytes_); !why.empty()) {
    error = why;
    return false;
  }
  const auto source = static_cast<AVPixelFormat>(decoded.format);
  scaler_.reset(sws_getCachedContext(scaler_.release(), w, h, source, w, h, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                     nullptr));
  if (!scaler_) {
    const char* pixels = av_get_pix_fmt_name(source);
    error = std::string("Video frames of the pixel format ") + (pixels ? pixels : "unknown") + " cannot be converted";
    return false;
  }
  // Rows aligned for the scaler's vector stores, which may write a little
  // past the last pixel of a row.
  const size_t stride = (static_cast<size_t>(w) * 3 + 63) / 64 * 64;
  try {
    frame.Bgr.assign(stride * static_cast<size_t>(h), 0);
  } catch (const std::bad_alloc&) {
    error = "There is not enough memory for a " + std::to_string(w) + " x " + std::to_string(h) + " video frame";
    return false;
  }
  uint8_t* planes[4] = {frame.Bgr.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(scaler_.get(), decoded.data, decoded.linesize, 0, h, planes, strides) != h) {
    error = "The video frame cannot be converted to 24-bit colour";
    return false;
  }
  frame.Width = w;
  frame.Height = h;
  frame.Stride = stride;
  frame.BitCount = bitCount_;
  return true;
}

}  // namespace

TFfmpegVideoReader::TFfmpegVideoReader() {
  // Messages reach the user through the dispatcher; FFmpeg's own would
  // only clutter the program's error output.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::unique_ptr<IVideoFile> TFfmpegVideoReader::Open(const std::string& fileName, std::string& error) {
  auto file = std::make_unique<TFfmpegVideoFile>();
  if (!file->Open(fileName, error)) return nullptr;
  return file;
}

extern "C" IVideoReader* PxVideoReader(const TPxVideoHost* host) {
  static const TPxVideoHost rules = *host;
  gHost = &rules;
  static TFfmpegVideoReader reader;
  return &reader;
}
