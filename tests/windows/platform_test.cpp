// The Win32 platform layer under the engine and the shell: GlobalAlloc's blocks placed on
// 16 bytes, the bank in the system's drivers folder, create-new files and replacing renames.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/bank_lookup.h"
#include "app/platform/bank_location.h"
#include "app/platform/files.h"
#include "app/platform/system_memory.h"
#include "tests/support/temp_dir.h"

TEST(WindowsPlatform, SystemBlocksAreZeroAlignedAndFreeable) {
  // Enough blocks of odd sizes that GlobalAlloc hands out starts both 8 and 16 bytes past a
  // multiple of 16; every byte of each block is written, so an overrun would show on free.
  const BlockAllocator system = SystemBlockAllocator();
  std::vector<uint8_t*> blocks;
  for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 24, 40, 100, 4096, 1 << 20}) {
    for (int copy = 0; copy < 16; ++copy) {
      auto* block = static_cast<uint8_t*>(system.allocZeroed(system.context, size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
      std::memset(block, 0xA5, size);
      blocks.push_back(block);
    }
  }
  for (uint8_t* block : blocks) system.release(system.context, block);
}

TEST(WindowsPlatform, TheBankIsTheSystemFoldersDriversGmDls) {
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::vector<std::string> path = BankSearchPath();
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0], std::string(folder, length) + "\\drivers\\gm.dls");
  // The test prefix holds a bank there.
  EXPECT_EQ(FindBankFile(), path[0]);
}

TEST(WindowsPlatform, NewFilesAreCreatedOnlyWhereNoneExists) {
  TempDir dir;
  std::string path = dir / "out.wav";
  std::FILE* file = OpenNewFile(path);
  ASSERT_NE(file, nullptr);
  std::fputs("first", file);
  std::fclose(file);
  EXPECT_EQ(OpenNewFile(path), nullptr);
  EXPECT_EQ(ReadWholeFile(path), "first");

  std::string temporary;
  file = OpenTemporaryBeside(path, temporary);
  ASSERT_NE(file, nullptr);
  std::string second;
  std::FILE* other = OpenTemporaryBeside(path, second);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(temporary, second);
  std::fclose(other);
  std::fputs("replaced", file);
  std::fclose(file);
  ASSERT_TRUE(RenameOver(temporary, path));
  EXPECT_EQ(ReadWholeFile(path), "replaced");
  EXPECT_FALSE(FileExists(temporary));
  EXPECT_TRUE(FileExists(second));
  EXPECT_FALSE(FileExists(dir.path()));  // a folder is not a file
}
