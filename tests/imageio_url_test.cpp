// Images from web addresses: a PNG served by a test server on 127.0.0.1,
// error statuses, redirect chains, bodies over the size limit, a server
// that never answers, and the proxy settings. No other address is used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "localhttpserver.h"
#include "rastercodec_util.h"
#include "scratchdir.h"

namespace {

// A 5 x 4 picture of distinct pixels, and its PNG file.
void Paint(TPxBitmap& b) {
  b.AllocateImage(5, 4, px24bgr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(b, x, y, {uint8_t(40 * x), uint8_t(60 * y), uint8_t(7 + x * y)});
}

std::string PngBytes() {
  TImageIO io;
  Paint(*io.Buffer());
  TPxMemoryStream s;
  io.SavePngStream(s);
  EXPECT_FALSE(io.Aborted()) << io.ErrorMessage();
  return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.Size()));
}

void ExpectPicture(TImageIO& io) {
  TPxBitmap expected;
  Paint(expected);
  ASSERT_EQ(io.Buffer()->Width(), 5);
  ASSERT_EQ(io.Buffer()->Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(RgbAt(*io.Buffer(), x, y), RgbAt(expected, x, y)) << x << "," << y;
}

// Serves the PNG at /x.png and /chunked.png, an HTML page at /page.html,
// a chain of redirects /r/N -> /r/N-1 -> ... -> /r/0 = the PNG, a
// redirect to a file address, and the given status for /status/N.
LocalHttpServer::Reply Site(const std::string& target) {
  static const std::string png = PngBytes();
  LocalHttpServer::Reply r;
  if (target == "/x.png" || target == "/r/0") {
    r.body = png;
  } else if (target == "/chunked.png") {
    r.body = png;
    r.chunked = true;
  } else if (target == "/page.html") {
    r.body = "<html><body>not an image</body></html>";
  } else if (target.rfind("/r/", 0) == 0) {
    r.status = 302;
    r.headers = "Location: /r/" + std::to_string(std::atoi(target.c_str() + 3) - 1) + "\r\n";
  } else if (target == "/to-file") {
    r.status = 302;
    r.headers = "Location: file:///etc/hostname\r\n";
  } else if (target.rfind("/status/", 0) == 0) {
    r.status = std::atoi(target.c_str() + 8);
    r.body = "<html>error page</html>";
  } else if (target == "/" ) {
    r.body = png;
  } else {
    r.status = 404;
  }
  return r;
}

class UrlTest : public ::testing::Test {
 protected:
  LocalHttpServer server_{Site};
};

}  // namespace

TEST_F(UrlTest, APngLoadsFromEitherPrefixInAnyCase) {
  const std::string port = std::to_string(server_.Port());
  // An address without a path asks for the root, as a browser does.
  for (const std::string& address : {server_.Url("/x.png"), "HTTP://127.0.0.1:" + port + "/x.png",
                                     server_.Url("/chunked.png"), "http://127.0.0.1:" + port}) {
    TImageIO io;
    io.LoadImageFile(address);
    ASSERT_FALSE(io.Aborted()) << address << ": " << io.ErrorMessage();
    EXPECT_EQ(io.Params().FileFormat, 8) << address;
    ExpectPicture(io);
  }
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].rfind("GET /x.png HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("User-Agent: Mozilla/4.*\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("Cache-Control: no-cache\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(requests[3].rfind("GET / HTTP/1.1\r\n", 0), 0u) << requests[3];
}

TEST_F(UrlTest, FailuresAbortWithTheirReason) {
  struct Case {
    std::string path;
    const char* reason;  // part of the message
  } cases[] = {
      {"/missing.png", "HTTP status 404"},
      {"/status/500", "HTTP status 500"},
      {"/status/204", "no image format"},  // success without a body
      {"/page.html", "no image format"},
      {"/r/5", nullptr},  // five redirects are followed
      {"/r/6", "redirects more than 5 times"},
      {"/to-file", "Only http and https"},
  };
  for (const Case& c : cases) {
    TImageIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    io.LoadImageFile(server_.Url(c.path));
    EXPECT_EQ(finished, 1) << c.path;  // one load, one end, whatever the outcome
    if (!c.reason) {
      EXPECT_FALSE(io.Aborted()) << c.path << ": " << io.ErrorMessage();
      ExpectPicture(io);
      continue;
    }
    EXPECT_TRUE(io.Aborted()) << c.path;
    EXPECT_NE(io.ErrorMessage().find(c.reason), std::string::npos) << c.path << ": " << io.ErrorMessage();
  }
  // Other schemes never reach the network; malformed addresses fail.
  TImageIO io;
  io.LoadImageUrl("ftp://127.0.0.1/x.png");
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("is not an http:// or https:// address"), std::string::npos);
  for (const char* address : {"http://", "http://127.0.0.1:port/x.png", "http://127.0.0.1:99999/x.png"}) {
    io.LoadImageFile(address);
    EXPECT_TRUE(io.Aborted()) << address;
    EXPECT_EQ(io.ErrorMessage().rfind(std::string("Cannot load ") + address + ": ", 0), 0u) << io.ErrorMessage();
  }
}

