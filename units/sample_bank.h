// The SampleBank: every 16-bit "data" chunk found in the DLS bank file, as a table of
// StereoPairs with each source sample twice in a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_state.h"

constexpr uint32_t kMaxBankFileBytes = 10485759;  // one read of at most this many bytes

// Scans the bytes of a bank file for "data" tags and fills the bank in the order found.
void LoadSampleBank(Engine& engine, const uint8_t* bytes, uint32_t byteCount);
void FreeSampleBank(Engine& engine);

// Reads at most kMaxBankFileBytes of a bank file. A missing or unreadable file gives no
// bytes (an empty bank); `error` then says why, for hosts that want to tell the user.
std::vector<uint8_t> ReadBankFile(const std::string& path, std::string* error);
