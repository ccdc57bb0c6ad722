/*
 * Tells an input's kind from its bytes alone, names that kind for messages, and builds advice for
 * a tool that was handed the wrong kind. SniffFileKind tries the fixed signatures first ("PTCH",
 * "MThd", then the RIFF forms), then the song check, then the text test. That order decides which
 * kind wins when more than one could match. WrongKindAdvice sniffs the bytes itself and appends
 * the converting command only for the pairs of kinds it knows.
 */
#include "tools/common/file_kind.h"

#include <algorithm>
#include <cstring>

#include "sequencer/song_file.h"

namespace {
constexpr size_t kRiffFormOffset = 8;
constexpr size_t kRiffHeaderBytes = 12;

// True only when the whole tag lies inside the bytes at `at`, so a file too short for the tag
// never matches and no read passes its end.
bool StartsWith(const std::vector<uint8_t>& bytes, const char* tag, size_t at = 0) {
  const size_t n = std::strlen(tag);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, tag, n) == 0;
}

// The file's name with its last extension replaced: "dir/x.mid" -> "dir/x.song".
std::string WithExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // Inside a directory, a dot counts only after the last slash and not right after it: "a.b/c"
  // becomes "a.b/c.song" and "dir/.x" becomes "dir/.x.song", while "dir/x.mid" loses ".mid".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}
}  // namespace

FileKind SniffFileKind(const std::vector<uint8_t>& bytes) {
  if (StartsWith(bytes, "PTCH")) return FileKind::kPatchFile;
  if (StartsWith(bytes, "MThd")) return FileKind::kMidiFile;
  // The form tag sits in bytes 8 to 11. A "RIFF" file shorter than the 12-byte header, or of
  // another form, falls through to the song and text tests.
  if (StartsWith(bytes, "RIFF") && bytes.size() >= kRiffHeaderBytes) {
    if (StartsWith(bytes, "DLS ", kRiffFormOffset)) return FileKind::kBankFile;
    if (StartsWith(bytes, "sfbk", kRiffFormOffset)) return FileKind::kSoundFont;
    if (StartsWith(bytes, "WAVE", kRiffFormOffset)) return FileKind::kWavFile;
  }
  // Song files carry no signature, so the song check runs only after every signature has failed,
  // and before the looser text test.
  if (CheckSong(bytes.data(), bytes.size()).empty()) return FileKind::kSongFile;
  // Text: no control characters but white space (UTF-8 is welcome in comments). Every song
  // header holds zero bytes, as its length and samples per tick are small numbers.
  auto textual = [](uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v'; };
  // An empty input is never taken for text, so it ends as unknown.
  if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), textual)) return FileKind::kPatchText;
  return FileKind::kUnknown;
}

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kPatchFile: return "a patch file";
    case FileKind::kPatchText: return "a patch text";
    case FileKind::kSongFile: return "a song file";
    case FileKind::kMidiFile: return "a MIDI file";
    case FileKind::kBankFile: return "a DLS bank";
    case FileKind::kSoundFont: return "a SoundFont";
    case FileKind::kWavFile: return "a WAV file";
    case FileKind::kUnknown: break;
  }
  return "a file of no known kind";
}

std::string WrongKindAdvice(const std::string& path, const std::vector<uint8_t>& bytes, FileKind wanted) {
  const FileKind kind = SniffFileKind(bytes);
  // An empty answer leaves the caller to report its own error, both for the right kind and for
  // bytes of no known kind.
  if (kind == wanted || kind == FileKind::kUnknown) return "";
  std::string advice = path + " is " + FileKindName(kind) + ", not " + FileKindName(wanted);
  if (wanted == FileKind::kSongFile && kind == FileKind::kMidiFile) {
    advice += ": marrowfen-song import " + path + " -o " + WithExtension(path, ".song") + " makes one";
  } else if (wanted == FileKind::kPatchFile && kind == FileKind::kPatchText) {
    advice += ": marrowfen-patch asm " + path + " -o " + WithExtension(path, ".patch") + " makes one";
  } else if (wanted == FileKind::kPatchText && kind == FileKind::kPatchFile) {
    advice += ": marrowfen-patch disasm " + path + " writes it as text";
  } else if (wanted == FileKind::kMidiFile && kind == FileKind::kSongFile) {
    advice += ": it is imported already (marrowfen-song dump " + path + " lists it)";
  } else if (kind == FileKind::kSoundFont) {
    advice += ": marrowfen-bank build " + path + " -o " + WithExtension(path, ".dls") + " makes a bank of it";
  }
  return advice;
}
