#include "app/convertfile.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "app/batchstate.h"
#include "app/convsettings.h"
#include "app/formatsteps.h"
#include "app/imageengine.h"
#include "app/outputnaming.h"
#include "app/tempfile.h"
#include "core/ioparams.h"

namespace fs = std::filesystem;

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

EntryResult Convert(IImageEngine& engine, const fs::path& source, const fs::path& output, const BatchRunState& state,
                    const ConversionSettings& settings) {
  const int index = state.OutputFormatIndex;
  if (index < 0 || index >= kOutputFormatCount) return Failure("no such output format");
  std::unique_ptr<IImageJob> job = engine.NewJob();
  if (!job->Load(source)) return Failure(ReasonOr(*job, "the file could not be read"));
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
  bool saved;
  try {
    saved = job->Save(kOutputFormats[index].fileFormat, temp.Path());
  } catch (const std::exception& e) {
    temp.Discard();
    return Failure(nameOutput(e.what()));
  }
  if (!saved) {
    temp.Discard();
    return Failure(nameOutput(ReasonOr(*job, "the file could not be written")));
  }
  job.reset();  // release the engine's hold on the file before the rename
  std::string error;
  if (!temp.Commit(error)) return Failure("cannot replace " + output.string() + ": " + error);

  EntryResult result;
  result.outcome = TEntryOutcome::Converted;
  result.output = output;
  if (state.DeleteOriginals && CanonicalPath(source) != CanonicalPath(output)) {
    std::error_code ec;
    if (fs::remove(source, ec))
      result.sourceDeleted = true;
    else
      result.warning = "the original could not be deleted: " + (ec ? ec.message() : std::string("it is gone"));
  }
  return result;
}

}  // namespace

EntryResult ConvertFile(IImageEngine& engine, const fs::path& source, const fs::path& output,
                        const BatchRunState& state, const ConversionSettings& settings) {
  try {
    return Convert(engine, source, output, state, settings);
  } catch (const std::exception& e) {
    return Failure(e.what());
  } catch (...) {
    return Failure("an unknown error was raised");
  }
}
