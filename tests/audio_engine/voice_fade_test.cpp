// No click where a note ends, starts mid-sample or loops: measured on the
// tone the default bank holds in slot 7 (a 659 Hz sine for 5 s, which does
// not fit a whole number of cycles, so its loop's seam jumps), as the
// largest step between two neighbouring samples against the largest step
// of the steady tone.
#include "mix/voice_mixer.h"
#include "pcm_frames.h"
#include "slot_rendering.h"
#include "tone_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

std::vector<std::uint8_t> default_slot_7()
{
    tone_slot slot;
    auto sound = create_sound(0);
    sound->center = 2.5;
    sound->half_width = 2.5;
    sound->harmonic = 1.0;
    sound->amplitude = 16384;
    sound->frequency = transposition_factor(7, 12) * 440.0;
    slot.sounds.push_back(std::move(sound));
    std::ostringstream out;
    EXPECT_TRUE(render_slot(slot, 44100, out));
    const std::string bytes = out.str();
    return {bytes.begin(), bytes.end()};
}

std::int16_t sample(const std::vector<std::uint8_t>& bytes, std::size_t frame)
{
    std::int16_t value;
    std::memcpy(&value, bytes.data() + 2 * frame, 2);
    return value;
}

int largest_step(const std::vector<std::int16_t>& samples)
{
    int largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

std::vector<std::int16_t> render(voice_mixer& mixer, std::size_t frames)
{
    std::vector<std::int16_t> out(frames);
    mixer.render(out, 1);
    return out;
}

class SlotSeven : public testing::Test {
protected:
    void SetUp() override
    {
        bytes = default_slot_7();
        frames = bytes.size() / 2;
        ASSERT_EQ(frames, 220500u);
        std::vector<std::int16_t> steady(2000);
        for (std::size_t i = 0; i < steady.size(); ++i)
            steady[i] = sample(bytes, 10000 + i);
        steady_step = largest_step(steady);
    }
    std::vector<std::uint8_t> bytes;
    std::size_t frames = 0;
    int steady_step = 0;
};

TEST_F(SlotSeven, ItsLoopSeamJumpsInTheFile)
{
    const int seam_jump = std::abs(sample(bytes, 0) - sample(bytes, frames - 1));
    RecordProperty("seam_jump", seam_jump);
    RecordProperty("steady_step", steady_step);
    EXPECT_GT(seam_jump, 5 * steady_step) << "the file's own seam clicks, so the test below means something";
}

// A stop at the tone's peak: without a fade the sound would fall from the
// peak to 0 between two samples.
TEST_F(SlotSeven, AStopAtThePeakFadesOutWithoutAStepAboveTheTone)
{
    std::size_t peak = 10000;
    for (std::size_t i = 10000; i < 10100; ++i)
        if (std::abs(sample(bytes, i)) > std::abs(sample(bytes, peak)))
            peak = i;
    voice_mixer mixer;
    voice_playback voice;
    ASSERT_TRUE(accept_buffer(voice, looping_buffer(bytes)));
    mixer.add(voice);
    mixer.set_started(voice, true);
    std::vector<std::int16_t> heard = render(mixer, peak + 1);
    mixer.set_started(voice, false);
    mixer.flush(voice);
    mixer.remove(voice);
    const auto after = render(mixer, 1000);
    heard.insert(heard.end(), after.begin(), after.end());
    const std::vector<std::int16_t> around_stop(heard.end() - 1100, heard.end());
    const int step = largest_step(around_stop);
    RecordProperty("step_at_stop", step);
    RecordProperty("cut_would_be", std::abs(sample(bytes, peak + 1)));
    EXPECT_LE(step, steady_step + steady_step / 10);
    EXPECT_EQ(after[fade_frames], 0);
    EXPECT_EQ(after.back(), 0);
}

// A MIDI note's velocity: the voice at a quarter of its volume sounds at a
// quarter, its start and its fade-out too, and at volume 1 it is the
// file's samples exactly.
TEST_F(SlotSeven, AVolumeScalesAllOfTheVoicesSound)
{
    const auto play = [this](float volume) {
        voice_mixer mixer;
        voice_playback voice;
        EXPECT_TRUE(accept_buffer(voice, looping_buffer(bytes)));
        mixer.add(voice);
        mixer.set_volume(voice, volume);
        mixer.set_started(voice, true);
        std::vector<std::int16_t> heard = render(mixer, 3000);
        mixer.set_started(voice, false);
        mixer.remove(voice);
        const auto after = render(mixer, 500);
        heard.insert(heard.end(), after.begin(), after.end());
        return heard;
    };
    const auto full = play(1.0f);
    const auto quarter = play(0.25f);
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(full[i], sample(bytes, i)) << i;
    for (std::size_t i = 0; i < full.size(); ++i)
        ASSERT_LE(std::abs(quarter[i] - full[i] / 4.0), 1.0) << i;
    EXPECT_NE(full[3000 + fade_frames / 2], 0) << "the fade-out is compared too";
}

TEST_F(SlotSeven, ALoopSeamIsCrossfadedWithoutAStepAboveTheTone)
{
    voice_mixer mixer;
    voice_playback voice;
    ASSERT_TRUE(accept_buffer(voice, looping_buffer(bytes)));
    EXPECT_EQ(voice.buffer.seam, fade_frames);
    mixer.add(voice);
    mixer.set_started(voice, true);
    render(mixer, frames - 1000);
    const auto first_seam = render(mixer, 2000);
    render(mixer, frames - 2000 - fade_frames - 1000);
    const auto second_seam = render(mixer, 2000);
    const int step = std::max(largest_step(first_seam), largest_step(second_seam));
    RecordProperty("step_at_seam", step);
    EXPECT_LE(step, steady_step + steady_step / 10);
    EXPECT_EQ(first_seam[1000], sample(bytes, fade_frames)) << "the next pass goes on after the crossfade";
    mixer.remove(voice);
}

// A tone that fits its loop exactly keeps its seam as it is.
TEST(LoopSeam, ASeamThatRunsOnSmoothlyIsLeftAsItIs)
{
    std::vector<std::int16_t> samples(44100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(16384 * std::sin(2 * 3.14159265358979 * 441 * i / 44100.0));
    const auto bytes = pcm_bytes(samples);
    voice_playback voice;
    ASSERT_TRUE(accept_buffer(voice, looping_buffer(bytes)));
    EXPECT_EQ(voice.buffer.seam, 0u);
}

// A voice started mid-sample (a Start after a Stop resumes where it
// stopped) fades in.
TEST_F(SlotSeven, AStartMidSampleFadesIn)
{
    voice_mixer mixer;
    voice_playback voice;
    ASSERT_TRUE(accept_buffer(voice, looping_buffer(bytes)));
    mixer.add(voice);
    mixer.set_started(voice, true);
    render(mixer, 10037);
    mixer.set_started(voice, false);
    render(mixer, 1000);
    mixer.set_started(voice, true);
    std::vector<std::int16_t> heard(100, 0);
    const auto resumed = render(mixer, 1000);
    EXPECT_EQ(resumed[0], 0);
    heard.insert(heard.end(), resumed.begin(), resumed.end());
    const int step = largest_step(heard);
    RecordProperty("step_at_start", step);
    EXPECT_LE(step, steady_step + steady_step / 10);
    mixer.remove(voice);
}

// The player's release: Stop, FlushSourceBuffers and DestroyVoice in a row,
// the samples freed at once (the address sanitizer would catch a read),
// while an output renders ahead and then again from a frame behind its
// head. The sound must be the one of a voice stopped at that frame and
// kept: the whole fade, rendered again in any pieces.
TEST_F(SlotSeven, AVoiceDestroyedBeforeItsStopIsPlacedFinishesItsFade)
{
    voice_mixer kept;
    voice_playback kept_voice;
    ASSERT_TRUE(accept_buffer(kept_voice, looping_buffer(bytes)));
    kept.add(kept_voice);
    kept.set_started(kept_voice, true);
    std::vector<std::int16_t> expected = render(kept, 3000);
    kept.set_started(kept_voice, false);
    const auto kept_rest = render(kept, 2000);
    expected.insert(expected.end(), kept_rest.begin(), kept_rest.end());
    kept.remove(kept_voice);

    struct quiet final : mix_change_listener {
        void mix_changed() override {}
    } listener;
    voice_mixer mixer;
    mixer.follow_changes(&listener);
    auto copy = std::make_unique<std::vector<std::uint8_t>>(bytes);
    auto voice = std::make_unique<voice_playback>();
    ASSERT_TRUE(accept_buffer(*voice, looping_buffer(*copy)));
    mixer.add(*voice);
    mixer.set_started(*voice, true);
    std::vector<std::int16_t> played(5000);
    mixer.render_again(0, std::span(played).first(0), 1);
    mixer.render(std::span(played).subspan(0, 4000), 1);
    mixer.set_started(*voice, false);
    mixer.flush(*voice);
    mixer.remove(*voice);
    voice.reset();
    copy.reset();
    ASSERT_EQ(mixer.render_again(1000, std::span(played).subspan(3000, 100), 1), 1000u);
    mixer.render(std::span(played).subspan(3100, 400), 1);
    ASSERT_EQ(mixer.render_again(300, std::span(played).subspan(3200, 100), 1), 300u);
    mixer.render(std::span(played).subspan(3300, 1700), 1);
    EXPECT_EQ(played, expected);
    EXPECT_NE(played[3000], 0);
    EXPECT_EQ(played[3000 + fade_frames], 0);
}

}  // namespace
