#include "platform/servicemodules.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/imagelimits.h"
#include "core/pxdefs.h"
#include "platform/modulelibrary.h"

namespace fs = std::filesystem;

namespace {

fs::path ModuleFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// One module, loaded once and kept for the life of the process; the first
// failure is remembered as the message of every later use.
template <class Service>
class TServiceModule {
 public:
  TServiceModule(const char* name, const char* exportName) : name_(name), export_(exportName) {}

  template <class Bind>
  Service* Get(std::string& error, Bind bind) {
    std::call_once(once_, [&] {
      try {
        library_ = std::make_unique<ModuleLibrary>(ModuleFolder(), name_);
        service_ = bind(*library_, export_);
      } catch (const ModuleError& e) {
        why_ = std::string(e.what()) + " (" + ModuleFileName(name_) + ": " + e.Detail() + ")";
      }
    });
    if (!service_) error = why_;
    return service_;
  }

 private:
  const char* name_;
  const char* export_;
  std::once_flag once_;
  std::unique_ptr<ModuleLibrary> library_;
  Service* service_ = nullptr;
  std::string why_;
};

// A video codec's compression has no lower bound, so a frame may claim any
// size from a few bytes. The file's own size bounds what one frame may make
// the process hold, as it does for a truncated image file.
std::string CheckFrameSize(int64_t width, int64_t height, int64_t fileBytes) {
  TPxImageClaim claim;
  claim.format = "AVI";
  claim.width = width;
  claim.height = height;
  claim.pixelFormat = px24bgr;
  claim.bytesPresent = fileBytes;
  claim.bytesNeeded = INT64_MAX;
  return CheckImageClaim(claim);
}

// The same bound handed to the decoder, which allocates its own frames
// before the size of a decoded frame reaches us.
int64_t MaxDecodedPixels(int64_t fileBytes) {
  return std::min({PxMaxImagePixels(), PxAllowedBytesFor(fileBytes) / 3, int64_t{INT_MAX}});
}

class TLazyVideoReader : public IVideoReader {
 public:
  std::unique_ptr<IVideoFile> Open(const std::string& fileName, std::string& error) override {
    IVideoReader* reader = module_.Get(error, [](ModuleLibrary& lib, const char* name) {
      static TPxVideoHost host;
      host.CheckFrameSize = CheckFrameSize;
      host.MaxDecodedPixels = MaxDecodedPixels;
      return lib.Function<IVideoReader* (*)(const TPxVideoHost*)>(name)(&host);
    });
    return reader ? reader->Open(fileName, error) : nullptr;
  }

 private:
  TServiceModule<IVideoReader> module_{"pxvideo", "PxVideoReader"};
};

class TLazyHttpClient : public IHttpClient {
 public:
  bool Get(const TPxHttpRequest& request, std::vector<uint8_t>& body, std::string& error) override {
    IHttpClient* client = module_.Get(error, [](ModuleLibrary& lib, const char* name) {
      return lib.Function<IHttpClient* (*)()>(name)();
    });
    return client && client->Get(request, body, error);
  }

 private:
  TServiceModule<IHttpClient> module_{"pxhttp", "PxHttpClient"};
};

}  // namespace

IVideoReader& LazyVideoReader() {
  static TLazyVideoReader reader;
  return reader;
}

IHttpClient& LazyHttpClient() {
  static TLazyHttpClient client;
  return client;
}
