#include "app/convertfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <tuple>

#include "app/batchstate.h"
#include "app/convsettings.h"
#include "app/crashpoint.h"
#include "app/fileidentity.h"
#include "app/formatsteps.h"
#include "app/imageengine.h"
#include "app/outputnaming.h"
#include "app/tempfile.h"
#include "core/ioparams.h"
#include "formats/orientationtag.h"

namespace fs = std::filesystem;

std::pair<int32_t, int32_t> IImageJob::PixelSize() { return {Params().ImageWidth, Params().ImageHeight}; }

bool IsLosslessOutput(int32_t fileFormat, const TIOParams& params) {
  // Formats whose writers store the pixels they are given: palette
  // reductions happen before the save, in the format's step. GIF reduces
  // colours itself, JPEG and JPEG 2000 may lose detail, an icon is resized,
  // and RGB taken through CMYK and back does not come back whole.
  constexpr int32_t kTiffCmyk = 5;
  switch (fileFormat) {
    case 1: return params.TiffPhotometric != kTiffCmyk;  // TIFF
    case 4: case 5: case 8: case 11: case 12: return true;  // PCX, BMP, PNG, Targa, PNM
    default: return false;
  }
}

void ApplyFormatStep(IImageJob& job, int formatIndex, TColorMode mode, const ConversionSettings& s) {
  if (formatIndex >= 0 && formatIndex < kOutputFormatCount) kOutputFormats[formatIndex].step(job, mode, s);
}

