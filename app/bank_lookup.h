// The General MIDI bank the program plays its sample-based sounds from: the first file of
// the platform's search path (app/platform/bank_location.h) that exists.
#pragma once

#include <string>

// The bank file to load, or "" when there is none: the bank is then empty and the program
// still runs.
std::string FindBankFile();
