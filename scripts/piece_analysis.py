"""Shared measurements for scripts/analyse_piece.py and scripts/reference_bands.py: the
piece's bar grid, third-octave band levels and a per-bar fingerprint. numpy only."""
import numpy as np

RATE = 44100
TEMPO = 118
BAR_SECONDS = 4 * 60 / TEMPO

# Third-octave bands from 25 Hz to 16 kHz (the nominal centres; edges a sixth of an octave either side).
BAND_CENTRES = [25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
                2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000]
_EXACT = [1000 * 2 ** ((i - 17) / 3) for i in range(len(BAND_CENTRES))]  # 1 kHz is index 16
BAND_EDGES = [(c * 2 ** (-1 / 6), c * 2 ** (1 / 6)) for c in _EXACT]


def bar_span(first, last):
    """Sample range of bars first..last (counted from 1, inclusive)."""
    return int(round((first - 1) * BAR_SECONDS * RATE)), int(round(last * BAR_SECONDS * RATE))


def power_spectrum(mono, size=8192):
    """Welch's mean power spectrum (Hann windows, half overlap) and its frequencies."""
    window = np.hanning(size).astype(np.float32)
    hop = size // 2
    total = np.zeros(size // 2 + 1)
    count = 0
    for start in range(0, len(mono) - size + 1, hop * 16 if len(mono) > RATE * 600 else hop):
        frame = mono[start:start + size] * window
        total += np.abs(np.fft.rfft(frame)) ** 2
        count += 1
    return np.fft.rfftfreq(size, 1 / RATE), total / max(count, 1)


def band_powers(freqs, power):
    return np.array([power[(freqs >= lo) & (freqs < hi)].sum() for lo, hi in BAND_EDGES])


def band_levels(mono):
    """Third-octave band levels relative to the signal's total power in 22 Hz ... 18 kHz, in dB:
    the spectral balance, whatever the loudness."""
    freqs, power = power_spectrum(mono)
    bands = band_powers(freqs, power)
    return 10 * np.log10(bands / bands.sum() + 1e-20)


def bar_fingerprint(mono):
    """A bar as sixteen sixteenth-note frames of third-octave band magnitudes (the square root
    of power), flattened: two bars whose notes, sounds and rhythm agree point the same way."""
    size = 2048
    frames = []
    step = len(mono) / 16
    window = np.hanning(size)
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    for i in range(16):
        centre = int(i * step + step / 2)
        frame = mono[max(0, centre - size // 2):centre + size // 2]
        frame = np.pad(frame, (0, size - len(frame)))
        power = np.abs(np.fft.rfft(frame * window)) ** 2
        frames.append(np.sqrt(band_powers(freqs, power)))
    return np.concatenate(frames)


def bar_chroma(mono):
    """A bar as sixteen sixteenth-note frames of pitch-class power (80 Hz ... 4 kHz, each FFT
    bin given to its nearest semitone), flattened: what notes sound when, whatever plays them."""
    size = 4096
    freqs = np.fft.rfftfreq(size, 1 / RATE)
    used = (freqs > 80) & (freqs < 4000)
    pitch_class = np.round(12 * np.log2(freqs[used] / 440)).astype(int) % 12
    window = np.hanning(size)
    step = len(mono) / 16
    frames = []
    for i in range(16):
        centre = int(i * step + step / 2)
        frame = mono[max(0, centre - size // 2):centre + size // 2]
        frame = np.pad(frame, (0, size - len(frame)))
        power = np.abs(np.fft.rfft(frame * window)) ** 2
        frames.append(np.bincount(pitch_class, weights=power[used], minlength=12))
    return np.concatenate(frames)


def similarity(a, b):
    return float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-20))
