#pragma once
// The loaded sample bank: one record per slot, created at start-up and kept
// until the process ends.
#include <xaudio2.h>

#include <cstdint>
#include <vector>

struct pcm_slot {
    IXAudio2SourceVoice* voice;
    WAVEFORMATEXTENSIBLE format;
    XAUDIO2_BUFFER buffer;
};

// Index = slot number; sized to 128 zero-filled records by load_bank.
extern std::vector<pcm_slot> pcm_slots;

// timeGetTime() at start-up; key presses are measured against it.
extern std::uint32_t start_time;

// The bank's base path: the first argument, else the default.
const char* bank_base_path(int argc, char** argv);
void load_bank(int argc, char** argv);
// How many slots hold a sample.
int loaded_slot_count();
bool pcm_load(pcm_slot& slot, const char* name);
