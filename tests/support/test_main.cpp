#include <SDL.h>
#include <gtest/gtest.h>

#include "media/text.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  media::init_text();
  const int rc = RUN_ALL_TESTS();
  media::shutdown_text();
  return rc;
}
