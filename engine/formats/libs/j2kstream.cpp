/*
 * Connects OpenJPEG's C callbacks to the program's own stream and collects the messages its codec
 * reports. The binding travels as user data to the read, write, skip and seek callbacks, and a
 * TJ2kMessages reaches the message callbacks the same way. Only their addresses are passed on, so
 * both must outlive their use by OpenJPEG.
 */
#include "formats/libs/j2kstream.h"

#include <string>

#include "core/progress.h"
#include "core/pxstream.h"

namespace {

constexpr OPJ_SIZE_T kChunk = 1 << 16;

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& b = *static_cast<TJ2kStreamBinding*>(user);
  const size_t got = b.stream->Read(buffer, count);
  // OpenJPEG takes (size_t)-1, not 0, as the end of the stream.
  return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& b = *static_cast<TJ2kStreamBinding*>(user);
  const size_t put = b.stream->Write(buffer, count);
  // A partial write counts as a failure. The flag records it even when the binding has no progress
  // object to report to.
  if (put != count) {
    b.shortWrite = true;
    if (b.progress) b.progress->Fail("The JPEG 2000 data could not be written completely (the disk may be full)");
    return static_cast<OPJ_SIZE_T>(-1);
  }
  return put;
}

OPJ_OFF_T SkipFn(OPJ_OFF_T count, void* user) {
  auto& b = *static_cast<TJ2kStreamBinding*>(user);
  const int64_t from = b.stream->Position();
  const int64_t to = b.stream->Seek(from + count, soBeginning);
  if (to != from + count) return static_cast<OPJ_OFF_T>(-1);
  return count;
}

OPJ_BOOL SeekFn(OPJ_OFF_T offset, void* user) {
  auto& b = *static_cast<TJ2kStreamBinding*>(user);
  if (offset < 0) return OPJ_FALSE;
  // OpenJPEG's offsets count from base: with base 100, offset 12 seeks to 112.
  return b.stream->Seek(b.base + offset, soBeginning) == b.base + offset ? OPJ_TRUE : OPJ_FALSE;
}

opj_stream_t* Create(TJ2kStreamBinding& b, bool input) {
  opj_stream_t* s = opj_stream_create(kChunk, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  // The null free function leaves the binding with its owner when the stream is destroyed.
  opj_stream_set_user_data(s, &b, nullptr);
  opj_stream_set_skip_function(s, SkipFn);
  opj_stream_set_seek_function(s, SeekFn);
  if (input)
    opj_stream_set_read_function(s, ReadFn);
  else
    opj_stream_set_write_function(s, WriteFn);
  return s;
}

// Strips trailing line ends, spaces and full stops so that the text fits inside a longer message.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

void OnError(const char* msg, void* user) {
  auto& m = *static_cast<TJ2kMessages*>(user);
  m.lastError = Trim(msg ? msg : "");
  // Kept apart for Reason(), since later errors may only follow from the first.
  if (m.firstError.empty()) m.firstError = m.lastError;
}

void OnWarning(const char* msg, void* user) {
  auto& m = *static_cast<TJ2kMessages*>(user);
  m.lastWarning = Trim(msg ? msg : "");
  ++m.warnings;
}

void OnInfo(const char*, void*) {}

}  // namespace

opj_stream_t* CreateJ2kInputStream(TJ2kStreamBinding& b, uint64_t length) {
  opj_stream_t* s = Create(b, true);
  // The length counts from base, as the offsets do; OpenJPEG works out from it how many bytes are
  // left.
  if (s) opj_stream_set_user_data_length(s, length);
  return s;
}

opj_stream_t* CreateJ2kOutputStream(TJ2kStreamBinding& b) { return Create(b, false); }

std::string TJ2kMessages::Reason(const std::string& fallback) const {
  return firstError.empty() ? fallback : firstError;
}

void CollectJ2kMessages(opj_codec_t* codec, TJ2kMessages& m) {
  opj_set_error_handler(codec, OnError, &m);
  opj_set_warning_handler(codec, OnWarning, &m);
  opj_set_info_handler(codec, OnInfo, &m);
}
