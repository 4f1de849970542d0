// BatchRunState: the choices of one batch run and its running state, shared
// by the front end that starts the run and the conversion of each file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/fileidentity.h"
#include "app/outformats.h"

struct BatchRunState {
  std::filesystem::path DestinationFolder;
  std::string NamePrefix;
  uint8_t OutputFormatIndex = 0;  // into kOutputFormats
  TColorMode ColorMode = cmTrueColor;
  bool OverwriteExisting = false;  // replace files of the same name without asking
  bool DeleteOriginals = false;    // delete each source after its successful save
  // Read every output back before it takes its final name: a size or, for
  // lossless formats, pixels other than written fail the entry.
  bool Verify = false;
  // Turn every picture upright by its orientation tag (then set to 1), also
  // for output formats that could keep the tag.
  bool AutoOrient = false;
  // The answer to the overwrite question, asked at most once per run;
  // OverwriteAsked is cleared when a run starts.
  bool OverwriteAsked = false;
  bool OverwriteAnswer = false;
  std::atomic<int32_t> CurrentIndex{-1};  // the worklist entry last started
  // Set by Cancel (any thread): no entry is started after it.
  std::atomic<bool> CancelRequested{false};
  // The files this run has written, so that no conversion replaces one
  // written for another entry, whatever name leads to it; emptied when a
  // run starts.
  FileIdentitySet Written;
};
