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
  // Converted, but not cleanly: the load ended early or was patched up
  // (the engine's warning), or the original could not be deleted.
  std::string warning;
  bool sourceDeleted = false;

  bool ConvertedCleanly() const { return outcome == TEntryOutcome::Converted && warning.empty(); }
  bool ConvertedWithWarning() const { return outcome == TEntryOutcome::Converted && !warning.empty(); }
};

// The colour operations and save parameters of output format formatIndex
// (its row's step), applied to a loaded image.
void ApplyFormatStep(IImageJob& job, int formatIndex, TColorMode mode, const ConversionSettings& settings);

// Converts source into output (already decided by the overwrite policy)
// with the run's format, colour mode and delete choice. Never throws: an
// error raised by the engine becomes a Failed result with its message. The
// output is written under a temporary name, flushed to disk and renamed
// over output only after a save that succeeded, so a failed save leaves no
// partial file and leaves any file already at output as it was. Files are
// told apart by identity (FileIdentity), not by name: the output never
// replaces a file the run wrote for another entry (it takes a numbered
// name instead), nor its own source after a load that ended with a
// warning. A load with a warning gives a Converted result carrying it, and
// its source is never deleted; otherwise the source is deleted (when
// asked) only when its name still leads to the file converted and not to
// the output.
EntryResult ConvertFile(IImageEngine& engine, const std::filesystem::path& source,
                        const std::filesystem::path& output, BatchRunState& state,
                        const ConversionSettings& settings);
