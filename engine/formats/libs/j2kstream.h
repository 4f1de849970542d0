// Binds OpenJPEG's stream callbacks to an engine stream, so the library
// reads and writes the caller's stream directly (no temporary files), and
// collects the library's error and warning messages for one codec run.
#pragma once

#include <cstdint>
#include <string>

#include <openjpeg.h>

class TPxStream;
struct TProgressRec;

// The engine stream behind an OpenJPEG stream. Offsets the library asks
// for count from base, the stream position where the image starts. A write
// the stream does not fully accept fails the progress record.
struct TJ2kStreamBinding {
  TPxStream* stream = nullptr;
  int64_t base = 0;
  TProgressRec* progress = nullptr;  // for short writes; may be null
  bool shortWrite = false;
};

// An OpenJPEG stream over the binding; null when the library cannot make
// one. The binding must outlive the stream (opj_stream_destroy).
opj_stream_t* CreateJ2kInputStream(TJ2kStreamBinding& binding, uint64_t length);
opj_stream_t* CreateJ2kOutputStream(TJ2kStreamBinding& binding);

// Owners of OpenJPEG's objects.
struct TJ2kCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TJ2kStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TJ2kImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// The messages OpenJPEG reported during one codec run.
struct TJ2kMessages {
  std::string firstError;
  std::string lastError;
  std::string lastWarning;
  int warnings = 0;

  // The error to show the user: the library's first one, trimmed, or the
  // given fallback when it said nothing.
  std::string Reason(const std::string& fallback) const;
};

// Routes the codec's error and warning messages into messages (information
// messages are dropped).
void CollectJ2kMessages(opj_codec_t* codec, TJ2kMessages& messages);
