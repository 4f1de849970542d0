#include "platform/curlhttp.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr long kMaxRedirects = 5;
// The agent name the program has always sent.
constexpr const char* kAgent = "Mozilla/4.*";

bool gCurlReady = false;

struct EasyFreer {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListFreer {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One block of a body being received, mapped from the system directly: the
// allocator may keep a freed block of the middle of its heap resident,
// while an unmapped block is given back at once.
class BodyBlock {
 public:
  static constexpr size_t kSize = size_t(1) << 20;
  BodyBlock() {
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
  }
  ~BodyBlock() {
    if (data_) ::munmap(data_, kSize);
  }
  BodyBlock(BodyBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  BodyBlock& operator=(BodyBlock&&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

// Collects the body in blocks and stops the transfer the moment it would
// pass the limit. Blocks rather than one growing vector: a vector that
// doubles its storage holds its old and new storage while it copies, which
// near the limit is about twice the limit. The blocks are joined once, at
// the end, each given back as soon as it is copied, so no more than the
// body and one block are ever held.
struct BodySink {
  size_t limit = 0;
  size_t received = 0;  // bytes accepted so far, never above limit
  std::vector<BodyBlock> blocks;
  bool overLimit = false;
  bool outOfMemory = false;

  bool Append(const char* data, size_t n) {
    if (n > limit - received) {
      overLimit = true;
      return false;
    }
    try {
      while (n > 0) {
        const size_t used = received % BodyBlock::kSize;
        if (used == 0) blocks.emplace_back();
        const size_t take = std::min(n, BodyBlock::kSize - used);
        std::memcpy(blocks.back().data() + used, data, take);
        received += take;
        data += take;
        n -= take;
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return false;
    }
    return true;
  }

  // The body as one array; the blocks are gone afterwards.
  bool MoveTo(std::vector<uint8_t>& body) {
    try {
      body.clear();
      body.reserve(received);  // reserved, not filled: pages arrive as copied
      for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t take = std::min(BodyBlock::kSize, received - i * BodyBlock::kSize);
        body.insert(body.end(), blocks[i].data(), blocks[i].data() + take);
        BodyBlock gone(std::move(blocks[i]));
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return false;
    }
    blocks.clear();
    return true;
  }
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const size_t n = size * count;
  return sink.Append(data, n) ? n : 0;  // anything short of n ends the transfer
}

std::string Describe(CURLcode rc, long status, const BodySink& sink, const TPxHttpRequest& request,
                     const char* detail) {
  switch (rc) {
    case CURLE_HTTP_RETURNED_ERROR:
      return "The server answered with HTTP status " + std::to_string(status);
    case CURLE_FILESIZE_EXCEEDED:
      return "The download is larger than the limit of " + std::to_string(request.Limits.MaxBytes) + " bytes";
    case CURLE_WRITE_ERROR:
      if (sink.overLimit)
        return "The download is larger than the limit of " + std::to_string(request.Limits.MaxBytes) + " bytes";
      if (sink.outOfMemory) return "There is not enough memory for the download";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      return "The address redirects more than " + std::to_string(kMaxRedirects) + " times";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Only http and https addresses can be loaded, also as redirection targets";
    case CURLE_OPERATION_TIMEDOUT:
      return std::string("The server did not answer in time") + (*detail ? std::string(" (") + detail + ")" : "");
    default:
      break;
  }
  return std::string(curl_easy_strerror(rc)) + (*detail ? std::string(": ") + detail : "");
}

// No message may show the proxy password, whatever the library put in it.
std::string WithoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  for (size_t at; (at = text.find(password)) != std::string::npos;) text.replace(at, password.size(), "***");
  return text;
}

}  // namespace

TCurlHttpClient::TCurlHttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { gCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

bool TCurlHttpClient::Get(const TPxHttpRequest& request, std::vector<uint8_t>& body, std::string& error) {
  body.clear();
  std::unique_ptr<CURL, EasyFreer> easy(gCurlReady ? curl_easy_init() : nullptr);
  if (!easy) {
    error = "The HTTP library cannot start";
    return false;
  }
  CURL* h = easy.get();
  BodySink sink;
  sink.limit = request.Limits.MaxBytes;
  char detail[CURL_ERROR_SIZE] = {};
  // "Reload": the proxies between must not answer from their caches.
  std::unique_ptr<curl_slist, ListFreer> headers(
      curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Pragma: no-cache"));

  curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.Limits.ConnectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Limits.TotalTimeoutMs));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: loads may run on worker threads
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);  // an error page is not an image
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.Limits.MaxBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  // An empty proxy means a direct connection, not the environment's proxy.
  curl_easy_setopt(h, CURLOPT_PROXY, request.ProxyAddress.c_str());
  if (!request.ProxyAddress.empty() && !request.ProxyUser.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.ProxyUser.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.ProxyPassword.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK && (status < 200 || status > 299)) {
    error = "The server answered with HTTP status " + std::to_string(status);
  } else if (rc != CURLE_OK) {
    error = WithoutPassword(Describe(rc, status, sink, request, detail), request.ProxyPassword);
  } else if (!sink.MoveTo(body)) {
    error = "There is not enough memory for the download";
  } else {
    return true;
  }
  body.clear();
  return false;
}

extern "C" IHttpClient* PxHttpClient() {
  static TCurlHttpClient client;
  return &client;
}
