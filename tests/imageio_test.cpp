// The dispatcher: choice of codec by name, content and number, the registry
// fallback, the bookkeeping around codec calls, stream headers and the
// background workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/formatregistry.h"
#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "core/pxerror.h"
#include "core/pxstream.h"
#include "core/streamheader.h"

namespace fs = std::filesystem;

namespace {

class ImageIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pxm-io-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A 4 x 3 colour picture saved as BMP under the given name.
  std::string MakeBmp(const std::string& name) {
    TImageIO io;
    Paint(*io.Buffer());
    io.SaveBmpFile(Path(name));
    EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
    return Path(name);
  }
  static void Paint(TPxBitmap& b) {
    b.AllocateImage(4, 3, px24bgr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* p = b.RowPointer(y) + 3 * x;
        p[0] = static_cast<uint8_t>(10 * x);
        p[1] = static_cast<uint8_t>(50 * y);
        p[2] = 200;
      }
  }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    TPxFileStream f;
    ASSERT_TRUE(f.Open(path, TPxFileStream::fmCreate));
    f.Write(bytes.data(), bytes.size());
  }

  fs::path dir_;
};

}  // namespace

TEST_F(ImageIOTest, LoadImageFileChoosesTheReaderByExtensionInAnyCase) {
  const std::string bmp = MakeBmp("pic.bmp");
  fs::copy_file(bmp, Path("PIC.DIB"));
  for (const char* name : {"pic.bmp", "PIC.DIB"}) {
    TImageIO io;
    io.LoadImageFile(Path(name));
    EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
    EXPECT_EQ(io.Params().FileFormat, 5);
    EXPECT_EQ(io.Params().LastFileName, Path(name));
    EXPECT_EQ(io.Buffer()->Width(), 4);
    EXPECT_EQ(io.Buffer()->RowPointer(2)[3 * 3], 30);
  }
}

TEST_F(ImageIOTest, FormatsWithoutACodecYetFailWithAReason) {
  // A format whose reader and writer are still to come.
  TPxFormatEntry planned;
  planned.FileFormat = 1004;
  planned.DisplayName = "Planned test format";
  planned.ShortName = "Planned";
  planned.Extensions = "PLANX";
  RegisterFormat(planned);
  const std::string bmp = MakeBmp("pic.bmp");
  fs::copy_file(bmp, Path("pic.PLANX"));
  TImageIO io;
  io.LoadImageFile(Path("pic.PLANX"));
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(io.ErrorMessage(), "Planned files are not supported yet");
  // The next operation starts with a clean slate.
  io.LoadImageFile(bmp);
  EXPECT_FALSE(io.Aborted());
  EXPECT_EQ(io.ErrorMessage(), "");
  // A save with no writer yet creates no file.
  io.SaveImageFile(Path("out.planx"));
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(io.ErrorMessage(), "Saving Planned files is not supported yet");
  EXPECT_FALSE(fs::exists(Path("out.planx")));
}

TEST_F(ImageIOTest, SavesThatCannotBeDoneMakeNoFile) {
  const std::string bmp = MakeBmp("pic.bmp");
  TImageIO io;
  Paint(*io.Buffer());
  // Cursors have no writer by design; .xyz belongs to no format.
  for (const char* name : {"a.cur", "a.xyz"}) {
    io.SaveImageFile(Path(name));
    EXPECT_TRUE(io.Aborted()) << name;
    EXPECT_FALSE(io.ErrorMessage().empty()) << name;
    EXPECT_FALSE(fs::exists(Path(name))) << name;
  }
  // An extension nobody knows.
  fs::copy_file(bmp, Path("pic.xyz"));
  io.LoadImageFile(Path("pic.xyz"));
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(io.Params().FileFormat, 0);
  EXPECT_FALSE(io.ErrorMessage().empty());
}

// The loader and the converter's extension question read the same table, so
// no extension is loaded by one and refused by the other.
TEST_F(ImageIOTest, LoaderAndKnownExtensionsAgree) {
  const std::string bmp = MakeBmp("pic.bmp");
  std::vector<std::string> exts = {"avi", "xyz", "win", "WIN", "jpx", "pix"};
  for (int i = 0; const TPxFormatEntry* e = FormatAt(i); ++i)
    for (int k = 0; k < ExtensionCount(e->FileFormat); ++k) exts.push_back(ExtensionAt(e->FileFormat, k));
  for (const std::string& ext : exts) {
    const std::string name = Path("agree." + ext);
    fs::copy_file(bmp, name, fs::copy_options::overwrite_existing);
    TImageIO io;
    io.LoadImageFile(name);
    const bool refusedByName = io.ErrorMessage().find("has no image file extension") != std::string::npos;
    EXPECT_EQ(IsKnownFileExtension(name), !refusedByName && ext != "avi") << ext << ": " << io.ErrorMessage();
  }
}

