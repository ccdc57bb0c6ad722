// The commented starter patch that `marrowfen-patch new` writes: a pad, a bass, drums and a
// bank sample with a shared reverb, which assembles and renders as it stands.
#pragma once

extern const char kStarterPatch[];
