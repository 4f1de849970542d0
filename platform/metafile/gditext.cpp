// Text output of the device context: the selected font mapped to a
// fontconfig family, alignment, escapement, character advances, opaque
// backgrounds and clipping rectangles.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/metafile/gdidevice.h"
#include "platform/metafile/mfcharset.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLargestMaskedGlyph = 512;
constexpr double kLargestGlyph = 16384;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Windows faces that fontconfig has no alias for go to its generic
// families; the others (Arial, Times New Roman, Courier New, Symbol...) are
// passed on, since fontconfig maps them to metric-compatible fonts
// (Liberation, Nimbus) or its default sans-serif face.
std::string FontFamily(const std::string& face) {
  static const char* const kSans[] = {"ms sans serif", "microsoft sans serif", "tahoma", "verdana", "segoe ui",
                                      "calibri", "lucida sans unicode", "trebuchet ms", "system", "small fonts",
                                      "arial unicode ms", "ms shell dlg", "ms shell dlg 2"};
  static const char* const kSerif[] = {"ms serif", "georgia", "cambria", "book antiqua", "garamond",
                                       "roman", "palatino linotype", "century schoolbook"};
  static const char* const kMono[] = {"lucida console", "consolas", "fixedsys", "terminal", "modern"};
  const std::string f = Lower(face);
  if (f.empty()) return "sans-serif";
  for (const char* n : kSans) if (f == n) return "sans-serif";
  for (const char* n : kSerif) if (f == n) return "serif";
  for (const char* n : kMono) if (f == n) return "monospace";
  return face;
}

}  // namespace

void TGdiDevice::TextOut(double x, double y, const std::vector<uint32_t>& text, const std::vector<double>& dx,
                         uint32_t options, const double* rect) {
  if (inPath_) return;  // glyph outlines in paths are not drawn
  const bool updateCp = (s_.textAlign & 1) != 0;
  const TGdiPoint at = updateCp ? s_.cur : TGdiPoint{x, y};
  const TPixBox anywhere = {-kPixFar, -kPixFar, kPixFar, kPixFar};
  if (updateCp) {
    // Text that moves the current position is always laid out, since
    // later records depend on where it ends.
    if (!survey_) ApplyClip(anywhere);
  } else if (survey_) {
    // The survey lays the text out to learn where it reaches.
    TPixBox box;
    DrawTextRun(text, dx, at, options, rect, &box);
    if (rect && (options & 2))
      box = Union(box, CornersBounds({{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}}));
    Draws(box);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    return;
  } else if (!Draws(anywhere)) {
    return;
  }
  if (rect && (options & 2)) FillSolid(rect[0], rect[1], rect[2], rect[3], s_.bkColor);
  cairo_save(cr_);
  if (rect && (options & 4)) {
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    AddLogicalRect(rect[0], rect[1], rect[2], rect[3]);
    cairo_clip(cr_);
  }
  DrawTextRun(text, dx, at, options, rect, nullptr);
  cairo_restore(cr_);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
}

