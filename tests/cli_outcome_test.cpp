// What the command-line converter tells and keeps at the end of a run: one
// good copy when the destination is the source folder under another name
// (a bind mount), originals kept and a distinct exit status for files
// converted with a warning, and names shown without control characters or
// credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/imageengine.h"
#include "clirun.h"
#include "core/ioparams.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBmp = fs::path(PXM_CORPUS_DIR) / "bmp" / "g" / "rgb24.bmp";
const fs::path kJpeg = fs::path(PXM_CORPUS_DIR) / "jpeg" / "libjpeg-turbo" / "testorig.jpg";

// Width and height as the engine reads them; 0 x 0 when it cannot.
std::pair<int, int> SizeOf(const fs::path& file) {
  auto engine = MakeImageEngine();
  auto job = engine->NewJob();
  if (!job->Load(file)) return {0, 0};
  return {job->Params().ImageWidth, job->Params().ImageHeight};
}

// The command that runs a shell script in a private mount namespace, or
// empty when this system offers none (no user namespaces, not root).
std::string MountNamespaceRunner(const fs::path& scratch) {
  fs::create_directories(scratch / "probe-a");
  fs::create_directories(scratch / "probe-b");
  const std::string probe = " sh -c 'mount --bind \"$0\" \"$1\"' " + ShellQuote((scratch / "probe-a").string()) +
                            " " + ShellQuote((scratch / "probe-b").string()) + " >/dev/null 2>&1";
  for (const char* runner : {"unshare --mount --map-root-user", "unshare --mount"})
    if (std::system((runner + probe).c_str()) == 0) return runner;
  return {};
}

// The destination is the source folder itself, reached through a bind
// mount: the paths differ, the files are the same. Overwriting replaces an
// original with its own conversion, which must then not be deleted as "the
// original"; an output whose name leads to another entry's source gets a
// numbered name instead of replacing that source before it is read;
// without overwriting a conversion gets a numbered name and the original
// goes as asked. Every picture keeps one good copy.
TEST(CliOutcome, ABindMountedDestinationKeepsOneGoodCopy) {
  ScratchDir dir;
  const std::string runner = MountNamespaceRunner(dir.path());
  if (runner.empty()) GTEST_SKIP() << "no mount namespace can be made here (unshare --mount failed)";
  const fs::path exe = fs::path(PXM_BIN_DIR) / "pictomorph-cli";
  const fs::path png = fs::path(PXM_CORPUS_DIR) / "png" / "basn2c08.png";
  ASSERT_NE(SizeOf(png), SizeOf(kBmp));
  struct Case {
    const char* overwrite;
    std::vector<std::string> sources;  // converted in this order
    std::vector<std::pair<std::string, fs::path>> left;  // in the source folder afterwards: the picture of
  } cases[] = {
      {"--overwrite", {"scan.bmp"}, {{"scan.bmp", kBmp}}},
      {"", {"scan.bmp"}, {{"scan~1.bmp", kBmp}}},
      {"--overwrite", {"scan.png", "scan.bmp"}, {{"scan.bmp", kBmp}, {"scan~1.bmp", png}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.overwrite) + " " + c.sources[0]);
    fs::remove_all(dir / "src");
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "mnt");
    std::string files;
    for (const std::string& name : c.sources) {
      fs::copy_file(name.ends_with(".png") ? png : kBmp, dir / "src" / name);
      files += " \"$1/" + name + "\"";
    }
    const std::string script = "mount --bind \"$1\" \"$2\" && exec \"$0\" convert --format bmp --jobs 1 " +
                               std::string(c.overwrite) + " --delete-originals --dest \"$2\"" + files;
    const std::string cmd = runner + " sh -c " + ShellQuote(script) + " " + ShellQuote(exe.string()) + " " +
                            ShellQuote((dir / "src").string()) + " " + ShellQuote((dir / "mnt").string()) +
                            " >" + ShellQuote((dir / "out.txt").string()) + " 2>&1";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadText(dir / "out.txt");
    EXPECT_EQ(FileNames(dir / "mnt"), std::vector<std::string>{});  // the mount ended with the namespace
    std::vector<std::string> names;
    for (const auto& [name, picture] : c.left) names.push_back(name);
    ASSERT_EQ(FileNames(dir / "src"), names) << ReadText(dir / "out.txt");
    for (const auto& [name, picture] : c.left) EXPECT_EQ(SizeOf(dir / "src" / name), SizeOf(picture)) << name;
  }
}

