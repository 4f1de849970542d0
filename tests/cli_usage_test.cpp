/*
 * Runs the converter with faulty command lines and expects status 2 and a telling message on
 * standard error, then checks that version and help end with 0. The faulty runs share one scratch
 * folder, whose file list at the end shows that none of them left a file behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clirun.h"

namespace {

TEST(CliUsage, MistakesInTheCommandLineExitWith2AndSayWhat) {
  ScratchDir dir;
  // The image is empty because these runs should be refused for their arguments. It exists so that
  // a missing source is not a second mistake in a row.
  WriteText(dir / "a.bmp", "");
  WriteText(dir / "list.wkl", "a.bmp\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* said;  // a piece of the message on standard error
  };
  // Each row makes one mistake. The allowed colour modes depend on the format: gif refuses "true"
  // and pbm refuses "grey". In the --dest row a.bmp serves as the file that is no folder.
  const Case cases[] = {
      {{}, "subcommand"},
      {{"convert", "--format", "xyz", "a.bmp"}, "--format must be one of: gif, jif"},
      {{"convert", "--format", "bmp"}, "give FILES or --worklist"},
      {{"convert", "--format", "bmp", "--worklist", "list.wkl", "a.bmp"}, "excludes"},
      {{"convert", "--format", "gif", "--color-mode", "true", "a.bmp"}, "must be one of: bw, 16, 256, grey"},
      {{"convert", "--format", "pbm", "--color-mode", "grey", "a.bmp"}, "must be one of: bw"},
      {{"convert", "--format", "bmp", "--set", "JPEG.Quality=3", "a.bmp"}, "JPEG.Quality is no format setting"},
      {{"convert", "--format", "bmp", "--set", "Compress", "a.bmp"}, "SECTION.KEY=VALUE"},
      {{"convert", "--format", "bmp", "--prefix", "sub/x_", "a.bmp"}, "--prefix cannot contain"},
      {{"convert", "--format", "bmp", "--jobs", "0", "a.bmp"}, "--jobs must be at least 1"},
      {{"convert", "--format", "bmp", "--settings", "missing.ini", "a.bmp"}, "cannot read the settings file"},
      {{"convert", "--format", "bmp", "--dest", "a.bmp", "a.bmp"}, "is not a folder"},
      {{"convert", "--format", "bmp", "--worklist", "missing.wkl"}, "cannot open missing.wkl"},
      {{"info"}, "files is required"},
  };
  for (const Case& c : cases) {
    // The arguments joined into one line, to identify the row when a check fails.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    CliResult r = RunCli(c.args, dir.path());
    EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << line << "\n" << r.err;
  }
  // A refused command line converts nothing.
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"a.bmp", "list.wkl"}));
}

TEST(CliUsage, VersionAndHelpExitWith0) {
  ScratchDir dir;
  CliResult version = RunCli({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  // Compared whole, line break included, so a new version number has to be entered here too.
  EXPECT_EQ(version.out, "pictomorph-cli 0.1.0\n");
  CliResult help = RunCli({"convert", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--delete-originals"), std::string::npos);
}

}  // namespace
