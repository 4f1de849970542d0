// libjpeg's error handling for the engine: the exception the JPEG encoder
// raises, and the error manager every compress and decompress object gets.
// Fatal library errors jump back to the codec (never through libjpeg's C
// frames by exception); warnings are counted, nothing is printed.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "core/pxerror.h"

struct TProgressRec;

// A libjpeg error while encoding; the message is the library's text with
// its parameters shown as "?".
class EPxJpegException : public EPxError {
 public:
  explicit EPxJpegException(const std::string& message) : EPxError(message) {}
};

struct TPxJpegErrorMgr {
  jpeg_error_mgr pub;            // first: libjpeg sees only this part
  std::jmp_buf jump;             // where a fatal error returns to
  TProgressRec* progress = nullptr;  // its abort flag is raised on a fatal error; may be cleared
  int warnings = 0;              // warnings since the last reset
  int lastWarning = 0;           // message code of the last one
  // The first warning that says the data itself was damaged (anything but
  // the end of the data, which the source manager reports): 0 when none.
  int firstDamage = 0;
  char damageText[JMSG_LENGTH_MAX] = {};  // its text, parameters filled in
  void (*libraryFormat)(j_common_ptr, char*) = nullptr;  // libjpeg's own formatter
  char text[JMSG_LENGTH_MAX] = {};  // the fatal error's text
};

// Fills the manager with the engine's handlers; answers the part to hand to
// the library object (cinfo.err).
jpeg_error_mgr* InstallJpegErrorMgr(TPxJpegErrorMgr& mgr, TProgressRec* progress);

// The library's text for a message code with every printf parameter shown
// as one "?" ("Invalid component ID ? in SOS"); "Corrupted" for a code the
// library has no text for.
std::string JpegMessageText(const jpeg_error_mgr& err, int code);
