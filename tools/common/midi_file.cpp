/*
 * Reads a Standard MIDI File into a MidiFile. ReadMidiFile checks the MThd header and walks the
 * chunks. It hands each MTrk body to a TrackReader, which decodes delta times, running status,
 * channel messages, system exclusive blocks and meta events, and appends to the same MidiFile. The
 * first fault ends the read with "byte N: what is wrong". BarStartTick works afterwards on the
 * Time Signatures the read collected.
 */
#include "tools/common/midi_file.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kHeaderChunkBytes = 6;
constexpr uint8_t kSysex = 0xF0;
constexpr uint8_t kSysexContinuation = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaSetTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint32_t kTimeSignatureBytes = 4;
constexpr uint8_t kMostDenominatorPower = 16;
constexpr uint8_t kStatusBit = 0x80;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// Joins `count` bytes, most significant first. Callers pass 2, 3 or 4, so the result fits 32 bits.
uint32_t BigEndian(const uint8_t* p, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = v << 8 | p[i];
  return v;
}

// Only the low byte is shown, as two digits: 0xF5 becomes "0xF5".
std::string Hex(uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(v >> 4) & 15] + kDigits[v & 15];
}

// Reads the events of one MTrk chunk body [begin, end).
class TrackReader {
 public:
  TrackReader(const uint8_t* bytes, size_t begin, size_t end, uint32_t track, MidiFile& file)
      : bytes_(bytes), pos_(begin), end_(end), track_(track), file_(file) {}

  std::string Read() {
    // The tick is the running sum of delta times, absolute within this track; 64 bits keep long
    // tracks from wrapping.
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    while (pos_ < end_) {
      // Any event after End of Track is refused. A chunk that ends without one is accepted, as the
      // loop then simply stops.
      if (ended) return At(pos_, "track " + std::to_string(track_) + " has events after its End of Track");
      uint32_t delta;
      std::string error = VariableLength(delta, "delta time");
      if (!error.empty()) return error;
      tick += delta;
      if (pos_ >= end_) return At(pos_, "the track ends after a delta time, without its event");
      const size_t eventOffset = pos_;
      uint8_t status = bytes_[pos_];
      // A byte with the high bit set is a new status and is consumed. Otherwise the previous
      // channel status is reused, and pos_ stays on the byte so that it is read as the first data
      // byte; eventOffset then points at that data byte.
      if (status & kStatusBit) {
        ++pos_;
      } else if (running == 0) {
        return At(pos_, "data byte " + Hex(status) + " with no running status in effect");
      } else {
        status = running;
      }
      // Statuses 0x80 to 0xEF are channel messages, and only those set running status.
      if (status < kSysex) {
        running = status;
        error = ChannelMessage(status, tick, eventOffset);
      } else if (status == kSysex || status == kSysexContinuation) {
        running = 0;  // system exclusive and meta events cancel running status
        ++file_.sysexEvents;
        error = SkipBlock("system exclusive event");
      } else if (status == kMeta) {
        running = 0;
        error = MetaEvent(tick, eventOffset, ended);
      } else {
        return At(eventOffset, "status byte " + Hex(status) + " (a system real-time or common message) has no "
                               "place in a MIDI file");
      }
      if (!error.empty()) return error;
    }
    return "";
  }