TEST_F(UrlTest, ABodyOverTheLimitEndsTheLoad) {
  const size_t size = PngBytes().size();
  // With and without a Content-Length announcing the size.
  for (const char* path : {"/x.png", "/chunked.png"}) {
    for (size_t limit : {size, size - 1}) {
      TImageIO io;
      io.UrlLimits.MaxBytes = limit;
      io.LoadImageFile(server_.Url(path));
      EXPECT_EQ(io.Aborted(), limit < size) << path << " limit " << limit << ": " << io.ErrorMessage();
      if (limit < size) {
        EXPECT_NE(io.ErrorMessage().find("larger than the limit of " + std::to_string(limit) + " bytes"),
                  std::string::npos)
            << io.ErrorMessage();
      }
    }
  }
}

// The credentials of an address never show in a message, whatever failed.
TEST_F(UrlTest, CredentialsOfTheAddressNeverShowInMessages) {
  const std::string port = std::to_string(server_.Port());
  struct Case {
    std::string address, message;
  } cases[] = {
      {"http://joe:s3cret@127.0.0.1:" + port + "/missing.png",
       "Cannot load http://***@127.0.0.1:" + port + "/missing.png: The server answered with HTTP status 404"},
      {"http://joe:s3cret@127.0.0.1:" + port + "/page.html", ""},  // loaded, but no image: no address at all
      {"http://joe:s3cret@127.0.0.1:" + port + "/to-file",
       "Cannot load http://***@127.0.0.1:" + port + "/to-file: Only http and https addresses can be loaded, also as "
       "redirection targets"},
      {"ftp://joe:s3cret@127.0.0.1/x.png", "\"ftp://***@127.0.0.1/x.png\" is not an http:// or https:// address"},
  };
  for (const Case& c : cases) {
    TImageIO io;
    io.LoadImageUrl(c.address);
    EXPECT_TRUE(io.Aborted()) << c.address;
    EXPECT_EQ(io.ErrorMessage().find("s3cret"), std::string::npos) << io.ErrorMessage();
    if (!c.message.empty()) {
      EXPECT_EQ(io.ErrorMessage(), c.message);
    }
  }
  // The server did receive them: masking is for messages only.
  bool sent = false;
  for (const std::string& head : server_.Requests())
    sent = sent || head.find("Authorization: Basic am9lOnMzY3JldA==\r\n") != std::string::npos;
  EXPECT_TRUE(sent);
}

namespace {

// A number of kB from a line of /proc/self/status ("VmHWM:  1234 kB").
int64_t StatusKb(const char* key) {
  const std::string status = ReadText("/proc/self/status");
  const size_t at = status.find(std::string(key) + ":");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + std::strlen(key) + 1);
}

}  // namespace

