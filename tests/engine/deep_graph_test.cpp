// The deepest graph a Patch can hold must build, render and free without overflowing a stack.
#include <gtest/gtest.h>

#include "app/render_job.h"
#include "sequencer/song_file.h"
#include "tools/common/patch_builder.h"
#include "core/unit_type.h"

TEST(DeepGraph, AChainOf32000NodesRendersOnTheRenderThreadsStack) {
  constexpr int kChain = 32000;  // 2 words a node: close to the 65,536 words inputs can name
  PatchBuilder b;
  PatchBuilder::Ref node = b.Constant(0.25f, -0.5f);
  for (int i = 0; i < kChain; ++i) node = b.Node(kNegateType, {node});
  b.SetOutput(node);
  RenderJob job;
  job.patch = b.Build();
  ASSERT_LT(job.patch.wordCount(), 65536u);
  ASSERT_EQ(CheckPatch(job.patch), "");
  job.song = BuildSong(120.0f, 128, 64, {});
  job.songLength = 128;
  job.capacityFrames = 128 + 22050;
  std::string error;
  ASSERT_TRUE(PrepareEngine(job, error)) << error;
  ASSERT_TRUE(StartRender(job, RenderHost{}));
  WaitForRender(job);
  // An even number of negations leaves the value as it was.
  EXPECT_EQ(job.frames.get()[0], 0.25f);
  EXPECT_EQ(job.frames.get()[255], -0.5f);
  ReleaseEngine(job);
}
