/*
 * Synthesises the built-in clips as mono float samples and reads and writes WAV files. Render
 * finds a name in kBuiltins, makes a silent Canvas of that entry's length, lets the entry's
 * function fill it and moves the samples out. The functions build their sound from sines, seeded
 * noise and one-pole filters, and finish with Normalize, so the gains inside them set only the
 * balance between layers. Noise seeds are fixed, which makes a clip come out the same each time at
 * a given rate.
 */
#include "platform/audio/SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace vel {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Deterministic white noise in -1..1.
class Noise {
public:
    // The xorshift steps in Next would stay at zero for ever from a zero state, so a zero seed
    // becomes 1.
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1u) {}
    float Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.f - 1.f;
    }

private:
    uint32_t state_;
};

// One-pole low-pass filter. Each output moves the fraction a_ of the way from the last output to
// the input; subtracting the output from the input leaves the high part, which several sounds use
// as hiss.
class OnePole {
public:
    // At 500 Hz and a rate of 44100, a_ is about 0.069. The filter's memory y_ is left alone, so
    // the cutoff can be swept sample by sample without a jump.
    void SetCutoff(float hz, int rate) { a_ = 1.f - std::exp(static_cast<float>(-kTwoPi) * hz / rate); }
    float Process(float x) { return y_ += a_ * (x - y_); }

private:
    float a_ = 1.f;
    float y_ = 0.f;
};

struct Canvas {
    int rate;
    std::vector<float> s;
    // The length is rounded to whole samples: 0.55 s at 44100 gives 24255, all starting at zero.
    Canvas(int r, float seconds) : rate(r), s(static_cast<size_t>(std::lround(seconds * r)), 0.f) {}
    size_t size() const { return s.size(); }
    float T(size_t i) const { return static_cast<float>(i) / rate; }
    // Adds into the canvas, wrapping around its end so loops carry their tails into the start.
    void AddWrapped(size_t i, float v) { s[i % s.size()] += v; }
};

// Scales the clip so that its largest absolute sample equals peak: a clip reaching 2.8 with a peak
// of 0.7 is multiplied by 0.25.
void Normalize(std::vector<float>& s, float peak) {
    float m = 0.f;
    for (float v : s)
        m = std::max(m, std::fabs(v));
    // A silent or empty clip is left as it is, which avoids dividing by zero.
    if (m <= 0.f) return;
    const float k = peak / m;
    for (float& v : s)
        v *= k;
}

// Short linear ramps at both ends, so one-shots start and stop without a click.
void EdgeRamps(std::vector<float>& s, int rate, float seconds = 0.003f) {
    // Half the length is the limit, so the two ramps never overlap in a very short clip. At 44100
    // the default 3 ms gives 132 samples, and the first and last sample become exactly zero.
    // Callers run this before Normalize, so a peak cut down by a ramp does not leave the clip too
    // quiet.
    const size_t n = std::min(s.size() / 2, static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(i) / n;
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
}

// Linear rise over attack times an exponential fall that also starts at zero. With an attack of
// 0.002 and a decay of 0.09 the level is about 0.98 at 2 ms and 0.37 at 90 ms. Times before the
// start give silence.
float Env(float t, float attack, float decay) {
    if (t < 0.f) return 0.f;
    const float a = attack > 0.f ? std::min(1.f, t / attack) : 1.f;
    return a * std::exp(-t / decay);
}

// A looped jet-engine hum: integer-hertz partials repeat every second, and the
// rumble noise is filtered around the loop, so the clip loops seamlessly.
void EngineHum(Canvas& c) {
    const size_t n = c.size();
    const float partials[][2] = {{55, 0.30f}, {110, 1.f},  {220, 0.55f},  {330, 0.32f},
                                 {440, 0.2f}, {660, 0.1f}, {1760, 0.05f}, {2640, 0.025f}};
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / c.rate;
        float v = 0.f;
        for (auto& p : partials)
            v += p[1] * static_cast<float>(std::sin(kTwoPi * p[0] * t));
        // The 8 Hz tremolo swings the partials between 0.88 and 1.12. It is a whole number of
        // hertz as well, or the loop would jump at its seam.
        v *= 1.f + 0.12f * static_cast<float>(std::sin(kTwoPi * 8.0 * t));
        c.s[i] = v;
    }
    Noise noise(0xE61u);
    std::vector<float> white(n);
    for (auto& w : white)
        w = noise.Next();
    OnePole lp1, lp2;
    lp1.SetCutoff(500.f, c.rate);
    lp2.SetCutoff(500.f, c.rate);
    // The first pass only fills the filters' memory with the end of the noise. The second then
    // starts as if the clip had just finished, so its first sample follows on from its last.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            const float r = lp2.Process(lp1.Process(white[i]));
            if (pass == 1) c.s[i] += 2.2f * r;
        }
    Normalize(c.s, 0.7f);
}

