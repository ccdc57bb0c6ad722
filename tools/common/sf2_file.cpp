/*
 * Reads a SoundFont 2 file in place. The RIFF sfbk chunk is split into its lists: INFO gives the
 * name, sdta's smpl chunk gives the sample data, and pdta gives nine record tables, each sized and
 * counted before any record is read. Samples are read first, then instruments against the sample
 * count, then presets against the instrument count, so every link is checked against records
 * already kept. Each table ends with a terminal record that is not kept but supplies the end
 * indices of the record before it. The font keeps a pointer into the caller's bytes, which must
 * outlive it.
 */
#include "tools/common/sf2_file.h"

#include <cstring>

#include "tools/common/riff.h"
#include "core/little_endian.h"

namespace {
// Names fill 20 bytes and need no terminator: Name stops at the limit.
constexpr size_t kNameBytes = 20;
// Caps how much of an INAM chunk becomes the font's name.
constexpr size_t kMaxInfoName = 256;
// Record sizes in bytes; each pdta chunk must be a whole number of its records.
constexpr size_t kPresetRecord = 38, kBagRecord = 4, kModulatorRecord = 10, kGeneratorRecord = 4;
constexpr size_t kInstrumentRecord = 22, kSampleRecord = 46;

std::string At(size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

// Printable ASCII up to the first NUL; anything else shows as '?'.
std::string Name(const uint8_t* p, size_t limit = kNameBytes) {
  std::string s;
  // Example: the bytes 'P', 'i', 0x01, 'a' then NUL give "Pi?a".
  for (size_t i = 0; i < limit && p[i] != 0; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// Record only computes the address. Callers keep i below records, either through the loop bounds
// or through the index checks in ReadLayers.
struct Table {
  const RiffChunk* chunk = nullptr;
  size_t records = 0;
  const uint8_t* Record(const uint8_t* bytes, size_t i, size_t recordSize) const {
    return bytes + chunk->body + i * recordSize;
  }
};

// Reads presets (or instruments) with their bags and generators: the bag indices must rise and
// stay within the bag table, the generator and modulator indices likewise; the last generator
// of a zone other than the first must be the zone's link (instrument or sample), which must
// lie below `linkLimit`.
std::string ReadLayers(const uint8_t* bytes, const Table& headers, size_t headerSize, const Table& bags,
                       const Table& generators, const Table& modulators, uint16_t linkType, size_t linkLimit,
                       bool presets, std::vector<Sf2Layer>& layers) {
  const char* what = presets ? "preset" : "instrument";
  // The bag index follows the 20-byte name. In a 38-byte preset header it comes after the program
  // and bank words, at byte 24; in a 22-byte instrument header it is at byte 20.
  const size_t bagIndexAt = presets ? 24 : 20;
  // The last header is terminal: it is read only as `next`, to give the end of the previous
  // layer's bags.
  for (size_t i = 0; i + 1 < headers.records; ++i) {
    const uint8_t* h = headers.Record(bytes, i, headerSize);
    const uint8_t* next = headers.Record(bytes, i + 1, headerSize);
    const size_t recordOffset = headers.chunk->body + i * headerSize;
    Sf2Layer layer;
    layer.name = Name(h);
    if (presets) {
      layer.program = ReadU16LE(h + 20);
      layer.bank = ReadU16LE(h + 22);
    }
    // A layer's zones are the bags from its own index up to the next header's index. Equal indices
    // give a layer with no zones.
    const uint32_t firstBag = ReadU16LE(h + bagIndexAt), endBag = ReadU16LE(next + bagIndexAt);
    if (endBag < firstBag) {
      // The offset points at the next header's bag index, the value found to be out of order.
      return At(recordOffset + headerSize + bagIndexAt, std::string(what) + " " + std::to_string(i + 1) +
                                                            "'s zone index lies before that of " + what + " " +
                                                            std::to_string(i));
    }
    // endBag must name an existing bag, not merely be at most the count, because the last zone
    // reads bag endBag as its bagNext.
    if (endBag >= bags.records) {
      return At(recordOffset + headerSize + bagIndexAt,
                "zone index " + std::to_string(endBag) + " beyond the " + std::to_string(bags.records) + " zones");
    }
    for (uint32_t b = firstBag; b < endBag; ++b) {
      const uint8_t* bag = bags.Record(bytes, b, kBagRecord);
      const uint8_t* bagNext = bags.Record(bytes, b + 1, kBagRecord);
      // The offset reported is that of the next bag, where the end indices under test were read.
      const size_t bagOffset = bags.chunk->body + (b + 1) * kBagRecord;
      const uint32_t firstGen = ReadU16LE(bag), endGen = ReadU16LE(bagNext);
      const uint32_t firstMod = ReadU16LE(bag + 2), endMod = ReadU16LE(bagNext + 2);
      // A zone's generators run from its bag's index to the next bag's index, and that end must be
      // an existing record for the same reason as the bags. Modulator indices are only checked
      // here; modulator records are never read.
      if (endGen < firstGen || endGen >= generators.records) {
        return At(bagOffset, "zone " + std::to_string(b + 1) + "'s generator index " + std::to_string(endGen) +
                                 " is out of order or beyond the " + std::to_string(generators.records) +
                                 " generators");
      }
      if (endMod < firstMod || endMod >= modulators.records) {
        return At(bagOffset + 2, "zone " + std::to_string(b + 1) + "'s modulator index " + std::to_string(endMod) +
                                     " is out of order or beyond the " + std::to_string(modulators.records) +
                                     " modulators");
      }
      Sf2Zone zone;
      for (uint32_t g = firstGen; g < endGen; ++g) {
        const uint8_t* gen = generators.Record(bytes, g, kGeneratorRecord);
        zone.generators.push_back(Sf2Generator{ReadU16LE(gen), ReadU16LE(gen + 2)});
      }
      // Example: an instrument zone whose generators end with kGenSampleId 3 links to sample 3.
      // One ending with kGenPan has no link.
      const bool linked = !zone.generators.empty() && zone.generators.back().type == linkType;
      if (linked) {
        const uint16_t link = zone.generators.back().amount;
        if (link >= linkLimit) {
          // The offset is that of the amount word, 2 bytes into the zone's last generator record.
          return At(generators.chunk->body + (endGen - 1) * kGeneratorRecord + 2,
                    std::string(what) + " '" + layer.name + "' links to " + (presets ? "instrument " : "sample ") +
                        std::to_string(link) + " of " + std::to_string(linkLimit));
        }
        layer.zones.push_back(std::move(zone));
      } else if (b == firstBag) {
        layer.hasGlobal = true;
        layer.global = std::move(zone);
      }
      // A later zone without its link is ignored, as SoundFont players do.
    }
    layers.push_back(std::move(layer));
  }
  return "";
}
}  // namespace

const uint16_t* Sf2Zone::Find(uint16_t type) const {
  for (const Sf2Generator& g : generators) {
    if (g.type == type) return &g.amount;
  }
  return nullptr;
}

int16_t Sf2SampleAt(const SoundFont& font, size_t i) {
  // The two bytes at 2 * i are read as a little-endian word and reinterpreted as signed, so 0xFFFF
  // gives -1.
  return static_cast<int16_t>(ReadU16LE(font.sampleData + 2 * i));
}

std::string ReadSoundFont(const uint8_t* bytes, size_t size, SoundFont& font) {
  // Starts from an empty font. On failure, the font keeps whatever was filled in before the fault.
  font = SoundFont{};
  std::vector<RiffChunk> top;
  // The 12 bytes are the RIFF header and its form type. Because the file starts with "RIFF",
  // ReadRiffChunks either fails or returns that chunk first, which makes top[0] below the sfbk
  // chunk.
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "sfbk", 4) != 0) {
    return At(0, "not a SoundFont 2 file (no RIFF sfbk header)");
  }
  std::string error = ReadRiffChunks(bytes, 0, size, top);
  if (!error.empty()) return error;
  const RiffChunk& riff = top[0];
  std::vector<RiffChunk> lists;
  error = ReadRiffChunks(bytes, riff.body, riff.body + riff.size, lists);
  if (!error.empty()) return error;

  const RiffChunk* smpl = nullptr;
  const RiffChunk* pdta = nullptr;
  std::vector<RiffChunk> sdtaChunks, pdtaChunks, infoChunks;
  bool seenSdta = false;
  for (const RiffChunk& list : lists) {
    // A second sdta or pdta list is refused. A second INFO list is read again, and its INAM
    // replaces the name.
    if ((list.IsList("sdta") && seenSdta) || (list.IsList("pdta") && pdta != nullptr)) {
      return At(list.offset, std::string("a second LIST ") + list.type);
    }
    if (list.IsList("INFO")) {
      if (!(error = ReadRiffChunks(bytes, list.body, list.body + list.size, infoChunks)).empty()) return error;
      for (const RiffChunk& c : infoChunks) {
        // If a list holds several INAM chunks, the last one sets the name.
        if (c.Is("INAM")) font.name = Name(bytes + c.body, c.size < kMaxInfoName ? c.size : kMaxInfoName);
      }
    } else if (list.IsList("sdta")) {
      seenSdta = true;
      if (!(error = ReadRiffChunks(bytes, list.body, list.body + list.size, sdtaChunks)).empty()) return error;
      for (const RiffChunk& c : sdtaChunks) {
        // smpl points into sdtaChunks, which is filled only once because a second sdta is refused,
        // so the pointer stays valid. With several smpl chunks, the last one wins.
        if (c.Is("smpl")) smpl = &c;
      }
    } else if (list.IsList("pdta")) {
      if (!(error = ReadRiffChunks(bytes, list.body, list.body + list.size, pdtaChunks)).empty()) return error;
      // pdta points into lists, which does not change after this loop.
      pdta = &list;
    }
  }
  if (smpl == nullptr) return At(riff.offset, "no sample data (LIST sdta with an smpl chunk)");
  if (pdta == nullptr) return At(riff.offset, "no preset data (LIST pdta)");
  // Samples are 16-bit words, so an odd size is refused and sampleCount is half the byte size.
  if (smpl->size & 1) return At(smpl->offset + 4, "smpl chunk of odd size " + std::to_string(smpl->size));
  font.sampleData = bytes + smpl->body;
  font.sampleCount = smpl->size / 2;

  // phdr, inst and shdr need one real record besides the terminal one. Bags, modulators and
  // generators need only the terminal record.
  struct Wanted {
    const char* id;
    size_t recordSize;
    size_t minimum;  // records, the terminal one included
    Table table;
  } wanted[] = {{"phdr", kPresetRecord, 2, {}},     {"pbag", kBagRecord, 1, {}},     {"pmod", kModulatorRecord, 1, {}},
                {"pgen", kGeneratorRecord, 1, {}},  {"inst", kInstrumentRecord, 2, {}}, {"ibag", kBagRecord, 1, {}},
                {"imod", kModulatorRecord, 1, {}},  {"igen", kGeneratorRecord, 1, {}}, {"shdr", kSampleRecord, 2, {}}};
  for (Wanted& w : wanted) {
    for (const RiffChunk& c : pdtaChunks) {
      // If an id appears more than once in pdta, the last chunk of that id is used.
      if (c.Is(w.id)) w.table.chunk = &c;
    }
    if (w.table.chunk == nullptr) return At(pdta->offset, std::string("preset data without its ") + w.id + " chunk");
    const RiffChunk& c = *w.table.chunk;
    // Example: a phdr of 76 bytes holds two 38-byte records, one preset and the terminal, and
    // passes. A phdr of 75 bytes is not a multiple and one of 38 bytes is too few, so both are
    // refused.
    if (c.size % w.recordSize != 0 || c.size / w.recordSize < w.minimum) {
      return At(c.offset + 4, std::string(w.id) + " chunk of " + std::to_string(c.size) + " bytes: a multiple of " +
                                  std::to_string(w.recordSize) + " with at least " + std::to_string(w.minimum) +
                                  " records (the last one closing the list) expected");
    }
    w.table.records = c.size / w.recordSize;
  }
  const Table &phdr = wanted[0].table, &pbag = wanted[1].table, &pmod = wanted[2].table, &pgen = wanted[3].table;
  const Table &inst = wanted[4].table, &ibag = wanted[5].table, &imod = wanted[6].table, &igen = wanted[7].table;
  const Table& shdr = wanted[8].table;

  // The terminal sample header is skipped, as in ReadLayers.
  for (size_t i = 0; i + 1 < shdr.records; ++i) {
    const uint8_t* r = shdr.Record(bytes, i, kSampleRecord);
    const size_t at = shdr.chunk->body + i * kSampleRecord;
    Sf2Sample s;
    s.name = Name(r);
    s.start = ReadU32LE(r + 20);
    s.end = ReadU32LE(r + 24);
    s.loopStart = ReadU32LE(r + 28);
    s.loopEnd = ReadU32LE(r + 32);
    s.sampleRate = ReadU32LE(r + 36);
    s.originalPitch = r[40];
    s.pitchCorrection = static_cast<int8_t>(r[41]);
    s.sampleType = ReadU16LE(r + 44);
    const std::string which = "sample " + std::to_string(i) + " '" + s.name + "'";
    if (s.sampleType & kSf2RomSample) return At(at + 44, which + " lives in a sound card's ROM, not in the file");
    // end is exclusive, so start == end (an empty sample) passes, and end may equal sampleCount.
    // The loop points are kept as read.
    if (s.start > s.end || s.end > font.sampleCount) {
      return At(at + 20, which + " spans samples " + std::to_string(s.start) + " to " + std::to_string(s.end) +
                             " of the " + std::to_string(font.sampleCount) + " in the smpl chunk");
    }
    if (s.sampleRate == 0) return At(at + 36, which + " has a sample rate of 0");
    font.samples.push_back(s);
  }
  // Instruments are read before presets because the presets' link limit is the number of
  // instruments kept.
  error = ReadLayers(bytes, inst, kInstrumentRecord, ibag, igen, imod, kGenSampleId, font.samples.size(), false,
                     font.instruments);
  if (!error.empty()) return error;
  return ReadLayers(bytes, phdr, kPresetRecord, pbag, pgen, pmod, kGenInstrument, font.instruments.size(), true,
                    font.presets);
}
