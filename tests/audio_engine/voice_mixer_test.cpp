#include "pcm_frames.h"
#include "mix/voice_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

std::vector<std::int16_t> render(voice_mixer& mixer, std::size_t frames, int channels = 1)
{
    std::vector<std::int16_t> out(frames * static_cast<std::size_t>(channels), 123);
    mixer.render(out, channels);
    return out;
}

struct started_voice {
    explicit started_voice(voice_mixer& mixer, const submitted_buffer& buffer)
    {
        EXPECT_TRUE(accept_buffer(playback, buffer));
        playback.started = true;
        mixer.add(playback);
    }
    voice_playback playback;
};

TEST(VoiceMixer, LoopsTheWholeBufferAcrossRenderChunks)
{
    const auto bytes = pcm_bytes({1, -2, 3});
    voice_mixer mixer;
    started_voice voice(mixer, looping_buffer(bytes));
    const std::int16_t loop[] = {1, -2, 3};
    const auto out = render(mixer, 1000);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], loop[i % 3]) << "frame " << i;
}

TEST(VoiceMixer, FollowsPlayAndLoopRegionsThenFallsSilent)
{
    const auto bytes = pcm_bytes({10, 20, 30, 40, 50, 60});
    submitted_buffer buffer = looping_buffer(bytes);
    buffer.play_begin = 1;
    buffer.play_length = 4;  // frames 1 to 4
    buffer.loop_begin = 2;
    buffer.loop_length = 2;  // frames 2 and 3, repeated once
    buffer.loop_count = 1;
    voice_mixer mixer;
    started_voice voice(mixer, buffer);
    EXPECT_EQ(render(mixer, 8), (std::vector<std::int16_t>{20, 30, 40, 30, 40, 50, 0, 0}));
    EXPECT_TRUE(mixer.submit(voice.playback, looping_buffer(bytes))) << "a buffer played out is let go";
    EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{10, 20}));
}

TEST(VoiceMixer, SaturatesAtFullScaleInsteadOfWrapping)
{
    const auto loud = pcm_bytes({30000, -30000, 20000});
    voice_mixer mixer;
    started_voice first(mixer, looping_buffer(loud));
    started_voice second(mixer, looping_buffer(loud));
    EXPECT_EQ(render(mixer, 3), (std::vector<std::int16_t>{32767, -32768, 32767}));
}

TEST(VoiceMixer, WritesTheMixToTheFrontPairOnly)
{
    const auto bytes = pcm_bytes({7, 8});
    voice_mixer mixer;
    started_voice voice(mixer, looping_buffer(bytes));
    EXPECT_EQ(render(mixer, 2, 4), (std::vector<std::int16_t>{7, 7, 0, 0, 8, 8, 0, 0}));
    EXPECT_EQ(render(mixer, 1, 1), (std::vector<std::int16_t>{7}));
}

// A stop fades the voice out over fade_frames, going on through its loop;
// a start from where it stopped fades it in again.
TEST(VoiceMixer, StoppedVoiceFadesOutAndResumesWhereItStoppedFadingIn)
{
    const auto bytes = pcm_bytes({1000, 2000, 3000, 4000});
    const std::int64_t loop[] = {1000, 2000, 3000, 4000};
    voice_mixer mixer;
    started_voice voice(mixer, looping_buffer(bytes));
    EXPECT_EQ(render(mixer, 2), (std::vector<std::int16_t>{1000, 2000}));
    mixer.set_started(voice.playback, false);
    const auto tail = render(mixer, fade_frames + 2);
    for (std::size_t i = 0; i < fade_frames; ++i)
        ASSERT_EQ(tail[i], loop[(i + 2) % 4] * (fade_frames - i) / fade_frames) << "frame " << i;
    EXPECT_EQ(tail[fade_frames], 0);
    EXPECT_EQ(tail[fade_frames + 1], 0);
    mixer.set_started(voice.playback, true);
    const auto resumed = render(mixer, fade_frames + 3);
    for (std::size_t i = 0; i < fade_frames; ++i)
        ASSERT_EQ(resumed[i], loop[(i + 2) % 4] * static_cast<std::int64_t>(i) / fade_frames) << "frame " << i;
    EXPECT_EQ(resumed[fade_frames], loop[(fade_frames + 2) % 4]);
    mixer.remove(voice.playback);
    const auto removed = render(mixer, fade_frames + 1);
    EXPECT_NE(removed[0], 0) << "a voice removed while it sounds fades out";
    EXPECT_EQ(removed[fade_frames], 0);
}