// Noise low-passed around a loop: the filter runs over the clip twice and keeps the second
// pass, so the end flows into the start without a step.
std::vector<float> LoopedNoise(size_t n, uint32_t seed, float cutoff, int rate, int poles = 2) {
    // The result has n samples. More poles cut the highs more steeply and leave a quieter signal,
    // which callers make up for with larger gains.
    Noise noise(seed);
    std::vector<float> white(n), out(n);
    for (auto& w : white)
        w = noise.Next();
    std::vector<OnePole> stages(static_cast<size_t>(poles));
    for (auto& p : stages)
        p.SetCutoff(cutoff, rate);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < n; ++i) {
            float v = white[i];
            for (auto& p : stages)
                v = p.Process(v);
            if (pass == 1) out[i] = v;
        }
    return out;
}

// The Hawk's piston engine and propeller: a buzzy 40 Hz firing note rich in harmonics, a
// 20 Hz throb where the blades pass, and a breath of noise. Whole hertz throughout, so it loops.
void PropellerHum(Canvas& c) {
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / c.rate;
        float v = 0.f;
        // Harmonic k has strength 1/k when odd and 1/(1.6k) when even, so the second is 0.31 and
        // the third 0.33. The highest, the 14th, lies at 560 Hz.
        for (int k = 1; k <= 14; ++k)
            v += static_cast<float>(std::sin(kTwoPi * 40.0 * k * t)) / (k * (k % 2 ? 1.f : 1.6f));
        // Swings between 0.5 and 1, twenty times a second.
        const float throb = 0.75f + 0.25f * static_cast<float>(std::sin(kTwoPi * 20.0 * t));
        c.s[i] = v * throb;
    }
    std::vector<float> breath = LoopedNoise(n, 0x9A0Bu, 900.f, c.rate);
    for (size_t i = 0; i < n; ++i)
        c.s[i] += 1.5f * breath[i];
    Normalize(c.s, 0.7f);
}

// A fighter's turbine: the whine of the compressor over a broad roar, with a low rumble.
void JetWhine(Canvas& c) {
    const size_t n = c.size();
    std::vector<float> roar = LoopedNoise(n, 0x1E7u, 2200.f, c.rate);
    // Three poles at 160 Hz leave little of the white noise, hence the gain of 9 below against 2.4
    // for the roar.
    std::vector<float> rumble = LoopedNoise(n, 0x2B9u, 160.f, c.rate, 3);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / c.rate;
        const float whine = static_cast<float>(0.35 * std::sin(kTwoPi * 1320.0 * t) +
                                               0.12 * std::sin(kTwoPi * 2640.0 * t) +
                                               0.08 * std::sin(kTwoPi * 1980.0 * t));
        const float hum = static_cast<float>(0.3 * std::sin(kTwoPi * 90.0 * t) + 0.2 * std::sin(kTwoPi * 180.0 * t));
        c.s[i] = whine + hum + 2.4f * roar[i] + 9.f * rumble[i];
    }
    Normalize(c.s, 0.7f);
}

