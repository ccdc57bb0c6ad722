// RIFF chunk walking and writing, shared by the SoundFont reader and the DLS writer/reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RiffChunk {
  char id[5] = {};    // four characters and a terminator
  char type[5] = {};  // LIST and RIFF chunks: their form type; empty otherwise
  size_t offset = 0;  // of the chunk header in the file
  size_t body = 0;    // of the body (for LIST and RIFF: after the form type)
  size_t size = 0;    // bytes of the body (for LIST and RIFF: without the form type)
  bool IsList(const char* listType) const;
  bool Is(const char* chunkId) const;
};

// The chunks in [begin, end) of a file: "" or "byte N: what is wrong". Odd-sized chunks are
// followed by a pad byte, which a chunk ending exactly at `end` may leave out.
std::string ReadRiffChunks(const uint8_t* bytes, size_t begin, size_t end, std::vector<RiffChunk>& chunks);

// Builds RIFF files: chunk sizes are filled in when a chunk ends.
class RiffWriter {
 public:
  // Starts a chunk (or a RIFF/LIST chunk with its form type); returns its handle.
  size_t Begin(const char* id, const char* type = nullptr);
  void End(size_t handle);  // fills in the size and adds the pad byte of an odd body
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint32_t v);
  void U32(uint32_t v);
  void Raw(const void* data, size_t size);
  void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  size_t Position() const { return bytes_.size(); }
  void PatchU32(size_t at, uint32_t v);
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
