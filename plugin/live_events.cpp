/*
 * Queues live MIDI as song events in a fixed array. Add converts a message, picks its tick and
 * lets the note-off lengthening adjust note-off ticks. TakeDue then calls SortDue and RemoveFirst.
 */
#include "plugin/live_events.h"

void LiveEvents::Reset() {
  count_ = 0;
  arrivals_ = 0;
  // Clearing the lengthening state means note-offs from a previous session find no open notes.
  lengthening_.Reset();
}

void LiveEvents::Add(uint64_t sample, uint8_t status, uint8_t data1, uint8_t data2) {
  const MidiSongEvent event = SongEventOfMidi(status, data1, data2);
  uint64_t tick = SongTickOfSample(sample);
  switch (event.kind) {
    case SongEventKind::kNoteOn:
      lengthening_.NoteOn(event.channel, event.number, tick);
      break;
    case SongEventKind::kNoteOff: {
      bool moved = false;
      tick = lengthening_.NoteOffTick(event.channel, event.number, tick, moved);
      break;
    }
    case SongEventKind::kController:
      break;
    default:
      return;
  }
  // A full queue drops the event.
  if (count_ == kLiveEventCapacity) return;
  events_[count_++] = Queued{tick, SongTrackRank(event), arrivals_++, event};
}

size_t LiveEvents::SortDue(uint64_t tick) {
  // Due events to the front, keeping arrival order on both sides.
  size_t due = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (events_[i].tick > tick) continue;
    Queued p = events_[i];
    // Stable move to the front, e.g. ticks [5,3,7,2] due at 4 become [3,2,5,7] with due 2.
    for (size_t j = i; j > due; --j) events_[j] = events_[j - 1];
    events_[due++] = p;
  }
  // Then by track, arrival order within a track (an insertion sort: a tick holds few events).
  for (size_t i = 1; i < due; ++i) {
    Queued p = events_[i];
    size_t j = i;
    while (j > 0 && (events_[j - 1].rank > p.rank || (events_[j - 1].rank == p.rank && events_[j - 1].arrival > p.arrival))) {
      events_[j] = events_[j - 1];
      --j;
    }
    events_[j] = p;
  }
  return due;
}

void LiveEvents::RemoveFirst(size_t n) {
  if (n == 0) return;
  // Keeps the not-yet-due events in arrival order for the next call.
  for (size_t i = n; i < count_; ++i) events_[i - n] = events_[i];
  count_ -= n;
}
