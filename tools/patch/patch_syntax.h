// The parsed form of a patch text: what the author wrote, in the order written, with the
// place of every part of it, before any name is resolved or any word laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/patch/unit_syntax.h"

struct TextPlace {
  int line = 1;
  int column = 1;
};

// A value given to an input (or to a strip, or in a list).
struct ValueSyntax {
  enum Kind { kName, kMono, kStereo, kWord, kCall, kMusical };
  Kind kind = kName;
  TextPlace place;
  std::string name;            // kName
  uint32_t left = 0;           // kMono, kStereo: the float's bits
  uint32_t right = 0;          // kStereo
  uint32_t word = 0;           // kWord: `@N`, the input word as it stands
  int node = -1;               // kCall: the anonymous node written in place
  std::string form;            // kMusical: `ms`, `hz`, `db` ...
  double amount = 0;           // kMusical: the number in the parentheses
  int musical = -1;            // kMusical: its index among the text's musical values
};

struct ArgSyntax {
  std::string input;  // "" when given by position
  TextPlace inputPlace;
  ValueSyntax value;
};

struct FieldTerm {
  std::string name;
  TextPlace place;
  FieldValue value;
};

struct NodeSyntax {
  std::string name;  // "" for a node written in place as an input
  TextPlace place;   // of the name, or of the unit for an anonymous node
  std::string unit;
  TextPlace unitPlace;
  std::vector<ArgSyntax> args;
  std::vector<FieldTerm> fields;  // fields, `bits=` and attributes, as written
  bool perVoice = false;          // declared inside a voice block
  int channel = -1;               // declared directly in this channel's block
  bool placed = false;            // `@N` given
  uint32_t position = 0;
};

struct WordsSyntax {
  TextPlace place;
  std::vector<uint16_t> words;
  bool placed = false;
  uint32_t position = 0;
};

// A constant slot made by `const`: named, or one of an anonymous run.
struct ConstSyntax {
  std::string name;
  TextPlace place;
  bool stereo = false;
  uint32_t left = 0, right = 0;
};

// A constant as it turns up: a `const` slot, or a number used as a value (which shares the
// first slot of equal bits, or makes one). Numbers count in the order the records are laid
// out: a node's own before those of the nodes written in place inside it.
struct ConstUse {
  bool slot = false;
  int constIndex = -1;  // slot: index into consts
  bool stereo = false;
  uint32_t left = 0, right = 0;
  TextPlace place;
  int musical = -1;  // a musical value: its bits are known once its input's scale is
};

struct ChannelSyntax {
  bool declared = false;
  TextPlace place;
  bool hasGain = false, hasSignal = false, hasList = false;
  ValueSyntax gain, signal;
  TextPlace gainPlace, signalPlace, listPlace;
  std::vector<ValueSyntax> list;
  std::vector<FieldTerm> listAttributes;
};

struct PatchSyntax {
  struct Item {
    bool words = false;  // else a node
    int index = 0;
  };
  std::vector<NodeSyntax> nodes;  // in text order, a node before the nodes written inside it
  std::vector<WordsSyntax> wordRuns;
  std::vector<ConstSyntax> consts;
  std::vector<Item> items;        // nodes and word runs in text order: the layout order
  std::vector<ConstUse> constUses;
  int musicalCount = 0;
  ChannelSyntax channels[16];
  bool hasFirstMonoWord = false;
  uint32_t firstMonoWord = 0;
  TextPlace firstMonoPlace;
};

// Parses a patch text; false with "LINE:COLUMN: what" in `error`.
bool ParsePatchSyntax(const std::string& text, PatchSyntax& syntax, std::string& error);
