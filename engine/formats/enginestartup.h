// Start-up of the image engine: the one place that fills the format table
// with the built-in codecs and installs the process-wide coders (LZW). The
// program, pictomorph-cli, the fuzz targets and the tests all call it.
#pragma once

// Safe to call any number of times and from several threads; the work is
// done once.
void StartImageEngine();