// A heavy attacker's twin turbofans: a deep roar and a soft fan note.
void JetRumble(Canvas& c) {
    const size_t n = c.size();
    std::vector<float> roar = LoopedNoise(n, 0x51Du, 700.f, c.rate);
    std::vector<float> rumble = LoopedNoise(n, 0x6C3u, 110.f, c.rate, 3);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / c.rate;
        const float fan = static_cast<float>(0.16 * std::sin(kTwoPi * 880.0 * t) + 0.05 * std::sin(kTwoPi * 1760.0 * t));
        const float hum = static_cast<float>(0.35 * std::sin(kTwoPi * 62.0 * t) + 0.25 * std::sin(kTwoPi * 124.0 * t));
        // The fan note wavers by a tenth three times a second. This rate and the sine frequencies
        // are whole hertz, so they all close their cycles in the two-second clip.
        c.s[i] = fan * (1.f + 0.1f * static_cast<float>(std::sin(kTwoPi * 3.0 * t))) + hum + 3.f * roar[i] +
                 12.f * rumble[i];
    }
    Normalize(c.s, 0.7f);
}

// Metal meeting something hard: a thud, a scrape of noise and the ring of a bent panel.
void Crunch(Canvas& c) {
    Noise noise(0xC4u);
    OnePole body1, body2;
    body1.SetCutoff(1200.f, c.rate);
    body2.SetCutoff(1200.f, c.rate);
    // The frequencies are not multiples of one another, which makes the ring sound like metal and
    // not like a note.
    const float rings[][2] = {{311.f, 0.5f}, {743.f, 0.35f}, {1291.f, 0.25f}, {2117.f, 0.15f}};
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float w = noise.Next();
        // The phase is 70t - 40t², so the pitch heard is its slope, 70 - 80t: 70 Hz at the start
        // and 62 Hz after 0.1 s.
        const float thud = std::sin(static_cast<float>(kTwoPi) * (70.f - 40.f * t) * t) * Env(t, 0.002f, 0.09f);
        const float scrape = body2.Process(body1.Process(w)) * Env(t, 0.001f, 0.12f) * 4.f;
        const float crack = w * Env(t, 0.0003f, 0.01f) * 0.6f;
        float ring = 0.f;
        for (auto& r : rings)
            ring += r[1] * std::sin(static_cast<float>(kTwoPi) * r[0] * t);
        c.s[i] = thud + scrape + crack + ring * Env(t, 0.002f, 0.18f);
    }
    EdgeRamps(c.s, c.rate, 0.01f);
    Normalize(c.s, 0.85f);
}

// Five shots 75 ms apart over one shared stream of noise, followed by a rumbling tail.
void GunBurst(Canvas& c) {
    Noise noise(0x6B5u);
    OnePole lowBody, lowTail, lowTail2;
    lowBody.SetCutoff(2500.f, c.rate);
    lowTail.SetCutoff(700.f, c.rate);
    lowTail2.SetCutoff(700.f, c.rate);
    const int rounds = 5;
    const float spacing = 0.075f;
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float w = noise.Next();
        // The filters keep state, so they run once per sample out here; inside the loop over
        // rounds they would advance several times per sample.
        const float lowW = lowBody.Process(w);
        const float tailW = lowTail2.Process(lowTail.Process(w)) * 2.f;
        float v = 0.f;
        for (int r = 0; r < rounds; ++r) {
            const float tr = t - r * spacing;
            // Rounds start in order, so the first one still to come ends the loop. At t = 0.1,
            // rounds 0 and 1 sound, the latter 0.025 s old.
            if (tr < 0.f) break;
            const float crack = w * Env(tr, 0.0005f, 0.004f);
            const float body = lowW * Env(tr, 0.001f, 0.02f) * 2.5f;
            const float thump =
                std::sin(static_cast<float>(kTwoPi) * (95.f - 300.f * tr) * tr) * Env(tr, 0.001f, 0.03f);
            v += crack * 0.6f + body + thump * 0.8f;
        }
        const float lastEnd = t - (rounds - 1) * spacing;
        // The tail holds its level until the last round starts at 0.3 s, then falls to 0.37 of it
        // by 0.38 s.
        v += tailW * (t < (rounds - 1) * spacing ? 1.f : std::exp(-lastEnd / 0.08f)) * 1.2f;
        c.s[i] = v;
    }
    EdgeRamps(c.s, c.rate);
    Normalize(c.s, 0.85f);
}

