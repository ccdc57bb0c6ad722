// The Patch in memory and the Node graph built from it: once at start-up for every shared
// node reachable from the root, and once per voice for an instrument's voice template.
#pragma once

#include <cstdint>

struct Node;

// NodeHeader fields.
constexpr uint16_t kHeaderSharedBit = 0x8000;
inline bool HeaderShared(uint16_t header) { return (header & kHeaderSharedBit) != 0; }
inline int HeaderInputCount(uint16_t header) { return (header >> 8) & 0x7F; }
inline uint32_t HeaderType(uint16_t header) { return header & 0x7F; }

constexpr uint32_t kConstantType = 64;

// Fixed positions of every Patch.
constexpr uint32_t kRootWord = 0;
constexpr uint32_t kFirstChannelListWord = 51;
constexpr int kChannelCount = 16;
inline uint32_t ChannelStripWord(int channel) { return 3 * static_cast<uint32_t>(channel) + 3; }

enum class InstantiateMode { kPerVoice = 0, kShared = 1 };

// Engine globals set by InitEngine.
extern const uint16_t* PatchWords;
extern uint32_t FirstMonoWord;
extern Node** NodeTable;         // wordCount entries
extern uint32_t* InstanceMarks;  // wordCount marks
extern uint32_t VoiceSerial;     // advanced by the Instrument before every per-voice pass

// Allocates and registers one Node; runs its InitFn before inputs and params are set.
Node* CreateNode(uint32_t type, int count, uint32_t wordIndex, bool shared);

// Builds (or finds) the Node of word w. Per-voice mode builds a fresh instance of every
// per-voice word once per VoiceSerial value and links shared words and constants as they are.
Node* Instantiate(uint32_t wordIndex, InstantiateMode mode);

// The start-up sequence: constants, tables, SampleClock = 1, Song decoding (in place), the
// Constant Nodes, the shared graph, the sample bank (from bankBytes; empty when null).
// The patch words and the song bytes must stay alive (and, for the song, writable) while the
// engine runs.
void InitEngine(uint8_t* song, const uint16_t* patchWords, uint32_t firstMonoWord,
                uint32_t firstStereoWord, uint32_t wordCount, const uint8_t* bankBytes,
                uint32_t bankByteCount);

// Frees every Node, buffer, table and wave of the current engine and resets every global, so
// that another InitEngine may follow in the same process (tests, repeated renders).
void ShutdownEngine();
