#include "myxa2.h"

#include <objbase.h>

#include <cstdint>
#include <iostream>
#include <iterator>

myxa2_state* myxa2;

namespace {

constexpr UINT32 output_rate = 44100;

void report(const char* message)
{
    std::cerr << "myxa2: " << message << std::endl;
}

// Ends a voice outright, whether or not it agrees to stop: it is called on
// a voice about to lose its only handle.
void discard_voice(IXAudio2SourceVoice*& voice)
{
    voice->Stop(0, XAUDIO2_COMMIT_NOW);
    voice->FlushSourceBuffers();
    voice->DestroyVoice();
    voice = nullptr;
}

// An engine that lists no output has nothing to put the voice on; asking
// it anyway crashes some engines instead of failing.
HRESULT create_master_voice()
{
    if (myxa2->device_count == 0)
        return XAUDIO2_E_DEVICE_INVALIDATED;
    return myxa2->xaudio->CreateMasteringVoice(&myxa2->master, XAUDIO2_DEFAULT_CHANNELS, output_rate, 0,
                                               myxa2->device, nullptr);
}

// A source voice feeds the mastering voice: without one there is nothing
// to play into, and some engines crash when asked for a source voice.
bool has_master_voice()
{
    return myxa2 != nullptr && myxa2->master != nullptr;
}

}  // namespace

bool myxa2_init()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IXAudio2* engine = nullptr;
    HRESULT result =
        CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2, reinterpret_cast<void**>(&engine));
    if (SUCCEEDED(result)) {
        result = engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
        if (FAILED(result))
            engine->Release();
        else
            myxa2->xaudio = engine;
    }
    myxa2->result = result;
    if (FAILED(result)) {
        report("init failed.");
        return false;
    }
    if (!myxa2_list_devices()) {
        report("lists failed.");
        return false;
    }
    myxa2->master = nullptr;
    myxa2->result = create_master_voice();
    if (FAILED(myxa2->result)) {
        report("master voice failed.");
        return false;
    }
    return true;
}

// A device whose details cannot be fetched reads as zero channels and is
// never chosen; the list itself never fails.
bool myxa2_list_devices()
{
    UINT32 count = 0;
    myxa2->xaudio->GetDeviceCount(&count);
    myxa2->device_count = count;
    myxa2->device = 0;
    for (UINT32 i = 0; i < count; ++i) {
        XAUDIO2_DEVICE_DETAILS details{};
        myxa2->xaudio->GetDeviceDetails(i, &details);
        if (details.OutputFormat.Format.nChannels > 2)
            myxa2->device = i;
    }
    return true;
}

bool myxa2_play(pcm_slot& slot, const WAVEFORMATEXTENSIBLE* format, XAUDIO2_BUFFER* buffer, float volume)
{
    if (slot.voice != nullptr)
        discard_voice(slot.voice);
    if (!has_master_voice()) {
        report("source voice failed.");
        return false;
    }
    myxa2->result = myxa2->xaudio->CreateSourceVoice(&slot.voice, &format->Format, 0, XAUDIO2_DEFAULT_FREQ_RATIO,
                                                     nullptr, nullptr, nullptr);
    if (FAILED(myxa2->result)) {
        report("source voice failed.");
        return false;
    }
    buffer->Flags = XAUDIO2_END_OF_STREAM;
    myxa2->result = slot.voice->SubmitSourceBuffer(buffer, nullptr);
    if (FAILED(myxa2->result)) {
        report("play failed.");
        return false;
    }
    if (volume != 1.0f) {
        myxa2->result = slot.voice->SetVolume(volume, XAUDIO2_COMMIT_NOW);
        if (FAILED(myxa2->result)) {
            report("volume failed.");
            return false;
        }
    }
    myxa2->result = slot.voice->Start(0, XAUDIO2_COMMIT_NOW);
    if (FAILED(myxa2->result)) {
        report("play failed.");
        return false;
    }
    return true;
}

void myxa2_soundstop(key_state& key)
{
    if (key.slot_number >= pcm_slots.size())
        return;
    IXAudio2SourceVoice*& voice = pcm_slots[key.slot_number].voice;
    if (voice == nullptr)
        return;
    myxa2->result = voice->Stop(0, XAUDIO2_COMMIT_NOW);
    if (FAILED(myxa2->result)) {
        report("soundstop failed.");
        return;
    }
    myxa2->result = voice->FlushSourceBuffers();
    voice->DestroyVoice();
    voice = nullptr;
}

std::optional<std::string> myxa2_output_name()
{
    if (myxa2 == nullptr || myxa2->master == nullptr)
        return std::nullopt;
    XAUDIO2_DEVICE_DETAILS details{};
    myxa2->xaudio->GetDeviceDetails(myxa2->device, &details);
    std::string name;
    for (const WCHAR* c = details.DisplayName; c < std::end(details.DisplayName) && *c != 0; ++c)
        name += static_cast<std::uint32_t>(*c) < 0x80 ? static_cast<char>(*c) : '?';
    return name;
}