// A pop at ignition, then a roar that opens up, holds and fades away.
void MissileLaunch(Canvas& c) {
    Noise noise(0x3151u);
    OnePole roar1, roar2, hiss;
    hiss.SetCutoff(6000.f, c.rate);
    const float length = c.T(c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float w = noise.Next();
        // The roar brightens from 300 Hz to 2500 Hz over the first 0.45 s.
        const float cutoff = 300.f + 2200.f * std::min(1.f, t / 0.45f);
        roar1.SetCutoff(cutoff, c.rate);
        roar2.SetCutoff(cutoff, c.rate);
        float env = std::min(1.f, t / 0.08f);
        // Fades over the last 0.7 s, from 1.1 s on in the 1.8 s clip. A clip shorter than 0.7 s
        // would be fading from its start.
        if (t > length - 0.7f) env *= std::max(0.f, (length - t) / 0.7f);
        const float roar = roar2.Process(roar1.Process(w)) * 3.f;
        const float sizzle = (w - hiss.Process(w)) * 0.25f;
        const float pop = w * Env(t, 0.0005f, 0.02f) * 0.9f +
                          std::sin(static_cast<float>(kTwoPi) * 70.f * t) * Env(t, 0.002f, 0.06f);
        // The pop stays outside env, which is still rising from zero when the pop is at its
        // loudest.
        c.s[i] = (roar + sizzle) * env + pop;
    }
    EdgeRamps(c.s, c.rate);
    Normalize(c.s, 0.85f);
}

// A falling boom under a darkening rumble, with a short blast and crack at the front.
void Explosion(Canvas& c) {
    Noise noise(0xB0Au);
    OnePole rumble1, rumble2, mid;
    mid.SetCutoff(1800.f, c.rate);
    double phase = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float w = noise.Next();
        const float cutoff = 80.f + 320.f * std::exp(-t / 0.35f);
        rumble1.SetCutoff(cutoff, c.rate);
        rumble2.SetCutoff(cutoff, c.rate);
        const float freq = 30.f + 35.f * std::exp(-t / 0.25f);
        // The phase is summed step by step because the frequency changes: it falls from 65 Hz
        // towards 30, passing about 43 at 0.25 s. Using sin(2π · freq · t) instead would bend the
        // pitch further, since the change in freq would be multiplied by t.
        phase += kTwoPi * freq / c.rate;
        const float boom = static_cast<float>(std::sin(phase)) * Env(t, 0.004f, 0.45f);
        const float rumble = rumble2.Process(rumble1.Process(w)) * Env(t, 0.01f, 0.7f) * 9.f;
        const float blast = mid.Process(w) * Env(t, 0.001f, 0.08f) * 2.f;
        const float crack = w * Env(t, 0.0003f, 0.008f) * 0.7f;
        c.s[i] = boom + rumble + blast + crack;
    }
    EdgeRamps(c.s, c.rate, 0.02f);
    Normalize(c.s, 0.9f);
}

// One beep and an equal pause: played again whenever the last one ends, it beeps steadily.
void RadarLock(Canvas& c) {
    const float on = 0.12f, ramp = 0.004f;
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        // The canvas starts silent, so stopping here leaves the pause of 0.12 s in the 0.24 s
        // clip.
        if (t >= on) break;
        // Rises and falls over 4 ms inside the beep itself, so no EdgeRamps call is needed.
        const float g = std::min({1.f, t / ramp, (on - t) / ramp});
        const float x = static_cast<float>(kTwoPi) * 1200.f * t;
        c.s[i] = g * (std::sin(x) + 0.25f * std::sin(3.f * x));
    }
    Normalize(c.s, 0.6f);
}

