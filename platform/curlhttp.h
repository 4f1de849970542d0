// Downloads for the engine's web-address loads through libcurl: GET over
// http or https (certificates checked), through an optional proxy, with
// bounded redirects, time-outs and body size. Built as a module of its own
// (libpxhttp.so), loaded on the first web load.
#pragma once

#include "core/platformsources.h"

class TCurlHttpClient : public IHttpClient {
 public:
  // Initialises libcurl (once per process).
  TCurlHttpClient();
  bool Get(const TPxHttpRequest& request, std::vector<uint8_t>& body, std::string& error) override;
};

// The module's one export.
extern "C" IHttpClient* PxHttpClient();
