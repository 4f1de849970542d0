/*
 * Turns libjpeg's error callbacks into jumps and counters. A fatal error stores its text, aborts
 * the progress record and jumps to mgr.jump, so a setjmp on it must be live around library calls.
 * Warnings are counted and decoding goes on.
 */
#include "formats/libs/jpegerror.h"

#include <cctype>
#include <cstring>

#include <jerror.h>

#include "core/progress.h"

namespace {

// Works only while pub is the first member, since libjpeg holds just its address.
TPxJpegErrorMgr& Mgr(j_common_ptr cinfo) { return *reinterpret_cast<TPxJpegErrorMgr*>(cinfo->err); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  TPxJpegErrorMgr& m = Mgr(cinfo);
  {  // the text is gone before the jump, which would skip its destructor
    const std::string text = JpegMessageText(m.pub, m.pub.msg_code);
    std::snprintf(m.text, sizeof m.text, "%s", text.c_str());
  }
  if (m.progress) m.progress->Abort();
  std::longjmp(m.jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  TPxJpegErrorMgr& m = Mgr(cinfo);
  if (level != -1) return;  // trace messages
  ++m.warnings;
  m.lastWarning = m.pub.msg_code;
  // Zero means no damage yet. A premature end is counted but not kept here; the loader judges it
  // from the source's state.
  if (m.firstDamage == 0 && m.pub.msg_code != JWRN_JPEG_EOF) {
    m.firstDamage = m.pub.msg_code;
    // Formatted now: the parameters belong to this message only.
    if (m.libraryFormat) m.libraryFormat(cinfo, m.damageText);
  }
}

void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }

// libjpeg calls this as it starts a datastream, so warnings from a separate tables stream are not
// charged to the image.
void ResetErrorMgr(j_common_ptr cinfo) {
  TPxJpegErrorMgr& m = Mgr(cinfo);
  m.warnings = 0;
  m.lastWarning = 0;
  m.firstDamage = 0;
  m.damageText[0] = 0;
  m.pub.num_warnings = 0;
  m.pub.msg_code = 0;
}

// Length of the printf conversion that starts at s[0] == '%'.
size_t ConversionLength(const char* s) {
  // For "%-5.2ld" i passes the flag (2), the digits (5) and the l (6); the d makes 7.
  size_t i = 1;
  while (s[i] && std::strchr("-+ #0", s[i])) ++i;
  while (s[i] && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '*')) ++i;
  while (s[i] && std::strchr("hlLqjzt", s[i])) ++i;
  return s[i] ? i + 1 : i;
}

}  // namespace

std::string JpegMessageText(const jpeg_error_mgr& err, int code) {
  const char* format = nullptr;
  if (code >= 0 && code <= err.last_jpeg_message && err.jpeg_message_table) format = err.jpeg_message_table[code];
  if (!format) return "Corrupted";
  std::string out;
  for (const char* s = format; *s;) {
    if (*s == '%' && s[1] == '%') {
      out += '%';
      s += 2;
    } else if (*s == '%') {
      // The parameters are not filled in: "0x%02x" gives "0x?".
      out += '?';
      s += ConversionLength(s);
    } else {
      out += *s++;
    }
  }
  return out;
}

jpeg_error_mgr* InstallJpegErrorMgr(TPxJpegErrorMgr& mgr, TProgressRec* progress) {
  jpeg_std_error(&mgr.pub);
  // Saved before FormatMessage replaces it below; EmitMessage needs the library's formatter.
  mgr.libraryFormat = mgr.pub.format_message;
  mgr.pub.error_exit = ErrorExit;
  mgr.pub.emit_message = EmitMessage;
  mgr.pub.output_message = OutputMessage;
  mgr.pub.format_message = FormatMessage;
  mgr.pub.reset_error_mgr = ResetErrorMgr;
  mgr.progress = progress;
  mgr.warnings = 0;
  mgr.lastWarning = 0;
  mgr.firstDamage = 0;
  mgr.damageText[0] = 0;
  mgr.text[0] = 0;
  return &mgr.pub;
}
