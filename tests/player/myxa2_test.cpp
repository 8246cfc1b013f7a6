/*
 * Tests the myxa2 layer against the fake XAudio2 engine. Each test starts from a fresh global
 * state and slot bank and scripts one step's result or the device list. It then calls myxa2
 * functions and compares the fake's ordered record of engine and voice calls, the stored result
 * and what reached standard error.
 */
#include "device_order.h"
#include "fake_xaudio2.h"
#include "myxa2.h"

#include <gtest/gtest.h>

namespace {

using calls = std::vector<std::string>;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The recorded arguments are flags 0, ratio 2 and null callback, sends and effects, each printed
// as 0.
const std::string create_source_voice = "CreateSourceVoice(0, 2, 0, 0, 0)";

// Resets the global bank to 128 empty slots and gives slot 0 16-bit mono PCM at 44100 Hz: 2 bytes
// per frame, so 88200 bytes per second.
pcm_slot& fresh_bank_first_slot()
{
    pcm_slots.assign(128, pcm_slot{});
    pcm_slots[0].format.Format = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    return pcm_slots[0];
}

// audio is declared before slot, so the fake is registered before any test code runs. The
// destructor body ends the slot's voice and releases the engine while the fake still exists, since
// members are destroyed only after it.
class Myxa2 : public testing::Test {
protected:
    Myxa2() { myxa2 = new myxa2_state; }
    ~Myxa2() override
    {
        if (slot.voice != nullptr)
            slot.voice->DestroyVoice();
        if (myxa2->xaudio != nullptr)
            myxa2->xaudio->Release();
        delete myxa2;
        myxa2 = nullptr;
    }

    // Starts the engine quietly and forgets the calls it took.
    void start_engine()
    {
        CaptureStderr();
        // An ASSERT here returns only from this helper; the failure is still reported for the
        // test.
        ASSERT_TRUE(myxa2_init());
        ASSERT_EQ(GetCapturedStderr(), "");
        // Later checks then start at the first call a test makes.
        audio.calls.clear();
    }
    bool play() { return myxa2_play(slot, &slot.format, &slot.buffer); }

