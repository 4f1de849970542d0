// The resolution tags of a TIFF page or EXIF block written (XResolution,
// YResolution, ResolutionUnit).
#pragma once

class TIOParams;
class TTiffTagList;

// The EXIF fields' own values and unit (inch or centimetre) when they
// agree with the image's resolution, or the image has none; otherwise the
// image's resolution in dots per inch, the default when it has none. A
// unit is never changed without converting its values, and 0 is never
// written.
void PutTiffResolution(TTiffTagList& tags, const TIOParams& p);