 private:
  // Seven bits per byte, most significant first, with the high bit meaning that more follow; four
  // bytes give at most 28 bits. Example: 0x81 0x00 gives 128.
  std::string VariableLength(uint32_t& value, const std::string& what) {
    const size_t start = pos_;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= end_) return At(start, what + " cut off by the end of the track");
      const uint8_t b = bytes_[pos_++];
      value = value << 7 | (b & 0x7F);
      if (!(b & kStatusBit)) return "";
    }
    return At(start, what + " longer than four bytes");
  }

  std::string ChannelMessage(uint8_t status, uint64_t tick, size_t offset) {
    const uint8_t kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, and their data2 stays 0; every
    // other channel message carries two.
    const int count = (kind == kMidiProgram || kind == kMidiChannelPressure) ? 1 : 2;
    uint8_t data[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
      if (pos_ >= end_) return At(pos_, "a " + Hex(status) + " message cut off by the end of the track");
      data[i] = bytes_[pos_];
      if (data[i] & kStatusBit) {
        return At(pos_, "byte " + Hex(data[i]) + " where a data byte (below 0x80) of a " + Hex(status) +
                            " message belongs");
      }
      ++pos_;
    }
    file_.events.push_back(MidiEvent{tick, track_, offset, status, data[0], data[1], 0});
    return "";
  }

  std::string SkipBlock(const char* what) {
    const size_t lengthOffset = pos_;
    uint32_t length;
    std::string error = VariableLength(length, std::string("length of a ") + what);
    if (!error.empty()) return error;
    // Comparing against the bytes left, rather than adding length to pos_, cannot overflow.
    if (length > end_ - pos_) {
      return At(lengthOffset, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of the track");
    }
    pos_ += length;
    return "";
  }

  std::string MetaEvent(uint64_t tick, size_t offset, bool& ended) {
    if (pos_ >= end_) return At(pos_, "a meta event cut off by the end of the track");
    const uint8_t type = bytes_[pos_];
    if (type & kStatusBit) return At(pos_, "meta event type " + Hex(type) + " (must be below 0x80)");
    ++pos_;
    const size_t lengthOffset = pos_;
    uint32_t length;
    std::string error = VariableLength(length, "meta event length");
    if (!error.empty()) return error;
    if (length > end_ - pos_) {
      return At(lengthOffset, "meta event of " + std::to_string(length) + " bytes runs past the end of the track");
    }
    // The body pointer is taken before pos_ moves past it, and it stays within the chunk, as the
    // check above proved.
    const uint8_t* body = bytes_ + pos_;
    pos_ += length;
    if (type == kMetaEndOfTrack) {
      ended = true;
      return "";
    }
    // Meta events other than Set Tempo and End of Track are only counted; a Time Signature is also
    // kept when it can be used.
    if (type != kMetaSetTempo) {
      ++file_.metaEvents;
      // A malformed signature only loses its use for bar numbers: it is not refused.
      if (type == kMetaTimeSignature && length == kTimeSignatureBytes && body[0] > 0 &&
          body[1] <= kMostDenominatorPower) {
        file_.meters.push_back(MidiMeter{tick, body[0], body[1]});
      }
      return "";
    }
    if (length != 3) return At(lengthOffset, "Set Tempo with " + std::to_string(length) + " bytes (3 expected)");
    // Three big-endian bytes of microseconds per quarter note: 0x07 0xA1 0x20 gives 500,000, which
    // is 120 BPM.
    const uint32_t tempo = BigEndian(body, 3);
    if (tempo == 0) return At(lengthOffset + 1, "Set Tempo of 0 microseconds per quarter note");
    file_.events.push_back(MidiEvent{tick, track_, offset, kMidiTempo, 0, 0, tempo});
    return "";
  }

  const uint8_t* bytes_;
  size_t pos_;
  size_t end_;
  uint32_t track_;
  MidiFile& file_;
};
}  // namespace

// Sorts a copy of the meters by tick, which a stable sort does without mixing equal ticks. It then
// counts whole bars signature by signature until the requested bar falls before the next
// signature's tick.
uint64_t BarStartTick(const MidiFile& file, uint32_t bar) {
  std::vector<MidiMeter> meters = file.meters;
  std::stable_sort(meters.begin(), meters.end(), [](const MidiMeter& a, const MidiMeter& b) { return a.tick < b.tick; });
  // Bar lengths in ticks x 2^16, so that every denominator gives a whole number.
  constexpr uint32_t kScaleBits = kMostDenominatorPower;
  auto scaledLength = [&](const MidiMeter& m) {
    // A bar is numerator × division × 4 / 2^power ticks, and shifting by (16 − power) instead of
    // dividing keeps it whole. Example: 6/8 (power 3) at 480 ticks per quarter note is 6 × 480 × 4
    // << 13, which is 1,440 ticks once unscaled.
    return uint64_t{m.numerator} * file.division * 4 << (kScaleBits - m.denominatorPower);
  };
  // 4/4 holds from tick 0 until the first Time Signature.
  MidiMeter current{0, 4, 2};
  uint64_t start = 0;  // scaled tick where the current signature's first bar begins
  uint64_t barsBefore = 0;
  for (const MidiMeter& next : meters) {
    const uint64_t length = scaledLength(current);
    const uint64_t nextStart = next.tick << kScaleBits;
    // The count of bars is rounded up, because a signature that falls mid-bar starts a new bar and
    // the cut bar still counts. Example: 4/4 at 480 ticks per quarter note gives 1,920-tick bars;
    // with a signature at tick 2,000 this gives 2 bars, so bar 3 starts at tick 2,000. At equal
    // ticks the gap is 0, so the later meter replaces the current one without adding bars.
    const uint64_t bars = (nextStart - start + length - 1) / length;
    // bar − 1 is the bar's index from zero. The search stops at the signature whose bars include
    // it, and the last signature takes every later bar.
    if (bar - 1 < barsBefore + bars) break;
    barsBefore += bars;
    start = nextStart;
    current = next;
  }
  const uint64_t scaled = start + (bar - 1 - barsBefore) * scaledLength(current);
  // Dropping the scale bits rounds the start down to a whole tick.
  return scaled >> kScaleBits;
}

