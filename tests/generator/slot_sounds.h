#pragma once
// Sounds for the generator's tests, given by where they start and end, and
// the frequency of a tone as its sample file shows it.
#include "tone_bank.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline void add_sound(tone_slot& slot, std::size_t kind, double start, double end, double frequency = 1.0,
                      std::int16_t amplitude = 16384)
{
    auto sound = create_sound(kind);
    sound->center = (start + end) / 2;
    sound->half_width = (end - start) / 2;
    sound->frequency = frequency;
    sound->amplitude = amplitude;
    slot.sounds.push_back(std::move(sound));
}

// The samples of a sample file's bytes (16-bit little-endian).
inline std::vector<std::int16_t> samples_of(const std::string& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * n]) |
                                               static_cast<unsigned char>(bytes[2 * n + 1]) << 8);
    }
    return samples;
}

// Where a tone of `frequency` shows in samples taken at `rate`: itself
// below half the rate, else its alias between 0 and half the rate.
inline double alias_of(double frequency, double rate)
{
    const double folded = std::fmod(std::fabs(frequency), rate);
    return folded > rate / 2 ? rate - folded : folded;
}

namespace slot_sounds_detail {

constexpr double pi = 3.141592653589793;

// |Σ w[n] x[n] e^(-2πi f n / rate)|² with w the squared Hann window
// (sin⁴): its side lobes fall by 30 dB an octave, so the tone's mirror
// image at -f does not pull the peak.
inline double windowed_power(const std::vector<double>& weighted, double frequency, double rate)
{
    const double step = -2 * pi * frequency / rate;
    const std::complex<double> turn = std::polar(1.0, step);
    std::complex<double> sum = 0.0;
    std::complex<double> phase = 1.0;
    for (std::size_t n = 0; n < weighted.size(); ++n) {
        // The exact phase now and then, so that rounding cannot build up.
        if (n % 1024 == 0) {
            phase = std::polar(1.0, step * static_cast<double>(n));
        }
        sum += weighted[n] * phase;
        phase *= turn;
    }
    return std::norm(sum);
}

} // namespace slot_sounds_detail

// The frequency of the one sine tone in `samples`, measured: roughly from
// the number of sign changes, then exactly from the peak of the windowed
// spectrum. Between 0 and rate / 2: a tone above half the rate shows at its
// alias (alias_of). Tones within a few Hz of 0 or of half the rate, and
// recordings shorter than a few periods, cannot be measured this way.
inline double measured_frequency(const std::vector<std::int16_t>& samples, double rate)
{
    using namespace slot_sounds_detail;
    const double seconds = static_cast<double>(samples.size()) / rate;
    std::size_t sign_changes = 0;
    int last_sign = 0;
    for (const std::int16_t sample : samples) {
        const int sign = (sample > 0) - (sample < 0);
        if (sign != 0) {
            sign_changes += last_sign != 0 && sign != last_sign ? 1 : 0;
            last_sign = sign;
        }
    }
    // Two sign changes a period, give or take one at either end.
    const double rough = static_cast<double>(sign_changes) / 2 / seconds;

    std::vector<double> weighted(samples.size());
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double hann = std::sin(pi * (static_cast<double>(n) + 0.5) / static_cast<double>(samples.size()));
        weighted[n] = hann * hann * hann * hann * samples[n];
    }
    // The main lobe reaches 3 / seconds either side of the peak; the rough
    // value lies within 1 / seconds of it. Golden-section search for the
    // peak in between.
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double low = rough - 2 / seconds;
    double high = rough + 2 / seconds;
    double left = high - golden * (high - low);
    double right = low + golden * (high - low);
    double left_power = windowed_power(weighted, left, rate);
    double right_power = windowed_power(weighted, right, rate);
    while (high - low > 1e-7 * (1 + rough)) {
        if (left_power < right_power) {
            low = left;
            left = right;
            left_power = right_power;
            right = low + golden * (high - low);
            right_power = windowed_power(weighted, right, rate);
        } else {
            high = right;
            right = left;
            right_power = left_power;
            left = high - golden * (high - low);
            left_power = windowed_power(weighted, left, rate);
        }
    }
    return (low + high) / 2;
}

// How far, in cents, a tone of `frequency` would have to move for its
// alias to show at `measured`: the tuning error a measurement shows.
inline double cents_off(double measured, double frequency, double rate)
{
    const double moved = std::fabs(measured - alias_of(frequency, rate));
    return 1200 * std::log2((std::fabs(frequency) + moved) / std::fabs(frequency));
}
