// What kind of file an input is, told by its content rather than its name, so that a tool
// handed the wrong kind can say what it got and which command turns it into what it wants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FileKind {
  kPatchFile,   // "PTCH"
  kPatchText,   // text: no control characters but white space
  kSongFile,    // passes the song check (song files carry no signature)
  kMidiFile,    // "MThd"
  kBankFile,    // RIFF form "DLS "
  kSoundFont,   // RIFF form "sfbk"
  kWavFile,     // RIFF form "WAVE"
  kUnknown,
};

FileKind SniffFileKind(const std::vector<uint8_t>& bytes);

// "a MIDI file", "a patch text", ... for messages.
const char* FileKindName(FileKind kind);

// For an input that is not the `wanted` kind (a patch file, a song file, a MIDI file or a
// patch text): "PATH is a MIDI file, not a song file: marrowfen-song import PATH -o
// NAME.song makes one". "" when the content is the wanted kind or of no kind it knows.
std::string WrongKindAdvice(const std::string& path, const std::vector<uint8_t>& bytes, FileKind wanted);