std::string ReadMidiFile(const uint8_t* bytes, size_t size, MidiFile& file) {
  // The output is reset first, so a failed read never leaves data from an earlier call.
  file = MidiFile{};
  if (size < 8 || std::memcmp(bytes, "MThd", 4) != 0) return At(0, "not a Standard MIDI File (no MThd header)");
  const uint32_t headerLength = BigEndian(bytes + 4, 4);
  if (headerLength < kHeaderChunkBytes) {
    return At(4, "header chunk of " + std::to_string(headerLength) + " bytes (at least 6 expected)");
  }
  // size is at least 8 here, so size − 8 cannot wrap. A header length of at least 6 inside the
  // file also guarantees bytes 8 to 13 exist for the three fields read next.
  if (headerLength > size - 8) return At(4, "header chunk runs past the end of the file");
  file.format = static_cast<uint16_t>(BigEndian(bytes + 8, 2));
  file.trackCount = static_cast<uint16_t>(BigEndian(bytes + 10, 2));
  file.division = static_cast<uint16_t>(BigEndian(bytes + 12, 2));
  if (file.format > 1) {
    return At(8, "format " + std::to_string(file.format) + ": only formats 0 and 1 can be imported");
  }
  if (file.format == 0 && file.trackCount != 1) {
    return At(10, "a format 0 file must have exactly one track, this one says " + std::to_string(file.trackCount));
  }
  // The high bit of the division marks SMPTE timing.
  if (file.division & 0x8000) return At(12, "SMPTE time division; only ticks per quarter note can be imported");
  if (file.division == 0) return At(12, "time division of 0 ticks per quarter note");

  // Header bytes beyond the six known ones are skipped.
  size_t pos = 8 + size_t{headerLength};
  uint32_t tracks = 0;
  while (pos < size) {
    if (size - pos < 8) return At(pos, "a chunk header cut off by the end of the file");
    const uint32_t length = BigEndian(bytes + pos + 4, 4);
    // The same form of test as in the track reader, so a huge length cannot overflow pos.
    if (length > size - pos - 8) {
      return At(pos + 4, "chunk of " + std::to_string(length) + " bytes runs past the end of the file");
    }
    if (std::memcmp(bytes + pos, "MTrk", 4) == 0) {
      // Extra track chunks are refused before they are read. The count of chunks read becomes each
      // track's number.
      if (tracks == file.trackCount) {
        return At(pos, "more track chunks than the " + std::to_string(file.trackCount) + " the header announces");
      }
      std::string error = TrackReader(bytes, pos + 8, pos + 8 + length, tracks, file).Read();
      if (!error.empty()) return error;
      ++tracks;
    }
    // Chunks of other types are skipped, as the format asks of readers.
    pos += 8 + size_t{length};
  }
  // The offset given is the file's size, as the shortfall shows only at the end.
  if (tracks != file.trackCount) {
    return At(size, "the header announces " + std::to_string(file.trackCount) + " tracks but the file holds " +
                        std::to_string(tracks));
  }
  return "";
}