TEST_F(ImageIOTest, ProgramFormatsLoadThroughTheirRow) {
  TPxFormatEntry e;
  e.FileFormat = 1002;
  e.DisplayName = "Test raster";
  e.Extensions = "TRX";
  e.Reader = [](TPxLoadCall& c) {
    c.buffer.AllocateImage(2, 3, px24bgr);
    c.params.ImageWidth = 2;
  };
  e.Writer = [](TPxSaveCall& c) { c.stream.Write("TRX", 3); };
  RegisterFormat(e);
  const std::string bmp = MakeBmp("pic.bmp");
  fs::copy_file(bmp, Path("pic.trx"));
  TImageIO io;
  io.LoadImageFile(Path("pic.trx"));
  EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(io.Params().FileFormat, 1002);
  EXPECT_EQ(io.Buffer()->Height(), 3);
  io.SaveImageFile(Path("out.TRX"));
  EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(fs::file_size(Path("out.TRX")), 3u);
}

TEST_F(ImageIOTest, SaveImageFileByExtension) {
  TImageIO io;
  Paint(*io.Buffer());
  // .RLE in capitals is a BMP.
  io.SaveImageFile(Path("a.RLE"));
  EXPECT_FALSE(io.Aborted());
  EXPECT_EQ(io.Params().FileFormat, 5);
  EXPECT_GT(fs::file_size(Path("a.RLE")), 54u);
}