// Alternates between 880 and 660 Hz every 0.2 s; the 0.8 s clip holds two full rounds, so it can
// repeat without breaking the pattern.
void WarningTone(Canvas& c) {
    const float step = 0.2f, ramp = 0.005f;
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        // At t = 0.5, k is 2 and local is 0.1: the middle of the third step, at 880 Hz.
        const int k = static_cast<int>(t / step);
        const float local = t - k * step;
        const float f = (k % 2 == 0) ? 880.f : 660.f;
        // The level reaches zero at each step's edges, which hides the jump in phase when f
        // changes.
        const float g = std::min({1.f, local / ramp, (step - local) / ramp});
        const float x = static_cast<float>(kTwoPi) * f * t;
        // Odd harmonics at 1/3 and 1/5 strength are the start of a square wave, giving the tone
        // its hard edge.
        c.s[i] = g * (std::sin(x) + std::sin(3.f * x) / 3.f + std::sin(5.f * x) / 5.f);
    }
    Normalize(c.s, 0.6f);
}

// A decoy leaving its tube: a short thump and a puff of hiss.
void FlarePop(Canvas& c) {
    Noise noise(0xF1Au);
    OnePole hiss;
    hiss.SetCutoff(3000.f, c.rate);
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float thump = std::sin(static_cast<float>(kTwoPi) * (140.f - 80.f * t) * t) * Env(t, 0.001f, 0.05f);
        c.s[i] = thump + hiss.Process(noise.Next()) * Env(t, 0.002f, 0.12f) * 1.5f;
    }
    EdgeRamps(c.s, c.rate);
    Normalize(c.s, 0.7f);
}

// A tiny mechanical tick: filtered noise for the strike, a low knock and a high ping, gone within
// hundredths of a second.
void TypewriterKey(Canvas& c) {
    Noise noise(0x7E9u);
    OnePole lo, hi;
    lo.SetCutoff(5000.f, c.rate);
    hi.SetCutoff(900.f, c.rate);
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float w = noise.Next();
        // The difference of two low-passes keeps roughly the band between 900 and 5000 Hz. Both
        // must see the same w.
        const float band = lo.Process(w) - hi.Process(w);
        const float strike = band * Env(t, 0.0003f, 0.006f) * 2.f;
        const float body = std::sin(static_cast<float>(kTwoPi) * 190.f * t) * Env(t, 0.001f, 0.012f) * 0.5f;
        const float ping = std::sin(static_cast<float>(kTwoPi) * 3150.f * t) * Env(t, 0.0005f, 0.01f) * 0.25f;
        c.s[i] = strike + body + ping;
    }
    EdgeRamps(c.s, c.rate, 0.002f);
    Normalize(c.s, 0.7f);
}

// An 1800 Hz blip with a much shorter tick of noise at its front.
void UIClick(Canvas& c) {
    Noise noise(0xC11u);
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float tone = std::sin(static_cast<float>(kTwoPi) * 1800.f * t) * Env(t, 0.0005f, 0.008f);
        c.s[i] = tone + noise.Next() * Env(t, 0.0002f, 0.0015f) * 0.3f;
    }
    EdgeRamps(c.s, c.rate, 0.002f);
    Normalize(c.s, 0.6f);
}

// Noise whose brightness and loudness rise to the middle of the clip and fall again.
void Whoosh(Canvas& c) {
    Noise noise(0x4005u);
    OnePole a, b;
    const float length = c.T(c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        const float t = c.T(i);
        const float x = t / length;
        // Half a sine wave: 0 at the start, 1 halfway, back to almost 0 at the end. Squared, it
        // sweeps the cutoff from 200 to 3000 Hz and back, and as the level it leaves the ends
        // silent without EdgeRamps.
        const float bell = std::sin(static_cast<float>(kTwoPi) * 0.5f * x);
        const float cutoff = 200.f + 2800.f * bell * bell;
        a.SetCutoff(cutoff, c.rate);
        b.SetCutoff(cutoff, c.rate);
        c.s[i] = b.Process(a.Process(noise.Next())) * bell * bell;
    }
    Normalize(c.s, 0.7f);
}

// Equal temperament with note 69 at 440 Hz: twelve steps are an octave, so 57 gives 220 Hz.
float NoteHz(int midi) {
    return 440.f * std::pow(2.f, (midi - 69) / 12.f);
}

