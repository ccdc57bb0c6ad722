/*
 * Creates a scratch folder with a random, previously unused name under the system temp directory
 * and removes it afterwards, with helpers that read or write whole files as bytes.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

// A folder of a random name that did not exist before (create_directory says false when it
// did), on Linux and Windows alike.
TempDir::TempDir() {
  std::random_device random;
  // Tries up to 100 random names. A name that is already taken makes create_directory return false
  // and the loop moves on; if every attempt fails, the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("marrowfen-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restores owner permissions first so remove_all can delete folders a test made read-only. Both
  // calls take an error_code, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}