TEST_F(ImageIOTest, SaveConvertsAGreyBufferToColourFirst) {
  TImageIO io;
  TPxBitmap& b = *io.Buffer();
  b.AllocateImage(3, 1, px8grey);
  b.RowPointer(0)[0] = 0;
  b.RowPointer(0)[1] = 128;
  b.RowPointer(0)[2] = 255;
  io.SaveBmpFile(Path("grey.bmp"));
  ASSERT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(b.PixelFormat(), px24bgr);  // the buffer stays converted
  TImageIO back;
  back.LoadBmpFile(Path("grey.bmp"));
  ASSERT_FALSE(back.Aborted());
  const uint8_t* row = back.Buffer()->RowPointer(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
}

TEST_F(ImageIOTest, FileErrorsReachTheCallerAfterFinishWork) {
  TImageIO io;
  int finished = 0, lastPercent = -1;
  io.OnFinishWork = [&](void* sender) {
    EXPECT_EQ(sender, &io);
    ++finished;
  };
  io.OnProgress = [&](void*, int percent) { lastPercent = percent; };
  try {
    io.LoadBmpFile(Path("missing.bmp"));
    FAIL() << "no exception";
  } catch (const EPxFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bmp"), std::string::npos);
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_TRUE(io.Aborted());
  Paint(*io.Buffer());
  EXPECT_THROW(io.SaveBmpFile(Path("no/such/folder/x.bmp")), EPxFileError);
  EXPECT_EQ(finished, 2);
}

TEST_F(ImageIOTest, TruncatedFileLoadsWhatIsThereWithAWarning) {
  const std::string bmp = MakeBmp("pic.bmp");
  fs::resize_file(bmp, fs::file_size(bmp) - 10);
  TImageIO io;
  io.LoadImageFile(bmp);
  EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_NE(io.WarningMessage().find("ends before"), std::string::npos) << io.WarningMessage();
  EXPECT_EQ(io.Buffer()->Height(), 3);
}

TEST_F(ImageIOTest, StreamsByContentAndByNumber) {
  TImageIO io;
  Paint(*io.Buffer());
  TPxMemoryStream s;
  s.Write("junk", 4);
  io.SaveImageStream(s, 5);
  ASSERT_FALSE(io.Aborted());
  const int64_t end = s.Position();
  // Cursors cannot be written.
  io.SaveImageStream(s, 7);
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(s.Size(), end);

  TImageIO in;
  s.SetPosition(4);
  in.LoadImageStream(s);
  EXPECT_FALSE(in.Aborted()) << in.ErrorMessage();
  EXPECT_EQ(in.Params().FileFormat, 5);
  EXPECT_EQ(in.Params().LastFileName, "");
  EXPECT_EQ(in.Buffer()->Width(), 4);
  // Content nobody recognises.
  TPxMemoryStream junk("0123456789abcdef", 16);
  in.LoadImageStream(junk);
  EXPECT_TRUE(in.Aborted());
}

TEST_F(ImageIOTest, ReadParamsFillsOnlyTheRecord) {
  const std::string bmp = MakeBmp("pic.bmp");
  TImageIO io;
  EXPECT_TRUE(io.ReadParamsFromFile(bmp));
  EXPECT_EQ(io.Params().ImageWidth, 4);
  EXPECT_EQ(io.Params().ImageHeight, 3);
  EXPECT_EQ(io.Params().FileFormat, 5);
  EXPECT_FALSE(io.Buffer()->HasPixels());
  // The extension must agree with the content.
  fs::copy_file(bmp, Path("pic.gif"));
  EXPECT_FALSE(io.ReadParamsFromFile(Path("pic.gif")));
  EXPECT_EQ(io.Params().FileFormat, 0);
  TPxFileStream f;
  ASSERT_TRUE(f.Open(bmp, TPxFileStream::fmOpenRead));
  EXPECT_TRUE(io.ReadParamsFromStream(f));
  EXPECT_EQ(f.Position(), 0);
}

TEST_F(ImageIOTest, LoadImageFileAsUsesTheNumber) {
  const std::string bmp = MakeBmp("pic.bmp");
  fs::copy_file(bmp, Path("pic.dat"));
  TImageIO io;
  io.LoadImageFileAs(Path("pic.dat"), 5);
  EXPECT_FALSE(io.Aborted());
  EXPECT_EQ(io.Buffer()->Height(), 3);
  io.LoadImageFileAs(Path("pic.dat"), 15);  // no registry entry for AVI
  EXPECT_TRUE(io.Aborted());
}

TEST_F(ImageIOTest, NoBufferNoWork) {
  TImageIO io;
  io.AttachBuffer(nullptr);
  const std::string bmp = MakeBmp("pic.bmp");
  io.LoadImageFile(bmp);  // does nothing, raises nothing
  io.LoadImageFileAs(bmp, 11);  // the registry path needs a buffer too
  EXPECT_TRUE(io.Aborted());
  io.SaveBmpFile(Path("out.bmp"));
  EXPECT_TRUE(io.Aborted());
  EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

TEST(StreamHeader, WrittenAndReadBack) {
  TPxMemoryStream s;
  ASSERT_TRUE(WriteStreamHeader(s, "TIFF", 1234));
  EXPECT_EQ(s.Size(), 12);
  EXPECT_EQ(std::memcmp(s.Data(), "TIFF\0\0\0\0\xD2\x04\0\0", 12), 0);
  s.SetPosition(0);
  int64_t length = 0;
  EXPECT_EQ(ReadStreamHeader(s, "TIFF", length), TStreamHeaderRead::Found);
  EXPECT_EQ(length, 1234);
  EXPECT_EQ(s.Position(), 12);
  // Another tag leaves the position alone.
  s.SetPosition(0);
  EXPECT_EQ(ReadStreamHeader(s, "JFIF", length), TStreamHeaderRead::Missing);
  EXPECT_EQ(s.Position(), 0);
  // The older 4-byte PCX header: the data runs to the end.
  TPxMemoryStream old("PCX\0abcdefghij", 14);
  EXPECT_EQ(ReadStreamHeader(old, "PCX2", length), TStreamHeaderRead::OldPcx);
  EXPECT_EQ(old.Position(), 4);
  EXPECT_EQ(length, 10);
}

// With BackgroundMode and an attached buffer the work runs on a worker; the
// caller waits for it and reads the outcome.
// A worker that takes a while: the waiting thread sleeps on it instead of
// spinning, and the failure the worker's codec reports reaches the owner
// while it watches the message from its own thread.
TEST_F(ImageIOTest, WaitingForAWorkerSleepsAndItsFailureArrives) {
  TPxFormatEntry slow;
  slow.FileFormat = 1003;
  slow.DisplayName = "Slow test format";
  slow.Extensions = "SLOWX";
  slow.Writer = [](TPxSaveCall& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    c.progress.Fail("slow writer gave up");
  };
  RegisterFormat(slow);
  TPxBitmap buffer;
  Paint(buffer);
  TImageIO io;
  io.AttachBuffer(&buffer);
  io.BackgroundMode = true;
  io.SaveImageFile(Path("a.slowx"));
  std::string seen;
  for (int i = 0; i < 1000 && seen.empty(); ++i) seen = io.ErrorMessage();  // read while the worker runs
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  io.WaitForWorkers();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  const double cpuSeconds = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_LT(cpuSeconds, 0.1) << "the waiting thread used the processor while the worker slept";
  EXPECT_TRUE(io.Aborted());
  EXPECT_EQ(io.ErrorMessage(), "slow writer gave up");
}

TEST_F(ImageIOTest, BackgroundModeRunsOnAWorker) {
  const std::string bmp = MakeBmp("pic.bmp");
  TPxBitmap buffer;
  TImageIO io;
  io.AttachBuffer(&buffer);
  io.BackgroundMode = true;
  std::atomic<bool> onWorker{false};
  const auto caller = std::this_thread::get_id();
  io.OnFinishWork = [&](void*) { onWorker = std::this_thread::get_id() != caller; };
  io.LoadBmpFile(bmp);
  io.WaitForWorkers();
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
  EXPECT_EQ(buffer.Width(), 4);
  // An exception on the worker becomes Aborted, with its message.
  io.LoadBmpFile(Path("missing.bmp"));
  io.WaitForWorkers();
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("missing.bmp"), std::string::npos);
  // An owned buffer never goes to a worker.
  TImageIO own;
  own.BackgroundMode = true;
  own.OnFinishWork = [&](void*) { onWorker = std::this_thread::get_id() != caller; };
  own.LoadBmpFile(bmp);
  EXPECT_FALSE(onWorker);
  EXPECT_EQ(own.Buffer()->Width(), 4);
}