// A body without a Content-Length, far over the limit: the transfer ends
// as soon as the body would pass the limit, and what the download held at
// its peak stays within the limit (plus one block of the receiver), not
// the twice-the-limit of storage that doubles as it grows. Measured in a
// child process, by its own peak resident size, so that nothing else of
// the test process counts.
TEST(UrlLimitTest, ABodyWithoutLengthNeverGrowsPastTheLimit) {
  constexpr size_t kLimit = size_t(40) << 20, kBody = size_t(64) << 20;
  LocalHttpServer server([&](const std::string& target) {
    LocalHttpServer::Reply r;
    r.body.assign(target == "/big" ? kBody : 10, 'x');
    r.chunked = true;
    return r;
  });
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipeFd[0]);
    TImageIO io;
    io.UrlLimits.MaxBytes = kLimit;
    io.LoadImageFile(server.Url("/small"));  // loads the HTTP library: not the download's memory
    const int64_t before = StatusKb("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    io.LoadImageFile(server.Url("/big"));
    const std::string report = std::to_string(StatusKb("VmHWM") - before) + " " + (io.Aborted() ? "1 " : "0 ") +
                               io.ErrorMessage();
    (void)!::write(pipeFd[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  const int64_t peakKb = std::atoll(report.c_str());
  EXPECT_NE(report.find(" 1 Cannot load "), std::string::npos) << report;
  EXPECT_NE(report.find("larger than the limit of " + std::to_string(kLimit) + " bytes"), std::string::npos) << report;
  // The client hung up near the limit: the server could send no more than
  // that plus what the sockets between buffer.
  EXPECT_LT(server.BytesSent(), kLimit + (size_t(16) << 20));
  EXPECT_GT(peakKb, 0) << report;
  // The body up to the limit, one 1 MiB block and the library's buffers.
  EXPECT_LT(peakKb * 1024, static_cast<int64_t>(kLimit + (size_t(6) << 20))) << report;
}

TEST(UrlTimeoutTest, AServerThatNeverAnswersTimesOut) {
  LocalHttpServer silent([](const std::string&) {
    LocalHttpServer::Reply r;
    r.silent = true;
    return r;
  });
  TImageIO io;
  io.UrlLimits.TotalTimeoutMs = 300;
  const auto start = std::chrono::steady_clock::now();
  io.LoadImageFile(silent.Url("/x.png"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("did not answer in time"), std::string::npos) << io.ErrorMessage();
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(UrlTest, TheProxyIsUsedAndItsPasswordNeverShown) {
  // The test server stands in as the proxy: it receives the whole address
  // and the credentials, and refuses them.
  LocalHttpServer proxy([](const std::string& target) {
    LocalHttpServer::Reply r;
    r.status = target == "http://127.0.0.1:9/x.png" ? 407 : 400;
    r.headers = "Proxy-Authenticate: Basic realm=\"test\"\r\n";
    return r;
  });
  TImageIO io;
  io.ProxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  io.ProxyUser = "user";
  io.ProxyPassword = "s3cret-pw";
  io.LoadImageFile("http://127.0.0.1:9/x.png");
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("407"), std::string::npos) << io.ErrorMessage();
  EXPECT_EQ(io.ErrorMessage().find("s3cret-pw"), std::string::npos) << io.ErrorMessage();
  const auto requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  // Basic credentials: base64 of "user:s3cret-pw".
  EXPECT_NE(requests[0].find("Proxy-Authorization: Basic dXNlcjpzM2NyZXQtcHc=\r\n"), std::string::npos) << requests[0];

  // Without a proxy setting the environment's proxy is not used either.
  ::setenv("http_proxy", io.ProxyAddress.c_str(), 1);
  TImageIO direct;
  direct.LoadImageFile(server_.Url("/x.png"));
  ::unsetenv("http_proxy");
  EXPECT_FALSE(direct.Aborted()) << direct.ErrorMessage();
  EXPECT_EQ(proxy.Requests().size(), requests.size());
}

namespace {

// A certificate for 127.0.0.1 that no authority signed, and its key.
const char kSelfSignedCert[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUSsxelJNv0PoSefEPxoWo8faQxpswCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjE1NDEwM1oYDzIxMjYxMTIy
MTU0MTAzWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAR9Ym/KeuNEJzZXczvWm2znIt60k4acZX2XT5G89nmgCtg82oY2jO6G
3xHzmw4u1DGQyDYHTcQF5cQWgPuePQQho2QwYjAdBgNVHQ4EFgQUIDR3uSlESGi6
EB7Qn/Hzlc5TVl4wHwYDVR0jBBgwFoAUIDR3uSlESGi6EB7Qn/Hzlc5TVl4wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IH8yYW7z00xrmd69UEDW72q1tkNDknpZ70k08MydmZZdAiEA/kgQAZIx+wLmwStP
R4Hin/KmHV9nXrCkbEnvwr7qPtw=
-----END CERTIFICATE-----
)";
const char kSelfSignedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgrZgJJRkQFUZon/ib
dizg6sLt1yYIj0oGiRYXXw21r3WhRANCAAR9Ym/KeuNEJzZXczvWm2znIt60k4ac
ZX2XT5G89nmgCtg82oY2jO6G3xHzmw4u1DGQyDYHTcQF5cQWgPuePQQh
-----END PRIVATE KEY-----
)";

// Python's file server over TLS on 127.0.0.1 and an ephemeral port,
// serving the folder; it prints its port and runs until killed.
const char kTlsServer[] = R"(import http.server, os, ssl, sys
os.chdir(sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

}  // namespace

TEST(UrlHttpsTest, AServerWithAnUntrustedCertificateIsRefused) {
  ScratchDir dir;
  WriteText(dir / "site" / "x.png", PngBytes());
  WriteText(dir / "cert.pem", kSelfSignedCert);
  WriteText(dir / "key.pem", kSelfSignedKey);
  WriteText(dir / "server.py", kTlsServer);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execlp("python3", "python3", (dir / "server.py").c_str(), (dir / "site").c_str(), (dir / "cert.pem").c_str(),
             (dir / "key.pem").c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char line[32] = {};
  std::FILE* from = ::fdopen(out[0], "r");
  const bool started = std::fgets(line, sizeof line, from) != nullptr;
  TImageIO io;
  if (started) io.LoadImageFile("HTTPS://127.0.0.1:" + std::to_string(std::atoi(line)) + "/x.png");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::fclose(from);
  ASSERT_TRUE(started) << "the TLS test server did not start";
  EXPECT_TRUE(io.Aborted());
  EXPECT_NE(io.ErrorMessage().find("certificate"), std::string::npos) << io.ErrorMessage();
}