    fake_audio audio;
    pcm_slot& slot = fresh_bank_first_slot();
    key_state key{0, 0};
};

TEST_F(Myxa2, InitCreatesTheEngineAndMasteringVoiceOnTheLastWideDevice)
{
    // Devices 1 and 3 have six channels. The last of them, 3, is the expected device argument,
    // after 0 channels, rate 44100 and flags 0.
    audio.script.device_channels = {2, 6, 2, 6, 2};
    CaptureStderr();
    EXPECT_TRUE(myxa2_init());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(audio.calls, (calls{"CreateInstance(0, IXAudio2)", "Initialize(0, 4294967295)", "GetDeviceCount()",
                                  "GetDeviceDetails(0)", "GetDeviceDetails(1)", "GetDeviceDetails(2)",
                                  "GetDeviceDetails(3)", "GetDeviceDetails(4)",
                                  "CreateMasteringVoice(0, 44100, 0, 3, 0)"}));
    EXPECT_EQ(myxa2->result, S_OK);
    EXPECT_NE(myxa2->master, nullptr);
    // The non-ASCII character of the fake's display name comes back as "?".
    EXPECT_EQ(myxa2_output_name(), "Output 3 ?");
}

TEST_F(Myxa2, StereoDevicesNeverWinOverTheDefaultDevice)
{
    start_engine();
    // Stereo or narrower devices only, a wide device at index 0, or no device at all: each gives
    // 0. device is set to 7 first so a stale value would show.
    for (const auto& channels : {std::vector<WORD>{2, 2, 1}, {6, 2}, {}}) {
        audio.script.device_channels = channels;
        myxa2->device = 7;
        ASSERT_TRUE(myxa2_list_devices());
        EXPECT_EQ(myxa2->device, 0u) << channels.size() << " devices";
    }
}

// The list that the Windows layer over XAudio2 2.9 builds from the
// system's active outputs, with the player's choice over it.
TEST_F(Myxa2, OverTheSystemsOutputsTheLastWideOneOrElseTheDefaultIsChosen)
{
    struct output {
        std::wstring id;
        WORD channels;
    };
    struct row {
        std::vector<output> active;
        std::wstring default_id, chosen;
    };
    start_engine();
    // Row one: of A(2) B(6) C(2) D(8) E(2) with default C, D is the last wide output. Row two has
    // no wide output, so the default B is expected. Row three expects the wide A over the default
    // B.
    for (const row& r : {row{{{L"A", 2}, {L"B", 6}, {L"C", 2}, {L"D", 8}, {L"E", 2}}, L"C", L"D"},
                         row{{{L"A", 2}, {L"B", 2}}, L"B", L"B"}, row{{{L"A", 6}, {L"B", 2}}, L"B", L"A"}}) {
        std::vector<std::wstring> ids;
        for (const output& o : r.active)
            ids.push_back(o.id);
        // order[k] is read as the index in active of engine device k, so the channel list is built
        // in that order and the chosen engine index is mapped back to an id.
        std::vector<std::size_t> order = device_order(ids, r.default_id);
        ASSERT_EQ(order.size(), ids.size());
        audio.script.device_channels.clear();
        for (std::size_t i : order)
            audio.script.device_channels.push_back(r.active.at(i).channels);
        ASSERT_TRUE(myxa2_list_devices());
        EXPECT_EQ(ids.at(order.at(myxa2->device)), r.chosen) << "default " << std::string(r.default_id.begin(), r.default_id.end());
    }
}

TEST_F(Myxa2, InitFailuresAreReportedAndKeepOnlyAnInitializedEngine)
{
    struct row {
        // A pointer to member picks which scripted step fails in the row.
        HRESULT fake_audio_script::*step;
        const char* message;
        bool engine_kept;
    };
    for (const row& r : {row{&fake_audio_script::create, "myxa2: init failed.\n", false},
                         row{&fake_audio_script::initialize, "myxa2: init failed.\n", false},
                         row{&fake_audio_script::mastering_voice, "myxa2: master voice failed.\n", true}}) {
        // Each row has its own fake with one failing step, and the global state is reset so no
        // earlier engine or master is seen.
        fake_audio failing;
        failing.script.*r.step = XAUDIO2_E_INVALID_CALL;
        *myxa2 = myxa2_state{};
        CaptureStderr();
        EXPECT_FALSE(myxa2_init());
        EXPECT_EQ(GetCapturedStderr(), r.message);
        EXPECT_EQ(myxa2->result, XAUDIO2_E_INVALID_CALL);
        EXPECT_EQ(myxa2->master, nullptr);
        EXPECT_EQ(myxa2_output_name(), std::nullopt) << r.message;
        EXPECT_EQ(myxa2->xaudio != nullptr, r.engine_kept) << r.message;
        // Only a failed mastering voice leaves the engine alive; failed creation or Initialize
        // leaves none.
        EXPECT_EQ(failing.live_engines, r.engine_kept ? 1 : 0) << "a failed Initialize releases the engine";
        if (myxa2->xaudio != nullptr)
            myxa2->xaudio->Release();
        // Nulled so the fixture's destructor does not release it again.
        myxa2->xaudio = nullptr;
    }
}

TEST_F(Myxa2, AnEngineListingNoOutputIsNotAskedForAMasteringVoice)
{
    // With no device listed, init must stop after GetDeviceCount, fail and still keep the engine.
    audio.script.device_channels.clear();
    CaptureStderr();
    EXPECT_FALSE(myxa2_init());
    EXPECT_EQ(GetCapturedStderr(), "myxa2: master voice failed.\n");
    EXPECT_EQ(audio.calls.back(), "GetDeviceCount()");
    EXPECT_TRUE(FAILED(myxa2->result));
    EXPECT_EQ(myxa2->master, nullptr);
    EXPECT_NE(myxa2->xaudio, nullptr);
}

TEST_F(Myxa2, PlayLoopsTheSlotsBufferAndReleaseDestroysTheVoice)
{
    start_engine();
    CaptureStderr();
    EXPECT_TRUE(play());
    // The stored pointers show that the slot's own format and buffer were passed.
    EXPECT_EQ(audio.source_format, &slot.format.Format);
    EXPECT_EQ(audio.submitted, &slot.buffer);
    // Stopping the sounding key stops, flushes and destroys its voice and clears slot.voice.
    myxa2_soundstop(key);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(slot.voice, nullptr);
    EXPECT_EQ(audio.calls, (calls{create_source_voice, "voice1.SubmitSourceBuffer(64, 0)", "voice1.Start(0, 0)",
                                  "voice1.Stop(0, 0)", "voice1.FlushSourceBuffers()", "voice1.DestroyVoice()"}));
}

// A MIDI note's loudness is on the voice before its first sample sounds.
TEST_F(Myxa2, AVolumeIsSetBeforeTheVoiceStarts)
{
    start_engine();
    EXPECT_TRUE(myxa2_play(slot, &slot.format, &slot.buffer, 0.25f));
    // begin() + 1 skips the CreateSourceVoice record; SetVolume must fall between submit and
    // Start.
    EXPECT_EQ(calls(audio.calls.begin() + 1, audio.calls.end()),
              (calls{"voice1.SubmitSourceBuffer(64, 0)", "voice1.SetVolume(0.25, 0)", "voice1.Start(0, 0)"}));
}

TEST_F(Myxa2, ReplayingASoundingSlotEndsTheEarlierVoiceFirst)
{
    start_engine();
    ASSERT_TRUE(play());
    audio.script.stop = E_FAIL;  // even a voice that would not stop goes
    EXPECT_TRUE(play());
    // Only the new voice is alive.
    EXPECT_EQ(audio.live_source_voices, 1);
    // begin() + 3 skips the first play's create, submit and start; end() - 2 drops the second
    // play's submit and start, leaving voice1's teardown and the new creation.
    EXPECT_EQ(calls(audio.calls.begin() + 3, audio.calls.end() - 2),
              (calls{"voice1.Stop(0, 0)", "voice1.FlushSourceBuffers()", "voice1.DestroyVoice()",
                     create_source_voice}));
}

TEST_F(Myxa2, PlayFailuresAreReportedAndAnyCreatedVoiceIsLeftForTheRelease)
{
    start_engine();
    struct row {
        HRESULT fake_audio_script::*step;
        const char* message;
        bool voice_created;
    };
    for (const row& r : {row{&fake_audio_script::source_voice, "myxa2: source voice failed.\n", false},
                         row{&fake_audio_script::submit, "myxa2: play failed.\n", true},
                         row{&fake_audio_script::start, "myxa2: play failed.\n", true}}) {
        // Only this row's step fails. It is set back to S_OK before the stop, so the stop succeeds
        // and ends any voice that was made.
        audio.script.*r.step = XAUDIO2_E_INVALID_CALL;
        CaptureStderr();
        EXPECT_FALSE(play());
        EXPECT_EQ(GetCapturedStderr(), r.message);
        EXPECT_EQ(myxa2->result, XAUDIO2_E_INVALID_CALL);
        // A failed source voice leaves slot.voice null; a failed submit or start leaves the
        // created voice on the slot.
        EXPECT_EQ(slot.voice != nullptr, r.voice_created) << r.message;
        audio.script.*r.step = S_OK;
        myxa2_soundstop(key);
        EXPECT_EQ(slot.voice, nullptr);
        EXPECT_EQ(audio.live_source_voices, 0);
    }
}

TEST_F(Myxa2, FailedStopLeavesTheVoiceSounding)
{
    start_engine();
    ASSERT_TRUE(play());
    IXAudio2SourceVoice* voice = slot.voice;
    audio.script.stop = E_FAIL;
    CaptureStderr();
    myxa2_soundstop(key);
    EXPECT_EQ(GetCapturedStderr(), "myxa2: soundstop failed.\n");
    EXPECT_EQ(myxa2->result, E_FAIL);
    // The slot keeps its voice, for the fixture's destructor to end. Stop being the last record
    // shows no flush or destroy followed.
    EXPECT_EQ(slot.voice, voice);
    EXPECT_EQ(audio.calls.back(), "voice1.Stop(0, 0)");
}

TEST_F(Myxa2, StopsWithoutAVoiceDoNothing)
{
    start_engine();
    // Neither key has a voice to stop, so both stops print and call nothing.
    key_state never_pressed, silent_slot{0, 5};
    CaptureStderr();
    myxa2_soundstop(never_pressed);
    myxa2_soundstop(silent_slot);
    ASSERT_TRUE(play());
    myxa2_soundstop(key);
    myxa2_soundstop(key);
    EXPECT_EQ(GetCapturedStderr(), "");
    // Six records: create, submit and start, then stop, flush and destroy; the repeated stop finds
    // no voice.
    EXPECT_EQ(audio.calls.size(), 6u) << "one play and one stop";
}

TEST_F(Myxa2, PlayWithoutAMasteringVoiceAsksTheEngineNothing)
{
    struct row {
        HRESULT fake_audio_script::*step;
        std::vector<WORD> devices;
        const char* message;
    };
    // Three ways init ends without a master: creation fails, the mastering voice fails, or no
    // device is listed.
    for (const row& r : {row{&fake_audio_script::create, {2}, "init failed."},
                         row{&fake_audio_script::mastering_voice, {2}, "master voice failed."},
                         row{nullptr, {}, "master voice failed."}}) {
        fake_audio failing;
        if (r.step != nullptr)
            failing.script.*r.step = E_FAIL;
        failing.script.device_channels = r.devices;
        *myxa2 = myxa2_state{};
        CaptureStderr();
        myxa2_init();
        // Init's calls are dropped so only play's are checked.
        failing.calls.clear();
        EXPECT_FALSE(play());
        // Init's own message comes first, then play's.
        EXPECT_EQ(GetCapturedStderr(), "myxa2: " + std::string(r.message) + "\nmyxa2: source voice failed.\n");
        EXPECT_EQ(failing.calls, calls{}) << r.message;
        if (myxa2->xaudio != nullptr)
            myxa2->xaudio->Release();
    }
    // The last row's engine was released in the loop; nulling the pointer keeps the fixture's
    // destructor from releasing it again.
    myxa2->xaudio = nullptr;
}

}  // namespace