void TGdiDevice::DrawTextRun(const std::vector<uint32_t>& text, const std::vector<double>& dx, TGdiPoint at,
                             uint32_t options, const double* rect, TPixBox* measure) {
  if (measure) *measure = {};
  const TGdiXform f = FullXform();
  const double scaleX = std::hypot(f.m11, f.m12), scaleY = std::hypot(f.m21, f.m22);
  const TGdiFont& font = s_.font;
  double size = font.height == 0 ? 16 * std::sqrt(std::fabs(base_.Determinant())) : std::fabs(font.height) * scaleY;
  // FreeType refuses sizes past 16 bits of pixels, and a refusal would stop
  // all further drawing on the context; none that large can show anyway.
  if (!(size >= 0.5 && size <= kLargestGlyph)) return;
  cairo_identity_matrix(cr_);
  cairo_select_font_face(cr_, FontFamily(font.face).c_str(),
                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr_, fo);
  cairo_font_options_destroy(fo);
  cairo_set_font_size(cr_, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  if (font.height > 0 && fe.ascent + fe.descent > 0) {
    // A positive height is the cell height: ascent plus descent.
    size = size * size / (fe.ascent + fe.descent);
    if (!(size >= 0.5 && size <= kLargestGlyph)) return;
    cairo_set_font_size(cr_, size);
    cairo_font_extents(cr_, &fe);
  }
  // Each character's UTF-8 form and its advance along the baseline.
  std::vector<std::string> glyphs(text.size());
  std::vector<double> advance(text.size());
  double total = 0, least = 0, most = 0;  // the pen's reach along the baseline
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x20) AppendUtf8(glyphs[i], text[i]);
    if (i < dx.size()) {
      advance[i] = dx[i] * scaleX;
    } else if (!glyphs[i].empty()) {
      cairo_text_extents_t te;
      cairo_text_extents(cr_, glyphs[i].c_str(), &te);
      advance[i] = te.x_advance;
    }
    total += advance[i];
    least = std::min(least, total), most = std::max(most, total);
  }
  total = std::clamp(total, -1.0e6, 1.0e6);
  const uint32_t h = s_.textAlign & 6, v = s_.textAlign & 24;
  const double ox = h == 2 ? -total : h == 6 ? -total / 2 : 0;
  const double oy = v == 0 ? fe.ascent : v == 8 ? -fe.descent : 0;
  const TGdiPoint p = ToDevice(at.x, at.y);
  cairo_translate(cr_, p.x, p.y);
  cairo_rotate(cr_, -(font.escapement / 10.0) * kPi / 180.0);
  if (measure) {
    // Every pen position the run passes, widened by twice the size for the
    // glyphs drawn there, their overhangs and the lines under them.
    double x1 = kPixFar, y1 = kPixFar, x2 = -kPixFar, y2 = -kPixFar;
    for (double cx : {ox + least - 2 * size, ox + most + 2 * size})
      for (double cy : {oy - fe.ascent - 2 * size, oy + fe.descent + 2 * size}) {
        double dxp = cx, dyp = cy;
        cairo_user_to_device(cr_, &dxp, &dyp);
        x1 = std::min(x1, dxp), y1 = std::min(y1, dyp), x2 = std::max(x2, dxp), y2 = std::max(y2, dyp);
      }
    if (std::isfinite(x1 + y1 + x2 + y2))
      *measure = {static_cast<int32_t>(std::clamp(std::floor(x1), -1.0e9, 1.0e9)) - 1,
                  static_cast<int32_t>(std::clamp(std::floor(y1), -1.0e9, 1.0e9)) - 1,
                  static_cast<int32_t>(std::clamp(std::ceil(x2), -1.0e9, 1.0e9)) + 2,
                  static_cast<int32_t>(std::clamp(std::ceil(y2), -1.0e9, 1.0e9)) + 2};
    else
      *measure = {-kPixFar, -kPixFar, kPixFar, kPixFar};
    return;
  }
  if (s_.bkMode == 2 && !(rect && (options & 2))) {
    cairo_rectangle(cr_, ox, oy - fe.ascent, total, fe.ascent + fe.descent);
    SetSource(s_.bkColor);
    cairo_fill(cr_);
  }
  SetSource(s_.textColor);
  double pen = ox;
  // Large glyphs are filled as outlines: their masks would be huge.
  const bool outlines = size > kLargestMaskedGlyph;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (!glyphs[i].empty() && std::fabs(pen) < 1.0e6) {
      cairo_move_to(cr_, pen, oy);
      if (outlines) {
        cairo_text_path(cr_, glyphs[i].c_str());
        cairo_fill(cr_);
      } else {
        cairo_show_text(cr_, glyphs[i].c_str());
      }
    }
    pen += advance[i];
  }
  const double thick = std::max(1.0, std::round(size / 14));
  cairo_new_path(cr_);
  if (font.underline || font.strikeOut) {
    if (font.underline) cairo_rectangle(cr_, ox, oy + std::max(1.0, fe.descent / 3), total, thick);
    if (font.strikeOut) cairo_rectangle(cr_, ox, oy - fe.ascent / 3, total, thick);
    cairo_fill(cr_);
  }
  if ((s_.textAlign & 1) && scaleX > 0) s_.cur.x += (f.m11 < 0 ? -total : total) / scaleX;
}
