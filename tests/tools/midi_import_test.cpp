/*
 * Tests the MIDI import path. ReadMidiFile parses a Standard MIDI File into a MidiFile, and
 * ImportMidi turns that into an ImportedSong whose tracks, counters and encoded bytes are checked.
 * The encoded song is cross-checked with CheckSong, DecodeSongTracks and DumpSong. Files are
 * assembled from the Event, EndOfTrack, HeaderChunk, TrackChunk and Concat helpers, so each test
 * spells out its MIDI content byte by byte. Song ticks are 64 samples long, and a quarter note at
 * 120 BPM lasts 22,050 samples, about 344.53 song ticks. Imported events are split into separate
 * tracks by kind, channel and controller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer/song.h"
#include "tests/tools/midi_test_files.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/common/song_dump.h"

namespace {
// Describes one expected song track: its kind, channel and controller, plus its events.
struct Expected {
  uint32_t kind, channel, controller;
  std::vector<SongEvent> events;
};

// Reads and then imports the file, returning the first error message; an empty string means
// success. Only the tail length is set, and the other options keep their defaults.
std::string Import(const Bytes& file, ImportedSong& song, double tail = kDefaultTailSeconds) {
  MidiFile midi;
  std::string error = ReadMidiFile(file.data(), file.size(), midi);
  if (!error.empty()) return error;
  return ImportMidi(midi, ImportOptions{tail}, song);
}

// Stops at a count mismatch so the indexing below stays in range. SCOPED_TRACE labels each failure
// with its track and event.
void ExpectTracks(const std::vector<SongTrack>& tracks, const std::vector<Expected>& expected) {
  ASSERT_EQ(tracks.size(), expected.size());
  for (size_t t = 0; t < tracks.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    EXPECT_EQ(tracks[t].kind, expected[t].kind);
    EXPECT_EQ(tracks[t].channel, expected[t].channel);
    EXPECT_EQ(tracks[t].controller, expected[t].controller);
    ASSERT_EQ(tracks[t].events.size(), expected[t].events.size());
    for (size_t j = 0; j < tracks[t].events.size(); ++j) {
      SCOPED_TRACE("event " + std::to_string(j));
      EXPECT_EQ(tracks[t].events[j].tick, expected[t].events[j].tick);
      EXPECT_EQ(tracks[t].events[j].value, expected[t].events[j].value);
      EXPECT_EQ(tracks[t].events[j].velocity, expected[t].events[j].velocity);
    }
  }
}

// Format 1, 96 ticks per quarter: a conductor track (name, tempo 120, time signature, sysex,
// then tempo 240 from tick 192) and two channel tracks with running status (also across a
// text event, which cancels it), velocity-0 note-offs, pitch bend, bank select, program
// change, pressure, a drum trigger and an escaped sysex.
Bytes SeveralTracks() {
  Bytes conductor, melody, drums;
  Event(conductor, 0, {0xFF, 0x03, 0x04, 'T', 'e', 's', 't'});
  // 0x07A120 is 500,000 microseconds per quarter, which is 120 BPM.
  Event(conductor, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  Event(conductor, 0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
  Event(conductor, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  // 0x03D090 is 250,000 microseconds per quarter, so from tick 192 the tempo is 240 BPM.
  Event(conductor, 192, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});
  EndOfTrack(conductor);

  Event(melody, 0, {0x90, 60, 100});
  Event(melody, 0, {64, 90});  // running status: note-on
  Event(melody, 0, {0xB0, 7, 100});
  Event(melody, 0, {0, 5});  // running status: bank select, left out
  Event(melody, 0, {0xC0, 5});
  // A note-on with velocity 0 counts as the note-off for key 60.
  Event(melody, 96, {0x90, 60, 0});
  // Pitch bend 0x00, 0x40 is the centre, 8192. After the text event, the next bend must repeat its
  // status byte.
  Event(melody, 0, {0xE0, 0x00, 0x40});
  Event(melody, 0, {0xFF, 0x01, 0x03, 'a', 'b', 'c'});
  Event(melody, 0, {0xE0, 0x7F, 0x7F});
  Event(melody, 96, {0x80, 64, 64});
  Event(melody, 0, {0xE0, 0x00, 0x00});
  Event(melody, 0, {0x00, 0x40});  // running status: pitch bend
  EndOfTrack(melody);

  // Status 0x99 is a note-on on the channel indexed 9, and 0xB9 is controller 112 on the same
  // channel.
  Event(drums, 288, {0x99, 36, 127});
  Event(drums, 0, {0xB9, 112, 100});
  Event(drums, 0, {0xF7, 0x02, 0x01, 0x02});
  Event(drums, 96, {0x99, 36, 0});
  Event(drums, 0, {0xB9, 112, 0});
  // 0xA9 (key pressure) and 0xD9 (channel pressure) are the two events counted in pressureEvents.
  Event(drums, 0, {0xA9, 36, 16});
  Event(drums, 0, {0xD9, 16});
  EndOfTrack(drums);
  return Concat({HeaderChunk(1, 3, 96), TrackChunk(conductor), TrackChunk(melody), TrackChunk(drums)});
}
}  // namespace

// Traces the expected result. The controller-0 track carries the bend values: centre 128, top 255,
// bottom 0, then centre again. Bank select via running status is counted but not stored. The
// length is the last event at song tick 1,034, times 64, plus the 0.5 s tail of 22,050 samples:
// 66,176 + 22,050 = 88,226. The tempo field stays 120 even though 240 takes over at tick 192.
TEST(MidiImport, SeveralTracksImportTickForTick) {
  ImportedSong song;
  ASSERT_EQ(Import(SeveralTracks(), song, 0.5), "");
  // MIDI ticks 96, 192, 288, 384 lie at samples 22,050, 44,100, 55,125 (tempo 240 from 192)
  // and 66,150: song ticks 344.53, 689.06, 861.33, 1,033.59, rounded to the nearest.
  ExpectTracks(song.tracks, {
                                {0, 0, 0, {{345, 60, 0}, {689, 64, 0}}},
                                {kNoteOnTrack, 0, 0, {{0, 60, 100}, {0, 64, 90}}},
                                {kControllerTrack, 0, 0, {{345, 128, 0}, {345, 255, 0}, {689, 0, 0}, {689, 128, 0}}},
                                {kControllerTrack, 0, 7, {{0, 100, 0}}},
                                {0, 9, 0, {{1034, 36, 0}}},
                                {kNoteOnTrack, 9, 0, {{861, 36, 127}}},
                                {kControllerTrack, 9, 112, {{861, 100, 0}, {1034, 0, 0}}},
                            });
  EXPECT_EQ(song.tempo, 120.0f);
  EXPECT_EQ(song.length, 1034u * 64 + 22050);
  EXPECT_EQ(song.notes.bankSelects, 1u);
  EXPECT_EQ(song.notes.programChanges, 1u);
  EXPECT_EQ(song.notes.pressureEvents, 2u);
  EXPECT_EQ(song.notes.lengthenedNotes, 0u);
  EXPECT_EQ(song.notes.unreleasedNotes, 0u);

  // The file holds what was imported, and the engine's checker takes it.
  ASSERT_EQ(CheckSong(song.bytes.data(), song.bytes.size()), "");
  const SongHeader header = ReadSongHeader(song.bytes.data());
  EXPECT_EQ(header.samplesPerTick, 64u);
  EXPECT_EQ(header.length, song.length);
  ExpectTracks(DecodeSongTracks(song.bytes), {
                                                 {0, 0, 0, {{345, 60, 0}, {689, 64, 0}}},
                                                 {kNoteOnTrack, 0, 0, {{0, 60, 100}, {0, 64, 90}}},
                                                 {kControllerTrack, 0, 0, {{345, 128, 0}, {345, 255, 0}, {689, 0, 0}, {689, 128, 0}}},
                                                 {kControllerTrack, 0, 7, {{0, 100, 0}}},
                                                 {0, 9, 0, {{1034, 36, 0}}},
                                                 {kNoteOnTrack, 9, 0, {{861, 36, 127}}},
                                                 {kControllerTrack, 9, 112, {{861, 100, 0}, {1034, 0, 0}}},
                                             });
  const std::string dump = DumpSong(song.bytes);
  EXPECT_NE(dump.find("tempo 120 BPM, length 88226 samples"), std::string::npos) << dump;
  // In the dump, song tick 861 is 861 * 64 = 55,104 samples, and 55,104 / 44,100 is about 1.2495
  // s.
  EXPECT_NE(dump.find("       861       55104      1.2495   9  note-on      36 C2         -       127"),
            std::string::npos)
      << dump;
}

// The field takes the last tempo at tick 0, or 120 if there is none. For example, 625,000
// microseconds gives 60,000,000 / 625,000 = 96 BPM, and 600,000 gives 100. A change at a later
// tick does not affect it.
TEST(MidiImport, TempoFieldIsTheTempoInEffectAtTheStart) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> tempos;  // delta, microseconds per quarter
    float expected;
  } cases[] = {
      {"none", {}, 120.0f},
      {"96 BPM at tick 0", {{0, 625000}}, 96.0f},
      {"first change later", {{48, 300000}}, 120.0f},
      {"two at tick 0, the last wins", {{0, 400000}, {0, 600000}}, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body;
    for (auto [delta, tempo] : c.tempos) {
      Event(body, delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                          static_cast<uint8_t>(tempo)});
    }
    Event(body, 0, {0x90, 60, 1});
    EndOfTrack(body);
    ImportedSong song;
    ASSERT_EQ(Import(Concat({HeaderChunk(0, 1, 480), TrackChunk(body)}), song), "");
    EXPECT_EQ(song.tempo, c.expected);
  }
}

TEST(MidiImport, NoteOffInItsNoteOnsTickMovesToTheNextTick) {
  // Note-off tracks are scanned before note-on tracks: an off in the same tick as its on
  // would come first and leave the note hanging. Key 62 is released and struck again in the
  // same tick, which must stay as it is.
  Bytes body;
  Event(body, 0, {0x90, 60, 100});
  Event(body, 0, {0x80, 60, 0});
  Event(body, 0, {0x90, 62, 100});
  Event(body, 480, {0x80, 62, 0});
  Event(body, 0, {0x90, 62, 80});
  Event(body, 480, {0x80, 62, 0});
  EndOfTrack(body);
  ImportedSong song;
  // With no tail, the length ends at the last event: song tick 689, times 64.
  ASSERT_EQ(Import(Concat({HeaderChunk(0, 1, 480), TrackChunk(body)}), song, 0.0), "");
  // 480 ticks at 120 BPM: 22,050 samples, song tick 344.53 -> 345; 960 -> 689.06 -> 689.
  ExpectTracks(song.tracks, {
                                {0, 0, 0, {{1, 60, 0}, {345, 62, 0}, {689, 62, 0}}},
                                {kNoteOnTrack, 0, 0, {{0, 60, 100}, {0, 62, 100}, {345, 62, 80}}},
                            });
  EXPECT_EQ(song.notes.lengthenedNotes, 1u);
  EXPECT_EQ(song.length, 689u * 64);
}

// The table fits bend / 64 rounded half up and capped at 255. For example, 8160 / 64 = 127.5 gives
// 128, and 16383 / 64 ≈ 255.98 is held to 255.
TEST(MidiImport, PitchBendMapsToTheNearestStepWithAnExactCentre) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},      {31, 0},     {32, 1},     {8159, 127}, {8160, 128},
                                                 {8192, 128}, {8223, 128}, {8224, 129}, {16351, 255}, {16383, 255}};
  for (auto [bend, value] : cases) EXPECT_EQ(PitchBendValue(bend), value) << "bend " << bend;
}

// The header chunk takes 14 bytes and a track chunk's header 8 more, so the first track's body
// starts at byte 22. Each expected offset below counts from there. For example, "delta cut off"
// fails at byte 22 and "running status with none" at byte 23, just after the delta.
TEST(MidiImport, MalformedFilesAreRefusedWithTheirPlace) {
  Bytes note;
  Event(note, 0, {0x90, 60, 100});
  EndOfTrack(note);
  const Bytes header = HeaderChunk(0, 1, 96);
  auto file = [&](const Bytes& body) { return Concat({header, TrackChunk(body)}); };
  auto raw = [](std::initializer_list<uint8_t> bytes) { return Bytes(bytes); };

  Bytes farEvent;
  Event(farEvent, 0x0FFFFFFF, {0x90, 60, 100});  // 2.8 million quarter notes in
  Bytes tooLong;
  Event(tooLong, 96 * 120 * 210, {0x90, 60, 100});  // 210 minutes at 120 BPM: the length overflows
  Bytes manyEvents;
  Event(manyEvents, 0, {0xB0, 7, 0});
  // Running-status repeats after the first controller event put 65,536 events on a single
  // controller track.
  for (int i = 0; i < 65535; ++i) Event(manyEvents, 0, {7, static_cast<uint8_t>(i & 0x7F)});
  Bytes afterEnd;
  EndOfTrack(afterEnd);
  // The chunk holds an End of Track event followed by a note-on, which the reader must refuse.
  Event(afterEnd, 0, {0x90, 60, 100});

  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;  // the start of the expected message
  } cases[] = {
      {"empty file", {}, "byte 0: not a Standard MIDI File"},
      {"not MIDI", raw({'R', 'I', 'F', 'F', 0, 0, 0, 0}), "byte 0: not a Standard MIDI File"},
      {"short header", raw({'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}), "byte 4: header chunk of 4 bytes"},
      {"header past end", raw({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}), "byte 4: header chunk runs past"},
      {"format 2", Concat({HeaderChunk(2, 1, 96), TrackChunk(note)}), "byte 8: format 2"},
      {"format 0, two tracks", Concat({HeaderChunk(0, 2, 96), TrackChunk(note), TrackChunk(note)}), "byte 10:"},
      {"SMPTE division", Concat({HeaderChunk(0, 1, 0xE728), TrackChunk(note)}), "byte 12: SMPTE"},
      {"division 0", Concat({HeaderChunk(0, 1, 0), TrackChunk(note)}), "byte 12: time division of 0"},
      {"chunk past end", Concat({header, raw({'M', 'T', 'r', 'k', 0, 0, 1, 0, 0})}), "byte 18: chunk of 256 bytes"},
      {"cut chunk header", Concat({header, raw({'M', 'T', 'r'})}), "byte 14: a chunk header cut off"},
      {"missing track", header, "byte 14: the header announces 1 tracks but the file holds 0"},
      {"extra track", Concat({header, TrackChunk(note), TrackChunk(note)}), "byte 30: more track chunks"},
      {"running status with none", file(raw({0x00, 60, 100})), "byte 23: data byte 0x3C with no running status"},
      {"delta of five bytes", file(raw({0x81, 0x81, 0x81, 0x81, 0x01})), "byte 22: delta time longer than four"},
      {"delta cut off", file(raw({0x81})), "byte 22: delta time cut off"},
      {"delta without event", file(raw({0x00})), "byte 23: the track ends after a delta time"},
      {"message cut off", file(raw({0x00, 0x90, 60})), "byte 25: a 0x90 message cut off"},
      {"status inside message", file(raw({0x00, 0x90, 60, 0x90})), "byte 25: byte 0x90 where a data byte"},
      {"sysex past end", file(raw({0x00, 0xF0, 0x05, 0x01})), "byte 24: system exclusive event of 5 bytes"},
      {"meta past end", file(raw({0x00, 0xFF, 0x01, 0x09, 'a'})), "byte 25: meta event of 9 bytes"},
      {"meta type with high bit", file(raw({0x00, 0xFF, 0x81, 0x00})), "byte 24: meta event type 0x81"},
      {"short tempo", file(raw({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})), "byte 25: Set Tempo with 2 bytes"},
      {"tempo 0", file(raw({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})), "byte 26: Set Tempo of 0"},
      {"system common status", file(raw({0x00, 0xF3, 0x01})), "byte 23: status byte 0xF3"},
      {"events after End of Track", file(afterEnd), "byte 26: track 0 has events after its End of Track"},
      {"tick beyond 24 bits", file(farEvent), "byte 26: this event lies at tick"},
      {"song too long", file(tooLong), "the song would be"},
      {"65,536 events in one track", file(manyEvents),
       "byte " + std::to_string(22 + 4 + 65534 * 3 + 1) + ": channel 0 controller 7 track has 65536 events"},
  };
  // Every refusal must also leave song.bytes empty, so a failed import yields no partial song.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedSong song;
    const std::string error = Import(c.bytes, song);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
    EXPECT_TRUE(song.bytes.empty());
  }
}

// At division 96, a bar of n / 2^p lasts n * 4 * 96 / 2^p ticks: 4/4 is 384, 3/4 and 6/8 are 288,
// 2/4 is 192, and 5/8 is 240. A change in mid-bar, at 500, starts a new bar there, so the next one
// begins at 692.
TEST(MidiImport, BarsFollowTheTimeSignatures) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::pair<int, int>>> signatures;  // tick, numerator / 2^power
    std::vector<uint64_t> barStarts;                                   // bars 1, 2, ...
  };
  const Case cases[] = {
      {"none: 4/4", {}, {0, 384, 768}},
      {"3/4 from the start", {{0, {3, 2}}}, {0, 288, 576}},
      {"4/4, 3/4 at bar 2, 6/8 at bar 3", {{384, {3, 2}}, {672, {6, 3}}}, {0, 384, 672, 960}},
      {"a change within a bar starts a new one", {{500, {2, 2}}}, {0, 384, 500, 692}},
      {"at equal ticks the later one counts", {{0, {4, 2}}, {0, {5, 3}}}, {0, 240, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFile midi;
    midi.division = 96;
    for (const auto& [tick, meter] : c.signatures) {
      midi.meters.push_back(MidiMeter{tick, static_cast<uint8_t>(meter.first), static_cast<uint8_t>(meter.second)});
    }
    for (size_t bar = 0; bar < c.barStarts.size(); ++bar) {
      EXPECT_EQ(BarStartTick(midi, static_cast<uint32_t>(bar + 1)), c.barStarts[bar]) << "bar " << bar + 1;
    }
  }
  // The reader keeps a file's time signatures, and still counts them among the meta events left out.
  MidiFile midi;
  const Bytes file = ThreeBars();
  ASSERT_EQ(ReadMidiFile(file.data(), file.size(), midi), "");
  ASSERT_EQ(midi.meters.size(), 1u);
  EXPECT_EQ(BarStartTick(midi, 4), 864u);
  // The time signature is kept in meters but is still counted among the meta events that were left
  // out.
  EXPECT_EQ(midi.metaEvents, 2u);
  EXPECT_EQ(midi.sysexEvents, 1u);
}

TEST(MidiImport, ChannelMapAndRangeOfBars) {
  struct Case {
    const char* what;
    ImportOptions options;
    std::vector<Expected> tracks;
    uint32_t lengthTicks;
    uint32_t outside, cut, dropped, modeControllers;
  };
  // Builds range options with no tail. The map is indexed by MIDI channel and gives the target
  // channel, identity by default.
  auto options = [](uint64_t from, uint64_t to, std::array<uint8_t, 16> map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                               12, 13, 14, 15}) {
    ImportOptions o;
    o.tailSeconds = 0;
    o.fromTick = from;
    o.toTick = to;
    o.channelMap = map;
    return o;
  };
  const Case cases[] = {
      {"the whole file",
       options(0, kNoEndTick),
       {{0, 0, 0, {{1550, 60, 0}, {3101, 62, 0}}},
        {kNoteOnTrack, 0, 0, {{0, 60, 100}, {2067, 62, 80}}},
        {kControllerTrack, 0, 7, {{0, 100, 0}}},
        {0, 1, 0, {{2067, 64, 0}}},
        {kNoteOnTrack, 1, 0, {{1034, 64, 90}}},
        {kControllerTrack, 1, 0, {{0, 160, 0}}},
        {kControllerTrack, 1, 123, {{3101, 0, 0}}}},
       3101, 0, 0, 0, 1},
      // Bar 2: the controllers as they stand at its start open the song; the note struck before
      // it loses its note-off; the note still sounding at its end ends there.
      {"bar 2 alone",
       options(288, 576),
       {{kControllerTrack, 0, 7, {{0, 100, 0}}},
        {0, 1, 0, {{1033, 64, 0}}},
        {kNoteOnTrack, 1, 0, {{0, 64, 90}}},
        {kControllerTrack, 1, 0, {{0, 160, 0}}}},
       1033, 6, 1, 0, 0},
      {"from bar 3 on",
       options(576, kNoEndTick),
       {{0, 0, 0, {{1034, 62, 0}}},
        {kNoteOnTrack, 0, 0, {{0, 62, 80}}},
        {kControllerTrack, 0, 7, {{0, 100, 0}}},
        {kControllerTrack, 1, 0, {{0, 160, 0}}},
        {kControllerTrack, 1, 123, {{1034, 0, 0}}}},
       1034, 4, 0, 0, 1},
      {"MIDI channel 2 to channel 5, channel 1 left out",
       options(0, kNoEndTick, {kDropChannel, 5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       {{0, 5, 0, {{2067, 64, 0}}},
        {kNoteOnTrack, 5, 0, {{1034, 64, 90}}},
        {kControllerTrack, 5, 0, {{0, 160, 0}}},
        {kControllerTrack, 5, 123, {{3101, 0, 0}}}},
       3101, 0, 0, 5, 1},
  };
  const Bytes file = ThreeBars();
  MidiFile midi;
  ASSERT_EQ(ReadMidiFile(file.data(), file.size(), midi), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportedSong song;
    ASSERT_EQ(ImportMidi(midi, c.options, song), "");
    ExpectTracks(song.tracks, c.tracks);
    ExpectTracks(DecodeSongTracks(song.bytes), c.tracks);
    EXPECT_EQ(song.length, c.lengthTicks * 64);
    EXPECT_EQ(song.tempo, 120.0f);
    EXPECT_EQ(song.notes.outsideRange, c.outside);
    EXPECT_EQ(song.notes.cutNotes, c.cut);
    EXPECT_EQ(song.notes.droppedChannelEvents, c.dropped);
    EXPECT_EQ(song.notes.modeControllers, c.modeControllers);
    // song.events must equal the total number of events across all the expected tracks.
    uint32_t events = 0;
    for (const Expected& t : c.tracks) events += static_cast<uint32_t>(t.events.size());
    EXPECT_EQ(song.events, events);
  }
}

// The range starts at MIDI 288, where 240 BPM is in effect. The song therefore takes that tempo,
// and the length runs from song tick 861 to 1,034.
TEST(MidiImport, ARangeStartsWithTheTempoInEffectThere) {
  Bytes body;
  Event(body, 0, {0x90, 60, 100});
  Event(body, 192, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});  // 240 BPM from tick 192
  Event(body, 192, {0x80, 60, 0});
  Event(body, 0, {0xB0, 7, 50});
  EndOfTrack(body);
  const Bytes file = Concat({HeaderChunk(0, 1, 96), TrackChunk(body)});
  MidiFile midi;
  ASSERT_EQ(ReadMidiFile(file.data(), file.size(), midi), "");
  ImportOptions options;
  options.tailSeconds = 0;
  options.fromTick = 288;
  ImportedSong song;
  ASSERT_EQ(ImportMidi(midi, options, song), "");
  EXPECT_EQ(song.tempo, 240.0f);
  // MIDI 288 and 384 lie at song ticks 861.33 and 1,033.59 (96 ticks at 240 BPM later).
  EXPECT_EQ(song.length, (1034u - 861u) * 64);
  EXPECT_EQ(song.notes.outsideRange, 2u);  // the note-on before, and so its note-off
  options.fromTick = 300;
  options.toTick = 300;
  // A range whose start equals its end is empty and is refused with this message.
  EXPECT_EQ(ImportMidi(midi, options, song), "the range to import is empty");
}