TEST(VoiceMixer, RefusesBuffersThatDoNotFitTheirMemory)
{
    const auto bytes = pcm_bytes({1, 2, 3, 4});
    const submitted_buffer good = looping_buffer(bytes);
    struct refused {
        const char* why;
        void (*spoil)(submitted_buffer&);
    };
    const refused cases[] = {
        {"no whole frame", [](submitted_buffer& b) { b.bytes = 1; }},
        {"no memory", [](submitted_buffer& b) { b.samples = nullptr; }},
        {"play past the end", [](submitted_buffer& b) { b.play_begin = 1, b.play_length = 4; }},
        {"play length overflows", [](submitted_buffer& b) { b.play_begin = 1, b.play_length = 0xFFFFFFFF; }},
        {"loop before play", [](submitted_buffer& b) { b.play_begin = 2, b.loop_begin = 1; }},
        {"loop past play", [](submitted_buffer& b) { b.play_length = 2, b.loop_begin = 1, b.loop_length = 2; }},
        {"loop region without loops", [](submitted_buffer& b) { b.loop_count = 0, b.loop_length = 1; }},
        {"loop count out of range", [](submitted_buffer& b) { b.loop_count = 256; }},
    };
    for (const refused& c : cases) {
        submitted_buffer spoilt = good;
        c.spoil(spoilt);
        voice_playback voice;
        EXPECT_FALSE(accept_buffer(voice, spoilt)) << c.why;
        EXPECT_FALSE(voice.holds_buffer) << c.why;
    }
    voice_playback voice;
    EXPECT_TRUE(accept_buffer(voice, good));
    EXPECT_FALSE(accept_buffer(voice, good)) << "a second buffer while one is held";
}

struct counted_changes final : mix_change_listener {
    void mix_changed() override { ++count; }
    int count = 0;
};

// An output that follows changes renders ahead, then renders again from a
// frame behind its head at each start and stop; the sound must be the one
// rendered straight through, in any pieces, with the changes at those
// frames. The voices loop for ever, loop a counted number of times and play
// out, so that each way through a buffer is picked up mid-way.
TEST(VoiceMixer, RenderingAgainFromAFrameBehindMatchesRenderingStraightThrough)
{
    const auto bytes = pcm_bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    submitted_buffer counted = looping_buffer(bytes);
    counted.play_begin = 1;
    counted.loop_begin = 3;
    counted.loop_length = 4;
    counted.loop_count = 5;
    submitted_buffer forever = looping_buffer(bytes);
    forever.play_begin = 2;
    forever.loop_begin = 5;
    struct timeline {
        explicit timeline(const submitted_buffer& held_buffer) : held(mixer, held_buffer) {}
        voice_mixer mixer;
        started_voice held;
        voice_playback counting;
        voice_playback late;
    };
    timeline straight(forever), again(forever);
    for (timeline* t : {&straight, &again}) {
        ASSERT_TRUE(t->mixer.submit(t->counting, counted));
        ASSERT_TRUE(t->mixer.submit(t->late, forever));
        t->mixer.add(t->counting);
        t->mixer.add(t->late);
    }
    // Changes at frames 30 (both started), 52 (held stops) and 95 (late
    // stops, held resumes).
    const std::size_t change_frames[] = {30, 52, 95};
    const auto change = [](timeline& t, int which) {
        if (which == 0) {
            t.mixer.set_started(t.counting, true);
            t.mixer.set_started(t.late, true);
        } else if (which == 1) {
            t.mixer.set_started(t.held.playback, false);
        } else {
            t.mixer.set_started(t.late, false);
            t.mixer.set_started(t.held.playback, true);
        }
    };
    std::vector<std::int16_t> expected;
    for (std::size_t frame = 0, next = 0; frame < 160; ++frame) {
        if (next < 3 && change_frames[next] == frame)
            change(straight, static_cast<int>(next++));
        expected.push_back(render(straight.mixer, 1)[0]);
    }

    counted_changes heard;
    again.mixer.follow_changes(&heard);
    std::vector<std::int16_t> played(160);
    const auto ahead = [&](std::size_t from, std::size_t to) {
        again.mixer.render(std::span(played).subspan(from, to - from), 1);
    };
    const auto back_to = [&](std::size_t from, std::size_t head) {
        EXPECT_EQ(again.mixer.render_again(head - from, std::span(played).subspan(from, head - from), 1), head - from);
    };
    ahead(0, 64);
    change(again, 0);
    back_to(30, 64);
    change(again, 1);
    back_to(52, 64);
    ahead(64, 128);
    change(again, 2);
    back_to(95, 128);
    ahead(128, 160);
    EXPECT_EQ(played, expected);
    EXPECT_EQ(heard.count, 5);
    EXPECT_EQ(again.mixer.render_again(1000, {}, 1), 160u - 95u) << "never from before the last frame rendered again";
}

