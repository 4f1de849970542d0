// pictomorph-cli: the batch conversion without a window.
//   pictomorph-cli convert --format EXT [options] (FILES... | --worklist FILE.wkl)
//   pictomorph-cli info FILE...
// Exit status: 0 when every file was converted cleanly (info: read), 1 when
// some file was not converted (or could not be read by info), 2 for a
// usage error, 3 when every file was converted but some with a warning
// (their data ended early or was patched up; their originals are kept).

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "app/batchrun.h"
#include "app/batchstate.h"
#include "app/convsettings.h"
#include "app/displaytext.h"
#include "app/imageengine.h"
#include "app/inifile.h"
#include "app/outformats.h"
#include "app/runjournal.h"
#include "app/runreport.h"
#include "app/shard.h"
#include "app/settingspath.h"
#include "app/tempfile.h"
#include "app/worklistfile.h"
#include "cli/progressview.h"
#include "core/ioparams.h"
#include "core/sysmemory.h"
#include "platform/platformservices.h"

namespace fs = std::filesystem;

namespace {

// Turns a command line into a batch conversion or a listing of image properties, and the outcome
// into an exit status. main binds the options to a ConvertOptions, and RunConvert checks them,
// loads the settings, fills a BatchRunState, plans the run and then converts on several jobs.
// Mistakes found on the way are thrown as UsageError and become status 2 in main. Signal handlers
// reach the running batch through the global gCancel, which is set just before they are installed.
// RunInfo is independent of all this and goes through its files one by one.
constexpr int kExitNotAllConverted = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarnings = 3;

constexpr const char* kExitStatusText =
    "Exit status: 0 every file was converted cleanly; 1 some file was not converted (failed, skipped or "
    "cancelled); 2 usage error; 3 every file was converted, but some with a warning (data that ended early or "
    "was patched up: such an original is never deleted).";

// A mistake in the command line: reported with the usage hint, status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line parser writes straight into these members, so their initial values are the
// defaults of the options. An empty string means that the option was not given.
struct ConvertOptions {
  std::string format;
  std::string colorMode;
  std::string dest = ".";
  std::string prefix;
  bool overwrite = false;
  bool deleteOriginals = false;
  bool autoOrient = false;
  std::string settingsFile;
  std::vector<std::string> sets;
  // hardware_concurrency may return 0 when the number is unknown, and the max turns that into one
  // job.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> files;
  std::string worklist;
  std::string memoryLimit;
  std::string shard;
  std::string journal;
  std::string report;
  bool verify = false;
};

// "512M", "2G", "1048576": bytes, with K, M, G or T as powers of 1024.
int64_t ParseSize(const std::string& text) {
  // Counts the characters stold consumed. Zero doubles as the mark for bad input, set by each
  // failing step below and tested once at the end.
  size_t used = 0;
  long double value = 0;
  try {
    value = std::stold(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  std::string unit = text.substr(used);
  // Drops the B of a two-letter unit, so 2GB reads as 2G. A lone B is not a known unit and is
  // refused.
  if (unit.size() == 2 && (unit[1] == 'B' || unit[1] == 'b')) unit.pop_back();
  static const std::string kUnits = "KMGT";
  long double scale = 1;
  if (unit.size() == 1) {
    size_t at = kUnits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))));
    if (at == std::string::npos) used = 0;
    // Multiplies once per position up to and including the unit's: M is at index 1, so the scale
    // is 1024 * 1024 and 512M gives 536870912.
    for (size_t i = 0; i <= at && at != std::string::npos; ++i) scale *= 1024;
  } else if (!unit.empty()) {
    used = 0;
  }
  const long double bytes = value * scale;
  // Written as a negated comparison so that NaN, which stold accepts, is refused as well. The
  // upper bound lies below the int64_t maximum of about 9.22e18, so the cast cannot overflow, and
  // it also stops infinity.
  if (used == 0 || !(bytes >= 1) || bytes > 9.0e18L)
    throw UsageError("--memory-limit wants a size such as 512M or 2G, not " + text);
  return static_cast<int64_t>(bytes);
}

