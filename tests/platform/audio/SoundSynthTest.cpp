// The synthesised built-in sounds and WAV files.
#include "AudioTestUtil.h"

#include <algorithm>
#include <fstream>

namespace vel {
namespace {

using namespace audiotest;

// Returns the largest distance from zero, or 0 for an empty clip.
double Peak(const std::vector<float>& s) {
    double m = 0;
    for (float v : s)
        m = std::max(m, static_cast<double>(std::fabs(v)));
    return m;
}

// Measures the half-open range from "from" up to "to". The default end is cut down to the clip's
// size, and an empty or reversed range gives 0 instead of a division by zero.
double MonoRms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

// Energy of one frequency (Goertzel).
double ToneEnergy(const std::vector<float>& s, double hz, int rate) {
    // The filter resonates at hz: each step adds the sample to k times the last state minus the
    // one before it, with a the newest state and b the previous.
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double a = 0, b = 0;
    for (float x : s) {
        const double y = x + k * a - b;
        b = a;
        a = y;
    }
    // Dividing by the squared length makes clips of different lengths comparable. A steady sine of
    // amplitude 0.5 at hz gives about 0.5 * 0.5 / 4 = 0.0625.
    return (a * a + b * b - k * a * b) / (static_cast<double>(s.size()) * s.size());
}

TEST(SoundSynthTest, EveryBuiltinIsAudibleUnclippedAndRepeatable) {
    ASSERT_GE(SoundSynth::BuiltinNames().size(), 9u);
    for (const std::string& name : SoundSynth::BuiltinNames()) {
        SCOPED_TRACE(name);
        ClipSamples a, b;
        ASSERT_TRUE(SoundSynth::Render(name, 44100, a));
        ASSERT_TRUE(SoundSynth::Render(name, 44100, b));
        // The two renders must match exactly, so any noise in a sound has to start from the same
        // state each time.
        EXPECT_EQ(a.samples, b.samples);
        EXPECT_GT(a.Duration(), 0.02f);
        EXPECT_LT(a.Duration(), 10.f);
        EXPECT_LE(Peak(a.samples), 0.95);
        EXPECT_GT(Peak(a.samples), 0.3);
        EXPECT_GT(MonoRms(a.samples), 0.02);
        // Peak passes over a NaN, because std::max keeps its first argument when the comparison
        // fails, so finiteness needs a check of its own.
        EXPECT_TRUE(
            std::all_of(a.samples.begin(), a.samples.end(), [](float v) { return std::isfinite(v); }));
    }
    ClipSamples none;
    // An unknown name is reported by the return value and leaves the output empty.
    EXPECT_FALSE(SoundSynth::Render("NoSuchSound", 44100, none));
    EXPECT_TRUE(none.samples.empty());
}

TEST(SoundSynthTest, OneShotsFadeOutAndLoopsJoinUp) {
    for (const char* name :
         {"GunBurst", "MissileLaunch", "Explosion", "TypewriterKey", "UIClick", "Whoosh"}) {
        SCOPED_TRACE(name);
        ClipSamples c;
        ASSERT_TRUE(SoundSynth::Render(name, 44100, c));
        // A one-shot that began or ended far from zero would be heard to click.
        EXPECT_LT(std::fabs(c.samples.front()), 0.01f);
        EXPECT_LT(std::fabs(c.samples.back()), 0.01f);
        // The tail is the last tenth: in a clip of 44100 samples, the final 4410.
        const size_t tenth = c.samples.size() / 10;
        EXPECT_LT(MonoRms(c.samples, c.samples.size() - tenth),
                  MonoRms(c.samples, 0, c.samples.size() - tenth))
            << "the tail is quieter than the body";
    }
    // Loops need not fade to zero, but their last sample is followed by their first, so that step
    // has to pass for an ordinary one.
    for (const char* name : {"EngineHum", "MusicLoop"}) {
        SCOPED_TRACE(name);
        ClipSamples c;
        ASSERT_TRUE(SoundSynth::Render(name, 44100, c));
        // The step across the seam is no bigger than the steps inside the clip.
        float largest = 0;
        for (size_t i = 1; i < c.samples.size(); ++i)
            largest = std::max(largest, std::fabs(c.samples[i] - c.samples[i - 1]));
        EXPECT_LE(std::fabs(c.samples.front() - c.samples.back()), largest);
    }
}

// Neither 150 nor 97 Hz is a multiple of 110, so overtones of the hum do not fall on them. Twenty
// times the energy is about 4.5 times the amplitude.
TEST(SoundSynthTest, TheEngineHumCentresOnItsFundamental) {
    ClipSamples hum;
    ASSERT_TRUE(SoundSynth::Render("EngineHum", 44100, hum));
    const double fundamental = ToneEnergy(hum.samples, 110, 44100);
    EXPECT_GT(fundamental, 20 * ToneEnergy(hum.samples, 150, 44100));
    EXPECT_GT(fundamental, 20 * ToneEnergy(hum.samples, 97, 44100));
}

TEST(SoundSynthTest, TheRadarLockBeepsThenPauses) {
    ClipSamples lock;
    ASSERT_TRUE(SoundSynth::Render("RadarLock", 44100, lock));
    const size_t half = lock.samples.size() / 2;
    EXPECT_GT(MonoRms(lock.samples, 0, half), 0.1);
    // The pause is part of the clip and must be exactly zero; a single faint sample would fail
    // this.
    EXPECT_EQ(MonoRms(lock.samples, half), 0.0);
}

TEST(SoundSynthTest, WavFilesRoundTripAndBadOnesAreRefused) {
    // The process id keeps test processes running side by side out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("vel-wav-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A rate other than the 44100 used elsewhere shows that the reader takes it from the file.
    const ClipSamples sine = SoundSynth::Sine(441, 0.25f, 0.5f, 22050);
    ASSERT_TRUE(WriteWav((dir / "sine.wav").string(), sine));
    ClipSamples back;
    std::string why;
    ASSERT_TRUE(ReadWav((dir / "sine.wav").string(), back, &why)) << why;
    EXPECT_EQ(back.sampleRate, 22050);
    ASSERT_EQ(back.samples.size(), sine.samples.size());
    // The tolerance of 1/16384 is two steps of a 16-bit sample, room for rounding in both
    // directions.
    for (size_t i = 0; i < sine.samples.size(); ++i)
        ASSERT_NEAR(back.samples[i], sine.samples[i], 1.0 / 16384);

    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. It has the RIFF and WAVE marks in their places but no usable chunks after them.
    std::ofstream(dir / "junk.wav") << "RIFF....WAVEnothing useful";
    EXPECT_FALSE(ReadWav((dir / "junk.wav").string(), back, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(ReadWav((dir / "missing.wav").string(), back, &why));
    fs::remove_all(dir);
}

// Unlike the plain synth tests, this one needs an engine, a manager and the fixture's temporary
// folder.
class ClipFileTest : public AudioFixture {};

TEST_F(ClipFileTest, AGroupPlaysAWavFromTheContentFolder) {
    const fs::path content = dir / "audio";
    fs::create_directories(content);
    ASSERT_TRUE(WriteWav((content / "Bell.wav").string(), SoundSynth::Sine(441, 0.5f)));
    AudioConfig config = LoopbackConfig();
    config.contentDir = content.string();
    StartAudio(config);
    // No clip named Bell is registered; the name leads to Bell.wav in the content folder, as the
    // length of 0.5 s below confirms.
    audio->RegisterGroup("Bell", ToneGroup("Bell", false));
    SoundHandle h = AudioManager::Play2D("Bell");
    ASSERT_TRUE(h);
    EXPECT_NEAR(Info(h).length, 0.5f, 1e-4f);
    // Only 0.2 s of the 0.5 s clip are played, so the tone fills the whole capture.
    Frames(20);
    EXPECT_NEAR(Frequency(audio->TakeCapture(), 0, audio->outputRate()), 441.0, 2.0);
}

} // namespace
} // namespace vel