// Voices come and go on this thread while another renders, as the engine's
// thread and the audio thread do. Each voice's samples are freed right after
// its removal: a render still reading them would be caught by the address
// sanitizer, a missing lock by the thread sanitizer.
TEST(VoiceMixer, VoicesChangeSafelyWhileAnotherThreadRenders)
{
    voice_mixer mixer;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<std::int16_t> out(256 * 2);
        while (!done.load())
            mixer.render(out, 2);
    });
    for (int round = 0; round < 2000; ++round) {
        auto bytes = std::make_unique<std::vector<std::uint8_t>>(pcm_bytes({1, 2, 3, static_cast<std::int16_t>(round)}));
        auto voice = std::make_unique<voice_playback>();
        mixer.add(*voice);
        ASSERT_TRUE(mixer.submit(*voice, looping_buffer(*bytes)));
        mixer.set_started(*voice, true);
        if (round % 3 == 0)
            mixer.set_started(*voice, false);
        mixer.remove(*voice);
        voice.reset();
        bytes.reset();
    }
    done = true;
    audio.join();
}

// The same while an output follows the changes and renders again from
// behind its head, as the PulseAudio rewriter does: each voice is stopped,
// flushed and removed in a row, its samples freed at once, so its fade
// comes from the recording the mixer took.
TEST(VoiceMixer, VoicesRemovedBeforeTheirStopIsPlacedFadeOutSafelyWhileAnotherThreadRendersAgain)
{
    voice_mixer mixer;
    counted_changes heard;
    mixer.follow_changes(&heard);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<std::int16_t> out(256 * 2);
        for (unsigned round = 0; !done.load(); ++round) {
            mixer.render(out, 2);
            if (round % 4 == 3)
                mixer.render_again(300, std::span(out).first(2 * 100), 2);
        }
    });
    std::vector<std::int16_t> tone(1000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(i * 16);
    for (int round = 0; round < 500; ++round) {
        auto bytes = std::make_unique<std::vector<std::uint8_t>>(pcm_bytes(tone));
        auto voice = std::make_unique<voice_playback>();
        mixer.add(*voice);
        ASSERT_TRUE(mixer.submit(*voice, looping_buffer(*bytes)));
        mixer.set_started(*voice, true);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        mixer.set_started(*voice, false);
        mixer.flush(*voice);
        mixer.remove(*voice);
        voice.reset();
        bytes.reset();
    }
    done = true;
    audio.join();
    mixer.follow_changes(nullptr);
}

}  // namespace