std::string Join(std::span<const TColorMode> modes) {
  std::string out;
  for (TColorMode m : modes) out += (out.empty() ? "" : ", ") + std::string(ColorModeShortName(m));
  return out;
}

std::string AllExtensions() {
  std::string out;
  for (const TOutputFormat& f : kOutputFormats) out += (out.empty() ? "" : ", ") + std::string(f.extension);
  return out;
}

// The settings of the run: the settings file (the user's, or --settings)
// with the --set overrides applied in memory only.
ConversionSettings LoadSettings(const ConvertOptions& o) {
  IniDocument ini;
  fs::path path = o.settingsFile.empty() ? SettingsFilePath() : fs::path(o.settingsFile);
  // Only a file named with --settings has to be readable. Without the default file the document
  // stays empty and the --set overrides are applied to that.
  std::ifstream in(path, std::ios::binary);
  if (in) {
    ini.Parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  } else if (!o.settingsFile.empty()) {
    throw UsageError("cannot read the settings file " + o.settingsFile);
  }
  for (const std::string& set : o.sets) {
    size_t dot = set.find('.');
    // The search starts at the dot, so the value may itself contain equals signs. For
    // JPEG.Compress=20 the dot is at 4 and the sign at 13, which gives the section JPEG and a key
    // of 13 - 4 - 1 = 8 characters, Compress.
    size_t eq = set.find('=', dot == std::string::npos ? 0 : dot);
    // An empty section or key is refused, while an empty value is let through.
    if (dot == std::string::npos || eq == std::string::npos || dot == 0 || eq == dot + 1)
      throw UsageError("--set wants SECTION.KEY=VALUE, not " + set);
    std::string section = set.substr(0, dot), key = set.substr(dot + 1, eq - dot - 1);
    // Refusing unknown names keeps a misspelt override from passing without effect.
    if (!IsFormatSettingKey(section, key)) throw UsageError("--set: " + section + "." + key + " is no format setting");
    ini.WriteString(section, key, set.substr(eq + 1));
  }
  return LoadConversionSettings(ini);
}

// Checks the format, colour mode and prefix before it creates the folder, so a command refused by
// those checks leaves no folder behind. The state is written only after all of them have passed.
void FillState(const ConvertOptions& o, BatchRunState& state) {
  std::optional<int> format = OutputFormatFromExtension(o.format);
  if (!format) throw UsageError("--format must be one of: " + AllExtensions());
  const TColorList list = kOutputFormats[*format].colorList;
  TColorMode mode = DefaultColorModeOf(list);
  if (!o.colorMode.empty()) {
    std::optional<TColorMode> asked = ColorModeFromShortName(o.colorMode);
    auto offered = ColorModesOf(list);
    // A name that is unknown and a mode this format does not offer end in the same message, which
    // lists the modes that would work.
    if (!asked || std::ranges::find(offered, *asked) == offered.end())
      throw UsageError("--color-mode for " + o.format + " must be one of: " + Join(offered));
    mode = *asked;
  }
  // Both slashes are in the set, so a prefix cannot lead the output into another folder.
  static constexpr std::string_view kForbidden = "*:/\\\"<>?|";
  if (o.prefix.find_first_of(kForbidden) != std::string::npos)
    throw UsageError("--prefix cannot contain any of " + std::string(kForbidden));

  std::error_code ec;
  // The error code is not looked at, because the folder test on the next line decides: it covers a
  // folder that already existed as well as one that could not be made.
  fs::create_directories(o.dest, ec);
  if (!fs::is_directory(o.dest)) throw UsageError("--dest " + o.dest + " is not a folder and cannot be made one");

  state.DestinationFolder = o.dest;
  state.NamePrefix = o.prefix;
  state.OutputFormatIndex = static_cast<uint8_t>(*format);
  state.ColorMode = mode;
  state.OverwriteExisting = o.overwrite;
  state.DeleteOriginals = o.deleteOriginals;
  state.AutoOrient = o.autoOrient;
}

