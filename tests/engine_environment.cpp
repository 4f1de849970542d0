// Every test runs with the image engine started, as the programs do.
#include <gtest/gtest.h>

#include "platform/platformservices.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartPlatformServices(); }
};

const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
