// The instrument's URIs, as its Turtle description (plugin/marrowfen.ttl) names them.
#pragma once

constexpr const char* kPluginUri = "urn:marrowfen:instrument";
constexpr const char* kPatchParameterUri = "urn:marrowfen:instrument#patch";
constexpr const char* kBankParameterUri = "urn:marrowfen:instrument#bank";