// A signal handler receives nothing but the signal number, so the flag it has to set is reached
// through this global. It is null until RunConvert points it at its state.
std::atomic<bool>* gCancel = nullptr;

// Ends the program at once, as the signal would, without leaving the
// half-written temporary files of the saves under way behind.
extern "C" void OnEndingSignal(int sig) {
  RemoveUnfinishedTempFiles();
  // Without going back to the default action first, raise would call this handler again. Ending by
  // the signal itself also lets the parent process see which signal it was, instead of an ordinary
  // exit status.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// The first Ctrl-C lets the files being converted finish and starts no
// other; a second one ends the program at once.
extern "C" void OnInterrupt(int) {
  if (gCancel) gCancel->store(true);
  std::signal(SIGINT, OnEndingSignal);
}

// Unlike the first Ctrl-C, these get no grace period: OnEndingSignal handles them from the start.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

int RunConvert(const ConvertOptions& o) {
  if (o.jobs < 1) throw UsageError("--jobs must be at least 1");
  // One budget for the image memory of all jobs together; what does not
  // fit goes to temporary files in TMPDIR.
  if (!o.memoryLimit.empty()) SetPxMemoryThreshold(ParseSize(o.memoryLimit));
  const ConversionSettings settings = LoadSettings(o);

  std::vector<fs::path> worklist;
  if (!o.worklist.empty()) {
    // main catches only UsageError, so a worklist that cannot be read is rethrown as one to end
    // with a message and status 2. The journal, the report and the planning below are treated the
    // same way.
    try {
      for (const std::string& entry : ReadWorklistFile(o.worklist)) worklist.emplace_back(entry);
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());
    }
  } else {
    worklist.assign(o.files.begin(), o.files.end());
  }
  BatchRunState state;
  FillState(o, state);  // last: it makes the destination folder

  std::unique_ptr<IImageEngine> engine = MakeImageEngine();
  // Set before the handler is installed, so that even an interrupt arriving at once finds the
  // flag.
  gCancel = &state.CancelRequested;
  std::signal(SIGINT, OnInterrupt);
  for (int sig : kEndingSignals) std::signal(sig, OnEndingSignal);

  // Taken before the journal is opened and the run is planned, so the total in the report includes
  // both.
  const auto start = std::chrono::steady_clock::now();
  BatchScope scope;
  if (!o.shard.empty()) {
    std::optional<ShardChoice> shard = ParseShard(o.shard);
    if (!shard) throw UsageError("--shard wants K/N with 1 <= K <= N, not " + o.shard);
    if (!shard->Whole() && o.journal.empty())
      throw UsageError("--shard needs --journal: the shards share the names decided for the whole worklist "
                       "through the journal's folder");
    scope.shard = *shard;
  }
  // The scope holds a bare pointer to the journal and the finished callback refers to the report.
  // Both are therefore declared ahead of the run and outlive it.
  std::unique_ptr<RunJournal> journal;
  std::unique_ptr<RunReportFile> report;
  try {
    if (!o.journal.empty()) {
      journal = std::make_unique<RunJournal>(o.journal);
      scope.journal = journal.get();
      // A bare file name has an empty parent path. Made absolute first, run.jsonl in /data gives
      // /data.
      scope.namesFolder = fs::absolute(o.journal).parent_path();
    }
    if (!o.report.empty()) report = std::make_unique<RunReportFile>(o.report);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  // An original is deleted only on the strength of an output read back.
  state.Verify = o.verify || o.deleteOriginals;

  BatchRun run(*engine, state, settings);
  // The order matters: the scope with its shard, journal and names folder must be in place before
  // Plan works out the run, and MineCount is asked for the progress view only after that.
  run.SetScope(scope);
  try {
    run.Plan(worklist, {});  // no overwrite question: collisions get numbered names
    run.RemoveStaleTempFiles();
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  ProgressView view(::isatty(STDOUT_FILENO) == 1, run.MineCount());
  BatchCallbacks callbacks;
  callbacks.started = [&](size_t index, const BatchEntry& entry) { view.Started(index, entry); };
  // The result goes to the screen and, if a report was asked for, to the report as well. The
  // lambdas capture by reference, so view and report must stay alive until Run returns.
  callbacks.finished = [&](const BatchProgress& p) {
    view.Finished(p);
    if (report) report->Entry(p.entry.source, p.result);
  };
  BatchSummary summary = run.Run(o.jobs, callbacks);
  // The default actions come back before gCancel is cleared, so from here on Ctrl-C ends the
  // program at once, even while the summary is printed.
  std::signal(SIGINT, SIG_DFL);
  for (int sig : kEndingSignals) std::signal(sig, SIG_DFL);
  gCancel = nullptr;

  view.Summary(summary);
  const double milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A report that cannot be completed is only announced on standard error. The exit status still
  // speaks for the conversions alone.
  if (report && !report->Finish(summary, milliseconds))
    std::cerr << "pictomorph-cli: the report " << ForDisplay(o.report) << " could not be written\n";
  if (summary.AllClean()) return 0;
  // With ten files of which one had a warning this is true and the status is 3. If another one
  // failed, it is false and the status is 1, so a failure outweighs a warning.
  const bool allConverted = summary.failed == 0 && summary.skipped == 0 && !summary.cancelled;
  return allConverted ? kExitWarnings : kExitNotAllConverted;
}

// A file that cannot be shown sets the status to 1 and the loop goes on, so one bad file does not
// hide the others. The status is not set back by later successes.
int RunInfo(const std::vector<std::string>& files) {
  std::unique_ptr<IImageEngine> engine = MakeImageEngine();
  int status = 0;
  for (const std::string& given : files) {
    const std::string file = ForDisplay(given);  // as shown; given is what is opened
    try {
      // An empty answer means readable. Asking first gives a missing or locked file its real
      // reason instead of the message about an unrecognised image.
      if (std::string why = WhyNotReadable(given); !why.empty()) {
        std::cerr << file << ": " << why << "\n";
        status = 1;
        continue;
      }
      int32_t format = engine->DetectFormat(given);
      // Zero stands for a format that was not detected. Files with a metafile name are let through
      // all the same, because their format is taken from the job after loading.
      if (format == 0 && !IsMetafileName(given)) {
        std::cerr << file << ": not a recognised image\n";
        status = 1;
        continue;
      }
      std::unique_ptr<IImageJob> job = engine->NewJob();
      if (!job->Load(given)) {
        std::string why = ForDisplay(job->ErrorMessage());
        std::cerr << file << ": " << engine->FormatName(format) << ", cannot be read"
                  << (why.empty() ? "" : ": " + why) << "\n";
        status = 1;
        continue;
      }
      const TIOParams& p = job->Params();
      if (format == 0) format = p.FileFormat;  // a metafile, known once drawn
      std::cout << file << ": " << engine->FormatName(format) << ", " << p.ImageWidth << " x " << p.ImageHeight
                << ", SampleBits " << p.SampleBits << ", SampleCount " << p.SampleCount << ", resolution "
                << p.ResolutionX << " x " << p.ResolutionY << " dpi";
      // A warning is added to the normal line and leaves the status alone, since the file was
      // read.
      if (std::string warning = job->LoadWarning(); !warning.empty())
        std::cout << ", read with a warning: " << ForDisplay(warning);
      std::cout << "\n";
    } catch (const std::exception& e) {
      // Catching inside the loop confines an exception to the file that caused it.
      std::cerr << file << ": " << ForDisplay(e.what()) << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  StartPlatformServices();
  CLI::App app{"Pictomorph batch image converter", "pictomorph-cli"};
  app.footer(kExitStatusText);
  app.set_version_flag("--version", std::string("pictomorph-cli ") + PXM_VERSION);
  // Exactly one subcommand must be given. The end of main relies on this when it takes anything
  // other than convert to be info.
  app.require_subcommand(1);

  // The options keep references to these members, so the object has to live until parsing is over,
  // and RunConvert reads it afterwards.
  ConvertOptions o;
  CLI::App* convert = app.add_subcommand("convert", "Convert image files to one output format");
  convert->footer(kExitStatusText);
  convert->add_option("--format", o.format, "Output extension: " + AllExtensions())->required();
  convert->add_option("--color-mode", o.colorMode,
                      "bw, 16, 256, grey or true, as the format offers (default: the format's usual mode)");
  convert->add_option("--dest", o.dest, "Folder for the new files (default: the current folder)");
  convert->add_option("--prefix", o.prefix, "Text put in front of every new file name");
  convert->add_flag("--overwrite", o.overwrite, "Replace existing files of the same name");
  convert->add_flag("--delete-originals", o.deleteOriginals, "Delete each source after it was converted");
  convert->add_flag("--auto-orient", o.autoOrient,
                   "Turn every picture upright by its orientation tag, also for JPEG and TIFF output, which "
                   "could keep the tag (other formats are always turned)");
  convert->add_option("--settings", o.settingsFile, "Settings file to read (default: the program's settings.ini)");
  convert->add_option("--set", o.sets, "Override one setting for this run, e.g. JPEG.Compress=20")
      ->type_name("SECTION.KEY=VALUE")
      ->allow_extra_args(false);  // one value per --set, so FILES may follow
  convert->add_option("--jobs", o.jobs, "Files converted at once (default: the number of cores)");
  convert->add_option("--memory-limit", o.memoryLimit,
                      "Memory for images of all jobs together, e.g. 512M or 2G (default: half the free memory); "
                      "larger images go to temporary files in TMPDIR")
      ->type_name("SIZE");
  convert->add_option("--shard", o.shard,
                      "Convert only shard K of N (K counts from 1 to N) of the worklist, chosen by each file's "
                      "path below the worklist's common folder; the output names are those of the whole "
                      "worklist, so N shards write what one run would. Needs --journal")
      ->type_name("K/N");
  convert->add_option("--journal", o.journal,
                      "Record every finished file in FILE (JSON Lines) and skip the files it records as "
                      "converted: a run stopped at any point is started again with the same command. Shards "
                      "share the journal's folder, each with its own file; the output names of the run are kept "
                      "there too")
      ->type_name("FILE");
  convert->add_option("--report", o.report,
                      "Write one JSON line per file (source, output, outcome, reason, bytes, pixels, "
                      "milliseconds) and a last line with the totals to FILE")
      ->type_name("FILE");
  convert->add_flag("--verify", o.verify,
                    "Read every output back before it takes its name: its pixel size, and for lossless formats "
                    "its pixels, must be those written (always done with --delete-originals)");
  CLI::Option* worklist = convert->add_option("--worklist", o.worklist, "A worklist file (.wkl) to convert");
  CLI::Option* files = convert->add_option("files", o.files, "Image files to convert");
  // Forbids giving both sources, and the callback below forbids giving neither, so RunConvert can
  // pick one by testing whether the worklist name is empty.
  files->excludes(worklist);
  // Runs as part of parse, so its error lands in the ParseError handler below and ends with status
  // 2.
  convert->callback([&] {
    if (o.files.empty() && o.worklist.empty()) throw CLI::ValidationError("give FILES or --worklist");
  });

  std::vector<std::string> infoFiles;
  CLI::App* info = app.add_subcommand("info", "Show the format, size and samples of image files");
  info->add_option("files", infoFiles, "Image files")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Help and version requests arrive as CLI::Success, which derives from ParseError. It has to
    // be caught first, or asking for help would count as a usage error.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called for the message it prints. The library's own error code is dropped in favour of the
    // documented status 2.
    app.exit(e);
    return kExitUsage;
  }

  try {
    if (convert->parsed()) return RunConvert(o);
    return RunInfo(infoFiles);
  } catch (const UsageError& e) {
    std::cerr << "pictomorph-cli: " << ForDisplay(e.what()) << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
}
