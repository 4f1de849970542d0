// The engine behind the converter's seam. The dispatcher and the format
// registry are not part of this build yet, so no file is recognised and
// every job fails with that reason.
#include <stdexcept>

#include "app/imageengine.h"

namespace {

class EngineWithoutDispatcher final : public IImageEngine {
 public:
  std::unique_ptr<IImageJob> NewJob() override {
    throw std::runtime_error("this build has no image dispatcher");
  }
  bool IsKnownFileExtension(const std::filesystem::path&) override { return false; }
  int32_t DetectFormat(const std::filesystem::path&) override { return 0; }
};

}  // namespace

std::unique_ptr<IImageEngine> MakeImageEngine() { return std::make_unique<EngineWithoutDispatcher>(); }
