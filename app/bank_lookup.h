// Where the program finds its General MIDI bank, gm.dls: next to its own executable, then
// $XDG_DATA_HOME/marrowfen/ (default ~/.local/share/marrowfen/), /usr/local/share/marrowfen/,
// /usr/share/marrowfen/. None found: the bank is empty and the program still runs.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> BankSearchPath();
// The first existing bank file of the search path, or "" when there is none.
std::string FindBankFile();
