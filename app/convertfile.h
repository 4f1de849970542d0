// The conversion of one file: load, colour step, save parameters, a save
// that replaces its target only when complete, and the optional deletion
// of the source.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/fileidentity.h"

#include "app/formatsteps.h"
#include "app/outformats.h"

class IImageEngine;
class IImageJob;
class TIOParams;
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
  bool verified = false;     // the output was read back and matched what was written
  bool doneEarlier = false;  // Skipped: a run before this one converted it (its journal says so)
  // What the conversion handled: the source's and output's sizes in bytes,
  // the image's size in pixels (0 when unknown) and the time it took.
  uint64_t inputBytes = 0, outputBytes = 0;
  int32_t width = 0, height = 0;
  double milliseconds = 0;

  bool ConvertedCleanly() const { return outcome == TEntryOutcome::Converted && warning.empty(); }
  bool ConvertedWithWarning() const { return outcome == TEntryOutcome::Converted && !warning.empty(); }
};

// An output just put in place under its final name, its original not yet
// deleted.
struct PlacedOutput {
  std::filesystem::path source, output;
  FileIdentity sourceId;
  bool warning = false;   // the load ended with a warning
  bool verified = false;  // read back and found as written
};
// Told of each placed output, to record it; answers why it could not, which
// keeps the original, as nothing then records that its output is there.
using OutputPlacedHook = std::function<std::string(const PlacedOutput& placed)>;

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
// the output, and, when state.Verify is set (the command line sets it
// whenever originals are deleted), after the output was read back (before
// it takes its name): its pixel size, and for lossless formats its pixels,
// must be those written, else the entry fails and the output is not kept.
EntryResult ConvertFile(IImageEngine& engine, const std::filesystem::path& source,
                        const std::filesystem::path& output, BatchRunState& state,
                        const ConversionSettings& settings, const OutputPlacedHook& placed = {});

// Whether the output format, with these save parameters, keeps every pixel
// of the image it is given (then a verification compares pixels, not only
// sizes).
bool IsLosslessOutput(int32_t fileFormat, const TIOParams& params);