// Four bars at 120 beats a minute over A minor, F, C and G: bass, pad, arpeggio and drums.
// Notes are mixed around the loop, so their tails run on into its start.
void MusicLoop(Canvas& c) {
    // A bar lasts 2 s, so four make the 8 s given for MusicLoop in kBuiltins. Change the tempo or
    // the number of bars and that length has to follow, or AddWrapped would lay the surplus over
    // the start.
    const float beat = 0.5f;
    const float bar = 4 * beat;
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    const int roots[4] = {45, 41, 48, 43};
    // Mixes one note in, with start and length in seconds. The voice is called once per sample, in
    // order, with the time since the note began; the drum voices depend on that because their
    // noise and filter advance on each call.
    auto note = [&](float start, float length, std::function<float(float)> voice) {
        const size_t first = static_cast<size_t>(start * c.rate);
        const size_t count = static_cast<size_t>(length * c.rate);
        for (size_t k = 0; k < count; ++k)
            c.AddWrapped(first + k, voice(static_cast<float>(k) / c.rate));
    };
    for (int b = 0; b < 4; ++b) {
        const float t0 = b * bar;
        // Pad: the triad, slow swell and fade within the bar.
        for (int tone : chords[b]) {
            const float f = NoteHz(tone);
            note(t0, bar, [=](float t) {
                // Rises over 0.4 s and reaches zero exactly at the bar's end, where the next triad
                // begins.
                const float g = std::min({1.f, t / 0.4f, (bar - t) / 0.5f});
                return 0.07f * g *
                       (std::sin(static_cast<float>(kTwoPi) * f * t) +
                        0.3f * std::sin(static_cast<float>(kTwoPi) * 2.f * f * t));
            });
        }
        // Bass: eighth notes on the root, octave jump on the off-beats.
        for (int e = 0; e < 8; ++e) {
            // For e = 3 in the first bar the note is 45 + 12 = 57, or 220 Hz, starting at 0.75 s.
            const float f = NoteHz(roots[b] + (e % 2 ? 12 : 0));
            note(t0 + e * beat / 2, beat / 2, [=](float t) {
                const float x = static_cast<float>(kTwoPi) * f * t;
                return 0.32f * Env(t, 0.003f, 0.12f) * (std::sin(x) + 0.25f * std::sin(3.f * x));
            });
        }
        // Arpeggio: sixteenth notes up and down the chord, an octave above.
        const int order[4] = {0, 1, 2, 1};
        for (int s = 0; s < 16; ++s) {
            // Step 5 of the first bar takes order[1], the middle tone 60, and raises it to 72,
            // about 523 Hz.
            const float f = NoteHz(chords[b][order[s % 4]] + 12);
            note(t0 + s * beat / 4, beat / 4, [=](float t) {
                const float x = static_cast<float>(kTwoPi) * f * t;
                return 0.09f * Env(t, 0.002f, 0.05f) *
                       (std::sin(x) + std::sin(3.f * x) / 3.f + std::sin(5.f * x) / 5.f);
            });
        }
        // Drums: kick on one and three, snare on two and four, hats on every eighth.
        for (int q = 0; q < 4; ++q) {
            const float tq = t0 + q * beat;
            if (q % 2 == 0) {
                note(tq, 0.3f, [](float t) {
                    // The fast drop from 135 Hz towards 45 Hz gives the kick its punch.
                    const float f = 45.f + 90.f * std::exp(-t / 0.03f);
                    return 0.55f * Env(t, 0.001f, 0.12f) * std::sin(static_cast<float>(kTwoPi) * f * t);
                });
            } else {
                // The generator is held by pointer because std::function needs a copyable voice,
                // and a plain lambda could not change a Noise captured by value. The seed differs
                // for each bar and beat, so no two snares share the same noise.
                auto n = std::make_shared<Noise>(0x5A4Eu + b * 4 + q);
                note(tq, 0.25f, [n](float t) {
                    return 0.22f * Env(t, 0.001f, 0.05f) * n->Next() +
                           0.12f * Env(t, 0.001f, 0.04f) * std::sin(static_cast<float>(kTwoPi) * 200.f * t);
                });
            }
        }
        for (int e = 0; e < 8; ++e) {
            auto n = std::make_shared<Noise>(0x4A7u + b * 8 + e);
            auto hp = std::make_shared<OnePole>();
            // Subtracting this low-pass from the noise below leaves the part above about 6000 Hz.
            hp->SetCutoff(6000.f, c.rate);
            note(t0 + e * beat / 2, 0.06f, [n, hp](float t) {
                const float w = n->Next();
                return 0.1f * Env(t, 0.0005f, 0.012f) * (w - hp->Process(w));
            });
        }
    }
    Normalize(c.s, 0.6f);
}