namespace {

EntryResult Failure(std::string reason) {
  EntryResult r;
  r.outcome = TEntryOutcome::Failed;
  r.reason = std::move(reason);
  return r;
}

std::string ReasonOr(IImageJob& job, const char* fallback) {
  std::string message = job.ErrorMessage();
  return message.empty() ? fallback : message;
}

// Deletes the source when its name still leads to the file converted
// (sourceId) and not to the output written (outputId). Answers whether it
// did; why when it did not, unless the output simply took the source's
// own place (the one copy left, which must stay).
bool DeleteSource(const fs::path& source, const FileIdentity& sourceId, const FileIdentity& outputId,
                  std::string& why) {
  const std::optional<FileIdentity> now = IdentityOf(source);
  if (!now) {
    why = "the original could not be deleted: it is gone";
    return false;
  }
  if (*now == outputId) return false;
  if (*now != sourceId) {
    why = "the original was not deleted: its name now leads to another file";
    return false;
  }
  std::error_code ec;
  if (fs::remove(source, ec)) return true;
  why = "the original could not be deleted: " + (ec ? ec.message() : std::string("it is gone"));
  return false;
}

// The pixel size and digest of the image about to be saved, to compare with
// what a verification reads back.
struct WrittenImage {
  std::pair<int32_t, int32_t> size;
  std::string digest;  // empty: pixels not compared
};

// Reads the saved file back; empty when it holds what was written, else why not.
std::string VerifySaved(IImageEngine& engine, const fs::path& saved, int32_t fileFormat, const WrittenImage& written) {
  std::unique_ptr<IImageJob> back = engine.NewJob();
  if (!back->Load(saved)) return "the output could not be read back: " + ReasonOr(*back, "unknown error");
  if (!back->LoadWarning().empty()) return "the output read back with a warning: " + back->LoadWarning();
  // An icon holds the image in several fixed sizes.
  constexpr int32_t kIcon = 6;
  const auto size = back->PixelSize();
  if (fileFormat != kIcon && size != written.size)
    return "the output read back is " + std::to_string(size.first) + " x " + std::to_string(size.second) +
           " pixels, not " + std::to_string(written.size.first) + " x " + std::to_string(written.size.second);
  if (!written.digest.empty() && back->PixelDigest() != written.digest)
    return "the output read back holds other pixels than were written";
  return {};
}

EntryResult Convert(IImageEngine& engine, const fs::path& source, const fs::path& output, BatchRunState& state,
                    const ConversionSettings& settings, const OutputPlacedHook& placed) {
  const int index = state.OutputFormatIndex;
  if (index < 0 || index >= kOutputFormatCount) return Failure("no such output format");
  // The file converted, as the file system knows it: every "same file"
  // question below compares with this.
  const std::optional<FileIdentity> sourceId = IdentityOf(source);
  if (!sourceId) return Failure(std::string("the file could not be opened: ") + std::strerror(errno));
  std::unique_ptr<IImageJob> job = engine.NewJob();
  if (!job->Load(source)) return Failure(ReasonOr(*job, "the file could not be read"));
  // A load that succeeded on data that ended early or that a library
  // patched up: the output may lack what the original holds.
  const std::string loadWarning = job->LoadWarning();
  // The orientation tag travels with the pixels where the output format
  // writes it; elsewhere, and whenever asked, the pixels are turned upright
  // so that no viewer shows them sideways.
  const int32_t fileFormat = kOutputFormats[index].fileFormat;
  if (LoadedOrientation(job->Params()) != 1 &&
      (state.AutoOrient || !SaveKeepsOrientation(fileFormat, job->Params())) && !job->Orient())
    return Failure(ReasonOr(*job, "the picture could not be turned upright"));
  // Every format starts from 24-bit RGB; its step overrides this.
  job->Params().SampleBits = 8;
  job->Params().SampleCount = 3;
  ApplyFormatStep(*job, index, state.ColorMode, settings);

  ReplacingTempFile temp(output);
  // The engine names the file it writes; the user knows only the output.
  auto nameOutput = [&](std::string message) {
    const std::string hidden = temp.Path().string(), shown = output.string();
    for (size_t at = message.find(hidden); at != std::string::npos; at = message.find(hidden, at + shown.size()))
      message.replace(at, hidden.size(), shown);
    return message;
  };
  const bool verify = state.Verify;
  WrittenImage written;
  written.size = job->PixelSize();
  // Taken before the save: the dispatcher may change the buffer's pixel
  // format for the writer.
  if (verify && IsLosslessOutput(fileFormat, job->Params())) written.digest = job->PixelDigest();
  bool saved;
  try {
    saved = job->Save(fileFormat, temp.Path());
  } catch (const std::exception& e) {
    temp.Discard();
    return Failure(nameOutput(e.what()));
  }
  if (!saved) {
    temp.Discard();
    return Failure(nameOutput(ReasonOr(*job, "the file could not be written")));
  }
  job.reset();  // release the engine's hold on the file before the rename
  if (verify) {
    if (std::string why = VerifySaved(engine, temp.Path(), fileFormat, written); !why.empty()) {
      temp.Discard();
      return Failure(nameOutput(why));
    }
  }
  CrashPoint("saved");

  // The overwrite policy chose output knowing what was there. Which file
  // the name leads to now decides whether it is still replaced: never a
  // file this run wrote for another entry (two sources, one output), and
  // the source itself only after a clean load, as the output then stands
  // in for it. A name free now is taken only if it is still free when the
  // file is renamed. Otherwise the output gets a numbered name.
  fs::path target = output;
  const std::optional<FileIdentity> there = IdentityOf(output);
  const bool replace =
      there && !state.Written.Contains(*there) && !(*there == *sourceId && !loadWarning.empty());
  auto exists = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  std::string error;
  for (bool taken = true; taken;) {
    if (temp.CommitAs(target, replace, error, taken)) break;
    if (!taken) return Failure("cannot write " + target.string() + ": " + error);
    const std::optional<fs::path> next = MakeUniqueName(output, exists);
    if (!next || *next == target)
      return Failure("cannot write " + target.string() + ": every numbered name is taken");
    target = *next;
  }
  const std::optional<FileIdentity> outputId = IdentityOf(target);
  if (outputId) state.Written.Add(*outputId);
  CrashPoint("placed");

  EntryResult result;
  result.outcome = TEntryOutcome::Converted;
  result.output = target;
  result.warning = loadWarning;
  result.verified = verify;
  std::tie(result.width, result.height) = written.size;
  const std::string unrecorded =
      placed ? placed(PlacedOutput{source, target, *sourceId, !loadWarning.empty(), verify}) : std::string();
  CrashPoint("journaled");
  if (!unrecorded.empty()) result.warning += (result.warning.empty() ? "" : "; ") + unrecorded;
  if (state.DeleteOriginals) {
    std::string why;
    if (!unrecorded.empty() || !loadWarning.empty())
      why = "the original was kept";
    else if (!outputId)
      why = "the original was kept: the output cannot be found";
    else
      result.sourceDeleted = DeleteSource(source, *sourceId, *outputId, why);
    if (!why.empty()) result.warning += (result.warning.empty() ? "" : "; ") + why;
  }
  return result;
}

}  // namespace

EntryResult ConvertFile(IImageEngine& engine, const fs::path& source, const fs::path& output,
                        BatchRunState& state, const ConversionSettings& settings, const OutputPlacedHook& placed) {
  try {
    return Convert(engine, source, output, state, settings, placed);
  } catch (const std::exception& e) {
    return Failure(e.what());
  } catch (...) {
    return Failure("an unknown error was raised");
  }
}
