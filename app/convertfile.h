// The conversion of one file: load, colour step, save parameters, a save
// that replaces its target only when complete, and the optional deletion
// of the source.
#pragma once

#include <filesystem>
#include <string>

#include "app/formatsteps.h"
#include "app/outformats.h"

class IImageEngine;
class IImageJob;
struct BatchRunState;
struct ConversionSettings;

enum class TEntryOutcome : uint8_t { Converted, Skipped, Failed };

struct EntryResult {
  TEntryOutcome outcome = TEntryOutcome::Skipped;
  std::filesystem::path output;  // the file written (Converted only)
  std::string reason;            // why it was skipped or failed
  std::string warning;           // Converted, but something asked for was not done
  bool sourceDeleted = false;
};

// The colour operations and save parameters of output format formatIndex
// (its row's step), applied to a loaded image.
void ApplyFormatStep(IImageJob& job, int formatIndex, TColorMode mode, const ConversionSettings& settings);

// Converts source into output (already decided by the overwrite policy)
// with the run's format, colour mode and delete choice. Never throws: an
// error raised by the engine becomes a Failed result with its message. The
// output is written under a temporary name and renamed over output only
// after a save that succeeded, so a failed save leaves no partial file and
// leaves any file already at output as it was. The source is deleted (when
// asked) only after that, and never when output is the source itself.
EntryResult ConvertFile(IImageEngine& engine, const std::filesystem::path& source,
                        const std::filesystem::path& output, const BatchRunState& state,
                        const ConversionSettings& settings);
