// An engine for the converter's tests. Each source is a small text file
// whose content says how its conversion goes:
//   "IMG ..."            an image (anything else is not recognised)
//   "... load-fails"     the load ends Aborted ("bad header")
//   "... load-throws"    the load raises
//   "... load-warns"     the load succeeds with a warning ("data ended early")
//   "... save-fails"     the save writes a few bytes, then ends Aborted ("disk full")
//   "... save-names"     the save ends Aborted with a message naming the file it wrote
//   "... save-throws"    the save writes a few bytes, then raises
//   "... orientation6"   the picture carries orientation tag 6
//   "... exif"           it was read with an EXIF block
//   "... orient-fails"   turning it upright fails ("cannot turn")
// A save that succeeds writes "converted " + the source text + the
// operations applied, so equal inputs give equal outputs.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/imageengine.h"
#include "core/ioparams.h"
#include "core/pxerror.h"
#include "scratchdir.h"

// The paths the jobs of one engine saved to, in order.
struct SaveLog {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};

class FakeJob final : public IImageJob {
 public:
  explicit FakeJob(SaveLog* log = nullptr) : log_(log) {}
  bool Load(const std::filesystem::path& path) override {
    text_ = ReadText(path);
    if (text_.find("load-throws") != std::string::npos) throw EPxError("decoder raised");
    if (text_.find("load-fails") != std::string::npos) {
      error_ = "bad header";
      return false;
    }
    if (text_.find("load-warns") != std::string::npos) warning_ = "data ended early";
    if (text_.find("orientation6") != std::string::npos) params_.ExifOrientation = 6;
    params_.ExifPresent = text_.find("exif") != std::string::npos;
    return true;
  }
  TIOParams& Params() override { return params_; }
  void ConvertToBWOrdered() override { ops.push_back("bw"); }
  void ConvertToColors(int colors) override { ops.push_back("colors" + std::to_string(colors)); }
  void ConvertToGray() override { ops.push_back("gray"); }
  bool Orient() override {
    if (text_.find("orient-fails") != std::string::npos) {
      error_ = "cannot turn";
      return false;
    }
    ops.push_back("orient" + std::to_string(params_.ExifOrientation));
    params_.SetOrientation(1);
    return true;
  }
  bool Save(int32_t fileFormat, const std::filesystem::path& path) override {
    if (log_) {
      std::lock_guard lock(log_->mutex);
      log_->paths.push_back(path);
    }
    std::ofstream out(path, std::ios::binary);
    if (text_.find("save-names") != std::string::npos) {
      error_ = "Cannot write \"" + path.string() + "\" (disk full)";
      return false;
    }
    if (text_.find("save-fails") != std::string::npos || text_.find("save-throws") != std::string::npos) {
      out << "partial";
      out.flush();
      if (text_.find("save-throws") != std::string::npos) throw std::runtime_error("encoder raised");
      error_ = "disk full";
      return false;
    }
    out << "converted " << text_ << " format" << fileFormat << " bits" << params_.SampleBits << " count"
        << params_.SampleCount;
    for (const std::string& o : ops) out << " " << o;
    return true;
  }
  std::string ErrorMessage() override { return error_; }
  std::string LoadWarning() override { return warning_; }

  std::vector<std::string> ops;

 private:
  SaveLog* log_;
  TIOParams params_;
  std::string text_, error_, warning_;
};

class FakeEngine final : public IImageEngine {
 public:
  std::unique_ptr<IImageJob> NewJob() override { return std::make_unique<FakeJob>(&saves); }
  bool IsKnownFileExtension(const std::filesystem::path& path) override {
    static const std::set<std::string> known = {".bmp", ".gif", ".png", ".tif", ".jpg", ".jpeg", ".wmf"};
    return known.contains(path.extension().string());
  }
  int32_t DetectFormat(const std::filesystem::path& path) override {
    return ReadText(path).starts_with("IMG") ? 5 : 0;
  }
  std::string FormatName(int32_t fileFormat) override { return fileFormat == 5 ? "BMP" : "unknown"; }
  SaveLog saves;
};