// One entry of the table: its public name, its length and the function that fills the canvas.
struct Builtin {
    const char* name;
    float seconds;
    void (*render)(Canvas&);
};

// The lengths belong to the sounds: the hums and jets loop cleanly because their whole-hertz
// partials fit a whole number of seconds. Other one-shots can be lengthened more freely.
const Builtin kBuiltins[] = {
    {"EngineHum", 2.f, EngineHum},
    {"GunBurst", 0.55f, GunBurst},
    {"MissileLaunch", 1.8f, MissileLaunch},
    {"Explosion", 2.4f, Explosion},
    {"RadarLock", 0.24f, RadarLock},
    {"WarningTone", 0.8f, WarningTone},
    {"FlarePop", 0.3f, FlarePop},
    {"TypewriterKey", 0.06f, TypewriterKey},
    {"UIClick", 0.05f, UIClick},
    {"Whoosh", 0.9f, Whoosh},
    {"MusicLoop", 8.f, MusicLoop},
    {"PropellerHum", 2.f, PropellerHum},
    {"JetWhine", 2.f, JetWhine},
    {"JetRumble", 2.f, JetRumble},
    {"Crunch", 0.7f, Crunch},
};

// Exact, case-sensitive match. The pointer refers to the static table, so it stays valid; an
// unknown name gives null.
const Builtin* FindBuiltin(std::string_view name) {
    for (auto& b : kBuiltins)
        if (name == b.name) return &b;
    return nullptr;
}

// Appends the value's bytes in the machine's own order, which on little-endian hosts is the order
// WAV fields use.
template <class T> void Put(std::string& out, T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.append(bytes, sizeof(T));
}
// Does not check bounds, so the caller makes sure that at + sizeof(T) lies within the data.
// Copying the bytes also allows for values at unaligned offsets.
template <class T> T Get(const std::string& in, size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return v;
}

} // namespace

namespace SoundSynth {

// Built on the first call and kept, in table order, so the reference stays valid for callers.
const std::vector<std::string>& BuiltinNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& b : kBuiltins)
            n.emplace_back(b.name);
        return n;
    }();
    return names;
}

bool IsBuiltin(std::string_view name) {
    return FindBuiltin(name) != nullptr;
}

bool Render(std::string_view name, int sampleRate, ClipSamples& out) {
    // Cleared before the lookup, so a failed call leaves an empty clip and not the previous one.
    out = {};
    const Builtin* b = FindBuiltin(name);
    if (!b || sampleRate <= 0) return false;
    Canvas c(sampleRate, b->seconds);
    b->render(c);
    out.sampleRate = sampleRate;
    out.samples = std::move(c.s);
    return true;
}

// A plain tone without ramps or normalising: it peaks at amplitude and may end in mid-cycle. The
// sample rate has to be positive.
ClipSamples Sine(float frequency, float seconds, float amplitude, int sampleRate) {
    ClipSamples clip;
    clip.sampleRate = sampleRate;
    clip.samples.resize(static_cast<size_t>(std::lround(seconds * sampleRate)));
    for (size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = amplitude * static_cast<float>(std::sin(kTwoPi * frequency * i / sampleRate));
    return clip;
}

} // namespace SoundSynth