// The system calls that make a conversion durable, in their order, as
// strace saw them: the output's data flushed before its name appears, its
// folder flushed after, and only then the original deleted. A crash at any
// point leaves the original or a whole output.
TEST(CliOutcome, AnOutputIsOnDiskBeforeItsOriginalIsDeleted) {
  ScratchDir dir;
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  fs::create_directories(dir / "in");
  fs::copy_file(kBmp, dir / "in" / "b.bmp");
  const fs::path exe = fs::path(PXM_BIN_DIR) / "pictomorph-cli";
  // LeakSanitizer cannot run under a tracer: a sanitizer build leaves it out there.
  const std::string cmd = "cd " + ShellQuote(dir.path().string()) +
                          " && ASAN_OPTIONS=detect_leaks=0 strace -f -y -e trace=fsync,rename,renameat2,unlink -o trace.txt " +
                          ShellQuote(exe.string()) + " convert --format png --dest OUT --delete-originals in/b.bmp" +
                          " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(FileNames(dir / "in"), std::vector<std::string>{});
  EXPECT_EQ(FileNames(dir / "OUT"), std::vector<std::string>{"b.png"});
  // The calls of interest, each as the line where it first appears.
  std::vector<std::string> calls;
  std::istringstream trace(ReadText(dir / "trace.txt"));
  for (std::string line; std::getline(trace, line);)
    if (line.find("settings") == std::string::npos && line.find("= 0") != std::string::npos) calls.push_back(line);
  auto at = [&](const std::string& a, const std::string& b) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].find(a) != std::string::npos && calls[i].find(b) != std::string::npos) return i;
    return calls.size();
  };
  const std::string out = (dir / "OUT").string();
  const size_t syncFile = at("fsync(", "/OUT/.b.pxtmp-");
  const size_t rename = at("rename", "\"OUT/b.png\"");
  const size_t syncFolder = at("fsync(", "<" + out + ">");
  const size_t unlink = at("unlink(", "\"in/b.bmp\"");
  std::string seen;
  for (const std::string& c : calls) seen += c + "\n";
  EXPECT_LT(syncFile, rename) << seen;
  EXPECT_LT(rename, syncFolder) << seen;
  EXPECT_LT(syncFolder, unlink) << seen;
  EXPECT_LT(unlink, calls.size()) << seen;
}

class CliWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in");
    // A baseline JPEG cut at 40 %: the library fills the rest in grey.
    const std::string bytes = ReadText(kJpeg);
    ASSERT_GT(bytes.size(), 1000u);
    WriteText(dir / "in" / "cut.jpg", bytes.substr(0, bytes.size() * 4 / 10));
    fs::copy_file(kBmp, dir / "in" / "whole.bmp");
    const std::string bmp = ReadText(kBmp);
    WriteText(dir / "in" / "broken.bmp", bmp.substr(0, 30));  // cut in its header: refused
  }
  ScratchDir dir;
};

