// MIDI played live, turned into the events a song of the same notes would dispatch: each
// event in the tick the importer gives its time, note-offs lengthened as the importer does,
// and each tick's events handed over in the song's track order. Fixed capacity: nothing is
// allocated while playing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sequencer/midi_events.h"

// Events waiting for their tick; more are dropped.
constexpr size_t kLiveEventCapacity = 8192;

class LiveEvents {
 public:
  void Reset();
  // A MIDI message at `sample`, samples at 44,100 Hz since the session began. Messages
  // with nothing to play (program changes, pressure, bank select) are ignored.
  void Add(uint64_t sample, uint8_t status, uint8_t data1, uint8_t data2);
  // Calls route(event) for every event due at or before `tick`, in the song's order.
  template <typename Route>
  void TakeDue(uint64_t tick, Route&& route) {
    size_t due = SortDue(tick);
    for (size_t i = 0; i < due; ++i) route(events_[i].event);
    RemoveFirst(due);
  }

 private:
  struct Queued {
    uint64_t tick;
    uint32_t rank;     // the song's track order
    uint64_t arrival;  // order within a track
    MidiSongEvent event;
  };
  // Moves the due events to the front, in order; returns how many there are.
  size_t SortDue(uint64_t tick);
  void RemoveFirst(size_t n);

  std::array<Queued, kLiveEventCapacity> events_;
  size_t count_ = 0;
  uint64_t arrivals_ = 0;
  NoteOffLengthening lengthening_;
};
