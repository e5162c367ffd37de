// The Windows platform tests run on one COM-initialised thread, as the
// program's user-interface thread is.
#include <gtest/gtest.h>

#include "platform/scoped.h"

int main(int argc, char** argv) {
  platform::CoInitializeScope com;
  if (!com.ok()) return 3;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
