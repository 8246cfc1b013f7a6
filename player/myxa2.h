#pragma once
// Audio output: one engine, one mastering voice, one source voice per
// sounding slot.
#include "key_state.h"
#include "pcm_bank.h"

#include <xaudio2.h>

#include <optional>
#include <string>

// Starts without an engine or voices, so that a press after a failed start
// can tell there is no engine to ask.
struct myxa2_state {
    HRESULT result = S_OK;
    IXAudio2* xaudio = nullptr;
    UINT32 device = 0;
    // How many outputs the engine listed.
    UINT32 device_count = 0;
    IXAudio2MasteringVoice* master = nullptr;
};

// Allocated by main just before myxa2_init.
extern myxa2_state* myxa2;

bool myxa2_init();
bool myxa2_list_devices();
// Plays the slot on a new voice; a volume other than 1 (a MIDI note's
// velocity) is set on the voice before it starts.
bool myxa2_play(pcm_slot& slot, const WAVEFORMATEXTENSIBLE* format, XAUDIO2_BUFFER* buffer, float volume = 1.0f);
void myxa2_soundstop(key_state& key);
// The name of the device the mastering voice plays on, in ASCII ('?' for
// any other character); none without a mastering voice.
std::optional<std::string> myxa2_output_name();
