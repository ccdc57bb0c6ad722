// Where the program finds its General MIDI bank. On Linux, gm.dls next to its own
// executable, then $XDG_DATA_HOME/marrowfen/ (default ~/.local/share/marrowfen/),
// /usr/local/share/marrowfen/, /usr/share/marrowfen/. On Windows, the system's own bank:
// the system folder followed by \drivers\gm.dls. None found: the bank is empty and the
// program still runs (app/bank_lookup.h).
#pragma once

#include <string>
#include <vector>

// The places to look, in order (empty when the system cannot tell where its bank is).
std::vector<std::string> BankSearchPath();
