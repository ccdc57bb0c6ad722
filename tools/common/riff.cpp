/*
 * Reads and writes RIFF chunks. ReadRiffChunks splits one byte range into its chunks without
 * descending into them, so a caller reads a list by calling it again on [body, body + size) of
 * that list. RiffWriter only appends bytes; each chunk's size word is patched in when End is
 * called with the handle that Begin returned. Begin and End must therefore nest like brackets, and
 * an inner chunk must end before its outer one.
 */
#include "tools/common/riff.h"
#include "core/little_endian.h"

#include <cstring>

namespace {
constexpr size_t kChunkHeader = 8;
constexpr size_t kFormType = 4;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }
}  // namespace

bool RiffChunk::IsList(const char* listType) const {
  return (std::strcmp(id, "LIST") == 0 || std::strcmp(id, "RIFF") == 0) && std::strcmp(type, listType) == 0;
}
bool RiffChunk::Is(const char* chunkId) const { return std::strcmp(id, chunkId) == 0; }


std::string ReadRiffChunks(const uint8_t* bytes, size_t begin, size_t end, std::vector<RiffChunk>& chunks) {
  chunks.clear();
  size_t pos = begin;
  while (pos < end) {
    // Fewer than 8 bytes left cannot hold an id and a size, so the walk stops with an error rather
    // than reading past `end`.
    if (end - pos < kChunkHeader) return At(pos, "a chunk header cut off by the end of its list");
    RiffChunk c;
    std::memcpy(c.id, bytes + pos, 4);
    const uint32_t size = ReadU32LE(bytes + pos + 4);
    c.offset = pos;
    // The size is compared with the room left, not tested as pos + 8 + size > end, so a size near
    // 4 GiB cannot wrap the sum. A chunk that exactly fills the range passes.
    if (size > end - pos - kChunkHeader) {
      return At(pos + 4, "chunk '" + std::string(c.id) + "' of " + std::to_string(size) +
                             " bytes runs past the end of its list");
    }
    c.body = pos + kChunkHeader;
    c.size = size;
    // The first four body bytes of a LIST or RIFF chunk are its form type, and body and size skip
    // them. A list of size 4 has an empty body; one below 4 is refused.
    if (c.Is("LIST") || c.Is("RIFF")) {
      if (size < kFormType) return At(pos + 4, "list chunk of " + std::to_string(size) + " bytes has no type");
      std::memcpy(c.type, bytes + c.body, 4);
      c.body += kFormType;
      c.size -= kFormType;
    }
    chunks.push_back(c);
    pos += kChunkHeader + size;
    // Example: a 5-byte chunk at offset 0 ends at 13, and the next header starts at 14.
    if (size & 1) {
      if (pos == end) break;  // a missing pad byte at the very end is tolerated
      ++pos;
    }
  }
  return "";
}

size_t RiffWriter::Begin(const char* id, const char* type) {
  const size_t handle = bytes_.size();
  Raw(id, 4);
  U32(0);
  if (type != nullptr) Raw(type, 4);
  return handle;
}

void RiffWriter::End(size_t handle) {
  // The size counts everything after the 8-byte header, including the form type and nested chunks
  // with their pad bytes. This chunk's own pad byte is added only after the size is written, so it
  // is never counted.
  const size_t size = bytes_.size() - handle - kChunkHeader;
  PatchU32(handle + 4, static_cast<uint32_t>(size));
  if (size & 1) bytes_.push_back(0);
}

void RiffWriter::U16(uint32_t v) { AppendU16LE(bytes_, v); }

void RiffWriter::U32(uint32_t v) { AppendU32LE(bytes_, v); }

void RiffWriter::Raw(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void RiffWriter::PatchU32(size_t at, uint32_t v) { WriteU32LE(bytes_.data() + at, v); }
