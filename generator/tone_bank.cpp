/*
 * Fills a bank of slot_count tone slots from per-slot transposition factors and writes one sample
 * file per slot. Factors come from equal divisions of the octave or from a caller, such as a
 * scale. fill_default_bank stores the sample rate and gives each slot one sound at factor × base
 * frequency. write_sample_files reads that rate back for every slot, so it must follow the fill.
 */
#include "tone_bank.h"

#include "bank_space.h"
#include "replacement_file.h"
#include "sample_file_layout.h"
#include "slot_rendering.h"

#include <cmath>
#include <iostream>
#include <vector>

void tone_slot::clear()
{
    // Pops from the back, so the sounds are destroyed in the reverse of the order they were added.
    while (!sounds.empty()) {
        sounds.pop_back();
    }
}

void tone_bank::size_slots()
{
    // resize only adds or removes slots; slots already present keep their sounds.
    slots.resize(slot_count);
}

double transposition_factor(std::uint8_t slot, std::uint8_t divisions)
{
    // Slot 12 of 12 divisions gives 2.0; slot 8 of 16 gives √2.
    return std::pow(2.0, static_cast<double>(slot) / static_cast<double>(divisions));
}

slot_factors equal_division_factors(std::uint8_t divisions)
{
    slot_factors factors;
    for (std::size_t s = 0; s < slot_count; ++s) {
        factors[s] = transposition_factor(static_cast<std::uint8_t>(s), divisions);
    }
    return factors;
}

namespace {

void log_sound(const sound_t& sound)
{
    std::cout << sound.kind_name() << ": " << sound.center << ", " << sound.half_width << ", "
              << sound.harmonic << ", " << sound.amplitude << std::endl;
}

} // namespace

bool fill_default_bank(tone_bank& bank, std::uint8_t divisions, double sample_rate,
                       double base_frequency)
{
    return fill_default_bank(bank, equal_division_factors(divisions), sample_rate, base_frequency);
}

bool fill_default_bank(tone_bank& bank, const slot_factors& factors, double sample_rate,
                       double base_frequency)
{
    bank.sample_rate = sample_rate;
    bank.size_slots();
    for (std::size_t s = 0; s < slot_count; ++s) {
        auto sound = create_sound(0);
        sound->center = 2.5;
        sound->half_width = 2.5;
        sound->harmonic = 1.0;
        sound->amplitude = 16384;
        // Only the frequency differs between slots; every other field is the same for all.
        sound->frequency = factors[s] * base_frequency;
        log_sound(*sound);
        // Appended after whatever sounds the slot already holds.
        bank.slots[s].sounds.push_back(std::move(sound));
    }
    return true;
}

namespace {

void report(const std::string& file_name, const char* problem)
{
    std::cerr << file_name << ": " << problem << std::endl;
}

} // namespace

bool tone_bank::write_sample_files(const std::string& base_path) const
{
    // Checked before any file is opened.
    if (!bank_fits(*this, base_path)) {
        return false;
    }
    // Room for a whole file of the default bank (441,000 bytes): such a
    // file goes out in one write call, and fewer, larger writes cost the
    // kernel less per file.
    std::vector<char> buffer(512 * 1024);
    bool all_written = true;
    for (unsigned slot = 0; slot < slot_count; ++slot) {
        const std::string name = sample_file_name(base_path, slot);
        std::uint64_t samples = 0;
        const bool fits = slot_sample_count(slots[slot], sample_rate, samples);
        replacement_file file;
        // When the sample count does not fit, 0 is passed instead of samples × 2.
        if (!file.open(name, buffer, fits ? samples * 2 : 0)) {
            report(name, "can't write file.");
            // A failure to open ends the whole write at once, so later slots get no file.
            return false;
        }
        std::cout << name << std::endl;
        // A render failure is only noted: the file is still committed and the loop goes on to the
        // next slot.
        if (!render_slot(slots[slot], sample_rate, file.output())) {
            report(name, "sound span too long for a sample file.");
            all_written = false;
        }
        if (!file.commit()) {
            report(name, "can't write file.");
            return false;
        }
    }
    return all_written;
}