// Loads 8-bit or 16-bit PCM or 32-bit float and mixes all channels down to one. On failure it
// returns false with an empty clip, and gives the reason if error is not null.
bool ReadWav(const std::string& path, ClipSamples& out, std::string* error) {
    out = {};
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open the file");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
        return fail("not a RIFF WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    // Walks the chunks, each an id, a size and a body. Unknown ones are skipped, and the first
    // "data" chunk ends the walk.
    for (size_t at = 12; at + 8 <= data.size();) {
        const std::string id = data.substr(at, 4);
        const uint32_t size = Get<uint32_t>(data, at + 4);
        const size_t body = at + 8;
        if (body + size > data.size()) return fail("chunk '" + id + "' runs past the end");
        if (id == "fmt ") {
            if (size < 16) return fail("short format chunk");
            format = Get<uint16_t>(data, body);
            channels = Get<uint16_t>(data, body + 2);
            rate = Get<uint32_t>(data, body + 4);
            bits = Get<uint16_t>(data, body + 14);
            // The extensible form keeps the real format code in the first two bytes of its
            // subformat field, at offset 24, so the chunk must have at least 26 bytes.
            if (format == 0xFFFE && size >= 26) format = Get<uint16_t>(data, body + 24); // extensible
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) return fail("data before the format chunk");
            if (channels == 0 || rate == 0) return fail("no channels or no sample rate");
            const bool pcm8 = format == 1 && bits == 8, pcm16 = format == 1 && bits == 16;
            const bool f32 = format == 3 && bits == 32;
            if (!pcm8 && !pcm16 && !f32)
                return fail("unsupported sample format " + std::to_string(format) + "/" +
                            std::to_string(bits));
            const size_t bytesPer = bits / 8;
            // Leftover bytes are dropped: 10 bytes of 16-bit stereo make 2 frames. An empty chunk
            // loads as a clip without samples.
            const size_t frames = size / (bytesPer * channels);
            out.sampleRate = static_cast<int>(rate);
            out.samples.resize(frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0.f;
                for (size_t ch = 0; ch < channels; ++ch) {
                    const size_t p = body + (f * channels + ch) * bytesPer;
                    // 8-bit samples are unsigned with silence at 128, so 0 becomes -1 and 255
                    // about 0.99. The cast matters because char may be signed.
                    if (pcm8)
                        sum += (static_cast<uint8_t>(data[p]) - 128) / 128.f;
                    else if (pcm16)
                        sum += Get<int16_t>(data, p) / 32768.f;
                    else
                        sum += Get<float>(data, p);
                }
                // The average keeps the mix within the range of its channels: 0.5 and -0.1 give
                // 0.2.
                out.samples[f] = sum / channels;
            }
            return true;
        }
        // Chunks are padded to an even length, so a size of 5 moves on by 6 bytes after the
        // header.
        at = body + size + (size & 1);
    }
    return fail("no data chunk");
}

// Writes the clip as 16-bit mono PCM, replacing an existing file; false means that opening or
// writing failed.
bool WriteWav(const std::string& path, const ClipSamples& clip) {
    std::string out;
    const uint32_t dataBytes = static_cast<uint32_t>(clip.samples.size() * 2);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    Put<uint32_t>(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put<uint32_t>(out, 16);
    Put<uint16_t>(out, 1);
    Put<uint16_t>(out, 1);
    Put<uint32_t>(out, static_cast<uint32_t>(clip.sampleRate));
    // Bytes per second: 88200 at a rate of 44100, with two bytes to a mono frame.
    Put<uint32_t>(out, static_cast<uint32_t>(clip.sampleRate * 2));
    Put<uint16_t>(out, 2);
    Put<uint16_t>(out, 16);
    out += "data";
    Put<uint32_t>(out, dataBytes);
    // Clamping comes before scaling, so 1.5 is stored as 32767 and cannot wrap round to a negative
    // value; 0.5 is stored as 16384.
    for (float v : clip.samples)
        Put<int16_t>(out, static_cast<int16_t>(std::lround(std::clamp(v, -1.f, 1.f) * 32767.f)));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

} // namespace vel
