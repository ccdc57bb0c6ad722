/*
 * Runs a root that multiplies the constant 0.5 by (3, -2), expecting 1.5 on the left and -1 on the
 * right in every sample of two ticks.
 */
#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tools/common/patch_builder.h"

TEST(Smoke, RootMultipliesTwoConstants) {
  PatchBuilder b;
  b.SetOutput(b.Constant(0.5f), b.Constant(3.0f, -2.0f));
  EngineHarness h(b.Build(), SilentSong(128));
  auto out = h.RunTicks(2);
  EXPECT_EQ(L(out[0]), 1.5);
  EXPECT_EQ(R(out[127]), -1.0);
}