TEST_F(CliWarnings, ACutJpegIsConvertedWithAWarningAndItsOriginalKept) {
  struct Case {
    std::vector<std::string> files;
    int status;
    std::vector<std::string> left;  // sources still there
    const char* summary;
  } cases[] = {
      {{"in/whole.bmp"}, 0, {"broken.bmp", "cut.jpg"}, "Converted 1 of 1 files.\n"},
      {{"in/cut.jpg", "in/whole.bmp"}, 3, {"broken.bmp", "cut.jpg"}, "Converted 2 of 2 files (1 with a warning).\n"},
      {{"in/cut.jpg", "in/broken.bmp"}, 1, {"broken.bmp", "cut.jpg", "whole.bmp"},
       "Converted 1 of 2 files (1 with a warning, 1 failed).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0] + " ... " + c.files.back());
    if (!fs::exists(dir / "in" / "whole.bmp")) fs::copy_file(kBmp, dir / "in" / "whole.bmp");
    fs::remove_all(dir / "OUT");
    std::vector<std::string> args = {"convert", "--format", "bmp", "--dest", "OUT", "--delete-originals"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    CliResult r = RunCli(args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(FileNames(dir / "in"), c.left);
    EXPECT_TRUE(r.out.ends_with(c.summary)) << r.out;
    const bool cut = c.files[0] == "in/cut.jpg";
    const size_t at = r.err.find("in/cut.jpg: converted with a warning to OUT/cut.bmp: ");
    EXPECT_EQ(at != std::string::npos, cut) << r.err;
    if (cut) {
      // The engine's reason, then what became of the original.
      const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with("; the original was kept")) << line;
      EXPECT_GT(line.size(), std::string("in/cut.jpg: converted with a warning to OUT/cut.bmp: ; the original was kept").size())
          << line;
      EXPECT_EQ(SizeOf(dir / "OUT" / "cut.bmp"), SizeOf(kJpeg));
    }
  }
}

TEST(CliOutcome, NamesAreShownWithoutControlCharactersOrCredentials) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  fs::copy_file(kBmp, dir / "in" / "red\x1b[31m.bmp");
  fs::copy_file(kBmp, dir / "in" / "line\nbreak.bmp");
  CliResult r = RunCli({"convert", "--format", "bmp", "--jobs", "1", "--dest", "OUT", "in/red\x1b[31m.bmp", "in/line\nbreak.bmp",
                        "in/gone\a.bmp", "http://joe:s3cret@127.0.0.1:1/x.png"},
                       dir.path());
  EXPECT_EQ(r.status, 1);
  // The files themselves keep their names.
  EXPECT_EQ(FileNames(dir / "OUT"), (std::vector<std::string>{"line\nbreak.bmp", "red\x1b[31m.bmp"}));
  const std::string shown = r.out + r.err;
  for (char raw : {'\x1b', '\a'}) EXPECT_EQ(shown.find(raw), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  const std::string lines[] = {
      "[1/4] in/red\\x1b[31m.bmp -> OUT/red\\x1b[31m.bmp\n",
      "[2/4] in/line\\nbreak.bmp -> OUT/line\\nbreak.bmp\n",
      "in/gone\\a.bmp: skipped: no such file\n",
      "http://***@127.0.0.1:1/x.png: skipped: no such file\n",
  };
  for (const std::string& line : lines) EXPECT_NE(shown.find(line), std::string::npos) << line << "in\n" << shown;
}

}  // namespace

namespace {

// A file whose content is another format than its extension says, or whose
// extension names no format, is converted as what it holds, with a note
// saying so; the picture is the one a correctly named copy gives.
TEST(CliOutcome, FilesAreConvertedAsTheirContentWhateverTheirName) {
  ScratchDir dir;
  fs::create_directories(dir / "in");
  const std::string in = (dir / "in").string();
  const std::string make = "cd '" + in + "' && /usr/bin/convert '" + kBmp.string() + "' real.png && cp real.png png.jpg" +
                           " && cp real.png png.pbm && cp real.png anim.apng && /usr/bin/convert real.png -compress RLE" +
                           " pages.dcx && /usr/bin/convert real.png real.pcx && /usr/bin/convert real.png ppm:pixmap.pnm" +
                           " && /usr/bin/convert real.png real.ppm && cp '" + kJpeg.string() + "' photo.mpo";
  ASSERT_EQ(std::system(make.c_str()), 0);
  struct Case {
    const char* file;
    const char* note;     // in the warning
    const char* sameAs;   // a correctly named source of the same picture
  } cases[] = {
      {"png.jpg", "content of this file is PNG, although its extension .jpg stands for JPEG", "real.png"},
      {"png.pbm", "content of this file is PNG, although its extension .pbm stands for PNM", "real.png"},
      {"anim.apng", "extension .apng names no format this program reads; the content is PNG", "real.png"},
      {"pages.dcx", "extension .dcx names no format this program reads; the content is PCX", "real.pcx"},
      {"pixmap.pnm", "extension .pnm names no format this program reads; the content is PNM", "real.ppm"},
      {"photo.mpo", "extension .mpo names no format this program reads; the content is JPEG", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(dir / "OUT");
    std::vector<std::string> args = {"convert", "--format", "bmp", "--dest", "OUT", std::string("in/") + c.file};
    if (c.sameAs) args.push_back(std::string("in/") + c.sameAs);
    CliResult r = RunCli(args, dir.path());
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("in/") + c.file + ": converted with a warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    const fs::path out = dir / "OUT" / (fs::path(c.file).stem().string() + ".bmp");
    ASSERT_TRUE(fs::exists(out)) << r.out << r.err;
    if (c.sameAs) {
      EXPECT_EQ(ReadText(out), ReadText(dir / "OUT" / (fs::path(c.sameAs).stem().string() + ".bmp")));
    }
  }
}

}  // namespace
