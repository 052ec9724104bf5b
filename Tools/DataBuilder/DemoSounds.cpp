/*
 * Synthesises a fixed set of effects and music loops, encodes them as Ogg Vorbis or 16-bit WAV,
 * and checks sound records against that set. DemoSoundList pairs each file name with a function
 * that renders and encodes the sound on demand. WriteDemoSounds runs those functions and writes
 * the results, while DemoSoundFiles takes just the names, so CheckSoundRecords can validate
 * without synthesising anything. Many generators carry state from sample to sample (noise, filter,
 * phase), so they depend on Render asking for samples in order. Seeds and stream serial numbers
 * are constants, which keeps the output repeatable.
 */
#include "DemoSounds.h"

#include "BuilderSupport.h"
#include "VorbisEncoding.h"

#include "Database/DataSheet_Sound.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <system_error>

namespace DataBuilder
{
namespace
{
constexpr std::uint32_t RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// Stores the low byte first whatever the host's byte order, as WAV fields need: 0x1234 becomes 34
// 12. Bits above the sixteenth are dropped.
void PutU16(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A small deterministic noise source (xorshift32), so a rebuild writes the same bytes.
class CNoise
{
public:
    // Xorshift can never leave a state of zero, so a zero seed is replaced by 1.
    explicit CNoise(std::uint32_t seed) : m_state(seed != 0 ? seed : 1) {}
    // -1..1
    double Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // The divisor is half of the largest 32-bit value, so 4294967295 maps to 1 and the
        // smallest state, 1, to just above -1.
        return static_cast<double>(m_state) / 2147483647.5 - 1.0;
    }

private:
    std::uint32_t m_state;
};

// One-pole low-pass whose coefficient may change per sample.
class CLowPass
{
public:
    double Step(double input, double cutoffHz)
    {
        // The share of the gap to the input that is closed in one sample. At 500 Hz it is about
        // 0.069, so fast changes are mostly lost. Filtered noise comes out much quieter, which is
        // why callers multiply the result by 2.5 or 3.
        const double a = 1.0 - std::exp(-2.0 * PI * cutoffHz / RATE);
        m_value += a * (input - m_value);
        return m_value;
    }

private:
    double m_value = 0.0;
};

using Mono = std::vector<float>;

// Calls sample exactly once per frame with i rising from 0. Callers keep phases, filters and noise
// in captured variables, so skipping, repeating or reordering calls would change the sound.
Mono Render(double seconds, const std::function<double(double t, std::size_t i)>& sample)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * RATE);
    Mono out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(sample(static_cast<double>(i) / RATE, i));
    return out;
}

// A short fade at both ends so no sound starts or stops with a click.
void FadeEnds(Mono& samples, double seconds = 0.004)
{
    // At 44100 Hz, 0.004 s is 176 samples. Capping at half the length keeps the two fades from
    // overlapping, and an empty buffer gives 0, so the loop with its division never runs.
    const std::size_t fade = std::min(samples.size() / 2, static_cast<std::size_t>(seconds * RATE));
    for (std::size_t i = 0; i < fade; ++i)
    {
        // The gain starts at 0, so the first and last samples become exactly silent.
        const float gain = static_cast<float>(i) / static_cast<float>(fade);
        samples[i] *= gain;
        samples[samples.size() - 1 - i] *= gain;
    }
}

// Sums decaying sines at multiples of base. Each partial starts at 0.6 of the one before it (1,
// 0.6, 0.36, 0.216) and fades at its own rate; a base of 820 with ratio 2.76 sounds at about 2263
// Hz.
double Partials(double t, double base, std::initializer_list<std::pair<double, double>> ratiosAndDecays)
{
    double value = 0.0;
    double weight = 1.0;
    for (const auto& [ratio, decay] : ratiosAndDecays)
    {
        value += weight * std::sin(2.0 * PI * base * ratio * t) * std::exp(-decay * t);
        weight *= 0.6;
    }
    return value;
}

// Filtered noise whose loudness and brightness peak together halfway through. With 0.35 s, 300 and
// 2600, the cutoff climbs from 300 Hz to 2600 Hz at 0.175 s and falls back.
Mono Swing(std::uint32_t seed, double seconds, double lowHz, double highHz)
{
    CNoise noise(seed);
    CLowPass filter;
    return Render(seconds, [&](double t, std::size_t) {
        const double phase = t / seconds;
        // The squared sine is zero at both ends and leaves zero gently, so the rush has no hard
        // edge.
        const double envelope = std::pow(std::sin(PI * phase), 2.0);
        const double cutoff = lowHz + (highHz - lowHz) * std::sin(PI * phase);
        return 0.9 * envelope * filter.Step(noise.Next(), cutoff) * 3.0;
    });
}

// A struck tone made of a ring and a noise click. The ratios are not whole numbers, which gives a
// clang instead of a clear note, and the higher partials die sooner.
Mono Hit(std::uint32_t seed, double seconds, double base, double clickLevel)
{
    CNoise noise(seed);
    return Render(seconds, [&](double t, std::size_t) {
        const double ring = Partials(t, base, {{1.0, 9.0}, {2.76, 14.0}, {5.40, 22.0}, {8.93, 35.0}});
        // Falls to about 2% within 0.05 s, so the click marks only the moment of impact.
        const double click = clickLevel * noise.Next() * std::exp(-80.0 * t);
        return 0.45 * ring + click;
    });
}

Mono StoneCrash()
{
    CNoise noise(0x5107E);
    CLowPass filter;
    // Start times in seconds of the separate impacts. The first counts fully and the later ones
    // half, and their tails add up: at 0.07 s the envelope is about 0.28 left from the first plus
    // 0.5 from the second.
    const double grains[] = {0.0, 0.07, 0.16, 0.22, 0.37, 0.51};
    return Render(0.9, [&](double t, std::size_t) {
        double envelope = 0.0;
        for (double start : grains)
            if (t >= start)
                envelope += std::exp(-18.0 * (t - start)) * (start == 0.0 ? 1.0 : 0.5);
        const double rumble = 0.4 * std::sin(2.0 * PI * 70.0 * t) * std::exp(-4.0 * t);
        return 0.6 * envelope * filter.Step(noise.Next(), 2500.0) * 2.5 + rumble;
    });
}

Mono FireRoar()
{
    CNoise noise(0xF12E);
    CLowPass filter;
    return Render(1.2, [&](double t, std::size_t) {
        // The ramp and the decay both equal 1 at 0.4 s, so the level does not jump. The same value
        // opens the filter from 600 to 1500 Hz, making the fire brighter as it grows.
        const double swell = t < 0.4 ? t / 0.4 : std::exp(-2.5 * (t - 0.4));
        const double flutter = 0.75 + 0.25 * std::sin(2.0 * PI * 11.0 * t);
        return 0.8 * swell * flutter * filter.Step(noise.Next(), 600.0 + 900.0 * swell) * 3.0;
    });
}

// A burst of flame: a sharp swell and a crackle that dies away.
Mono FireBlast()
{
    CNoise noise(0xB1A5);
    CLowPass filter;
    return Render(0.9, [&](double t, std::size_t) {
        const double swell = t < 0.05 ? t / 0.05 : std::exp(-4.0 * (t - 0.05));
        // Noise is spread over -1..1, so about 2% of samples pass 0.96. This takes a draw of its
        // own ahead of the filter's; swapping the two would change the rendered bytes.
        const double crackle = noise.Next() > 0.96 ? 0.6 : 0.0;
        return 0.8 * swell * (filter.Step(noise.Next(), 1400.0 * swell + 300.0) * 3.0 + crackle);
    });
}

// A shout: a vowel whose pitch leaps and falls, roughened by a little breath.
Mono WarCry()
{
    CNoise noise(0x5C2E);
    double phase = 0.0;
    const double seconds = 0.8;
    return Render(seconds, [&](double t, std::size_t) {
        const double progress = t / seconds;
        // The cap ends the leap once progress reaches 0.625. The pitch peaks near 310 Hz at 0.25
        // s, is back around 170 Hz at 0.5 s and stays there with a small wobble.
        const double leap = 140.0 * std::sin(PI * std::min(1.0, progress * 1.6));
        const double pitch = 170.0 + leap + 6.0 * std::sin(2.0 * PI * 7.0 * t);
        // With a moving pitch the phase has to be accumulated; pitch * t would shift the whole
        // past phase at every change. The harmonics below use multiples of this one phase and so
        // stay aligned.
        phase += 2.0 * PI * pitch / RATE;
        double value = 0.0;
        for (int h = 1; h <= 30; ++h)
        {
            const double f = h * pitch;
            // Two bell curves favour harmonics near 750 and 1250 Hz, which the ear takes for a
            // vowel. The 0.04 / h term keeps the others faintly present. The highest harmonic, 30
            // * 316 = 9480 Hz, stays below half the sample rate.
            const double weight = std::exp(-std::pow((f - 750.0) / 160.0, 2.0))
                + 0.7 * std::exp(-std::pow((f - 1250.0) / 240.0, 2.0)) + 0.04 / h;
            value += weight * std::sin(h * phase);
        }
        // Rises over 30 ms and falls to zero over the last 250 ms.
        const double envelope = std::min(1.0, t / 0.03) * std::min(1.0, (seconds - t) / 0.25);
        return envelope * (0.4 * value + 0.05 * noise.Next());
    });
}

// Four partials of 1320 Hz at uneven ratios, the highest near 8750 Hz; the upper ones fade first,
// leaving the low tone to ring out.
Mono FrostChime()
{
    return Render(1.0, [](double t, std::size_t) {
        return 0.5 * Partials(t, 1320.0, {{1.0, 3.0}, {2.32, 4.5}, {4.25, 6.0}, {6.63, 9.0}});
    });
}

// A sung vowel: harmonics of f0 weighted by two formants, with a slow vibrato.
Mono Chant(double f0, double formant1, double formant2, double seconds)
{
    double phase = 0.0;
    return Render(seconds, [&, f0, formant1, formant2, seconds](double t, std::size_t) {
        const double pitch = f0 * (1.0 + 0.01 * std::sin(2.0 * PI * 5.0 * t));
        phase += 2.0 * PI * pitch / RATE;
        double value = 0.0;
        for (int h = 1; h <= 24; ++h)
        {
            // Uses the steady f0 and not the wavering pitch, so the vowel's colour holds still
            // while the vibrato moves the pitch by 1% either way.
            const double f = h * f0;
            const double weight = std::exp(-std::pow((f - formant1) / 180.0, 2.0))
                + 0.6 * std::exp(-std::pow((f - formant2) / 260.0, 2.0)) + 0.05 / h;
            value += weight * std::sin(h * phase);
        }
        const double envelope = std::min(1.0, t / 0.08) * std::min(1.0, (seconds - t) / 0.2);
        return 0.3 * envelope * value;
    });
}

// Two 55 Hz thumps, the second 0.25 s after the first at 0.7 of its level. Each uses its own local
// time, so its sine, its 5 ms attack and its decay all start from its own beginning.
Mono Heartbeat()
{
    return Render(0.8, [](double t, std::size_t) {
        double value = 0.0;
        for (double start : {0.0, 0.25})
            if (t >= start)
            {
                const double local = t - start;
                value += (start == 0.0 ? 1.0 : 0.7) * std::sin(2.0 * PI * 55.0 * local) * std::exp(-18.0 * local)
                    * std::min(1.0, local / 0.005);
            }
        return 0.8 * value;
    });
}

Mono LevelUp()
{
    const double notes[] = {523.25, 659.25, 783.99, 1046.50};
    return Render(0.4, [&](double t, std::size_t) {
        // Each note lasts 0.1 s: t = 0.25 picks index 2 (783.99 Hz) with local at 0.05. The cap
        // keeps rounding near the end from reading past the fourth note.
        const int index = std::min(3, static_cast<int>(t / 0.1));
        const double local = t - index * 0.1;
        const double envelope = std::min(1.0, local / 0.005) * std::exp(-6.0 * local);
        return 0.5 * envelope * (std::sin(2.0 * PI * notes[index] * t) + 0.3 * std::sin(4.0 * PI * notes[index] * t));
    });
}

// A short dry tick for a button's push: a falling 2 kHz blip with a click of noise, 40 ms.
Mono Click()
{
    std::uint32_t seed = 0xC11Cu;
    return Render(0.04, [&](double t, std::size_t) {
        // A linear congruential step that relies on unsigned wrap-around. The low 8 bits, the
        // least random ones in such a generator, are dropped below, and the remaining 24 are
        // scaled to -1 up to just under 1.
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        const double envelope = std::exp(-120.0 * t);
        // The frequency heard is the rate of change of (2000 - 8000 t) t, which is 2000 - 16000 t:
        // it slides from 2000 Hz to 1360 Hz over the 40 ms.
        return 0.6 * envelope * (std::sin(2.0 * PI * (2000.0 - 8000.0 * t) * t) + 0.3 * noise);
    });
}

// Two dry ticks, the second lower, for the large map folding back into the minimap, 70 ms.
Mono MapClose()
{
    std::uint32_t seed = 0x3A9Cu;
    return Render(0.07, [&](double t, std::size_t) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        // Time since the second tick began, with -1 meaning that it has not started. Both ticks
        // share the noise value drawn for this sample.
        const double second = t >= 0.03 ? t - 0.03 : -1.0;
        double value = std::exp(-150.0 * t) * (std::sin(2.0 * PI * 1600.0 * t) + 0.3 * noise);
        if (second >= 0.0)
            value += 0.8 * std::exp(-150.0 * second) * (std::sin(2.0 * PI * 1100.0 * second) + 0.3 * noise);
        return 0.5 * value;
    });
}

// A soft rising chirp for the pointer entering a button, 60 ms.
Mono Hover()
{
    return Render(0.06, [&](double t, std::size_t) {
        const double envelope = std::min(1.0, t / 0.01) * std::exp(-40.0 * t);
        // The phase is (900 + 6000 t) t, so the pitch climbs at twice the written slope, from 900
        // Hz to 1620 Hz at 0.06 s.
        return 0.3 * envelope * std::sin(2.0 * PI * (900.0 + 6000.0 * t) * t);
    });
}

// A voice-like phrase: a vowel glide with a pitch contour of its own per language.
Mono Briefing(double startHz, double endHz, double formantShift)
{
    double phase = 0.0;
    const double seconds = 1.5;
    return Render(seconds, [&](double t, std::size_t) {
        const double progress = t / seconds;
        const double pitch = startHz + (endHz - startHz) * progress + 12.0 * std::sin(2.0 * PI * 2.0 * t);
        phase += 2.0 * PI * pitch / RATE;
        // The formants drift at unrelated rates so that the vowel keeps changing. With a shift of
        // 120 the first moves between 380 and 620 Hz and the second between 1260 and 1740 Hz.
        const double formant1 = 500.0 + formantShift * std::sin(2.0 * PI * 1.3 * t);
        const double formant2 = 1500.0 + 2.0 * formantShift * std::cos(2.0 * PI * 0.9 * t);
        double value = 0.0;
        for (int h = 1; h <= 30; ++h)
        {
            const double f = h * pitch;
            value += (std::exp(-std::pow((f - formant1) / 150.0, 2.0)) + 0.5 * std::exp(-std::pow((f - formant2) / 220.0, 2.0)))
                * std::sin(h * phase);
        }
        // Swings the level between 0.1 and 1 three times a second, which breaks the tone into
        // syllables.
        const double syllables = 0.55 + 0.45 * std::sin(2.0 * PI * 3.0 * t);
        const double envelope = std::min(1.0, t / 0.05) * std::min(1.0, (seconds - t) / 0.15);
        return 0.35 * envelope * syllables * value;
    });
}

// Six seconds at 120 beats a minute; every component repeats exactly within the six seconds (frequencies are
// multiples of 1/6 Hz and decays wrap around), so the loop ends where it starts.
std::vector<float> BattleLoop()
{
    constexpr double PERIOD = 6.0;
    constexpr double BEAT = 0.5;
    const double bass[] = {55.0, 55.0, 65.5, 55.0, 49.0, 49.0, 73.5, 65.5, 55.0, 55.0, 82.5, 73.5};
    const std::size_t frames = static_cast<std::size_t>(PERIOD * RATE);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        double kick = 0.0;
        double note = 0.0;
        for (int beat = 0; beat < 12; ++beat)
        {
            // Time since this beat last started, wrapped around the loop. Adding PERIOD keeps
            // fmod's argument from going negative: at t = 0.1 the beat at 5.5 s gives 0.6, so its
            // tail carries on over the loop point.
            const double local = std::fmod(t - beat * BEAT + PERIOD, PERIOD);
            // The phase is the integral of 50 + 60 exp(-30 local), so the drum's pitch drops from
            // 110 Hz to 50 Hz after each stroke.
            kick += std::sin(2.0 * PI * (50.0 * local + 60.0 * (1.0 - std::exp(-30.0 * local)) / 30.0))
                * std::exp(-9.0 * local) * std::min(1.0, local / 0.002);
            // Just one bass note sounds at a time. It fades in over 10 ms and out over 20 ms, so
            // the change of frequency between beats does not click.
            if (local < BEAT)
                note += std::sin(2.0 * PI * bass[beat] * t) * std::min(1.0, local / 0.01) * std::min(1.0, (BEAT - local) / 0.02);
        }
        // Over the six seconds the two tones complete 660 and 989 whole cycles and the slow swell
        // exactly one. A new frequency must also give a whole number, or the loop point will
        // click.
        const double drone = 0.12 * (std::sin(2.0 * PI * 110.0 * t) + std::sin(2.0 * PI * 164.833333333333333 * t))
            * (0.7 + 0.3 * std::sin(2.0 * PI * t / PERIOD));
        const double left = 0.45 * kick + 0.30 * note + drone * 1.1;
        const double right = 0.45 * kick + 0.22 * note + drone * 0.9;
        // Samples are interleaved, left then right. The kick is equal on both sides, while the
        // bass and the drone lean to the left.
        out[2 * i] = static_cast<float>(left * 0.8);
        out[2 * i + 1] = static_cast<float>(right * 0.8);
    }
    return out;
}

// The calm music out of fights: four soft chords of two seconds each, every note swelling and fading within its
// chord so that the loop joins without a seam.
std::vector<float> ExploreLoop()
{
    constexpr double CHORD = 2.0;
    const double chords[4][3] = {{220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {196.0, 246.94, 293.66},
                                 {164.81, 207.65, 246.94}};
    const std::size_t frames = static_cast<std::size_t>(4 * CHORD * RATE);
    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        const int chord = static_cast<int>(t / CHORD) % 4;
        const double local = std::fmod(t, CHORD);
        // Zero at each chord change, which lets the notes switch frequency in silence.
        const double swell = std::pow(std::sin(PI * local / CHORD), 2.0);
        double left = 0.0;
        double right = 0.0;
        for (int n = 0; n < 3; ++n)
        {
            const double f = chords[chord][n];
            const double voice = std::sin(2.0 * PI * f * t) + 0.3 * std::sin(2.0 * PI * 2.0 * f * t);
            // The top note is softer on the left and the bottom note softer on the right, which
            // spreads the chord. With the 0.16 gain the sum stays within about 0.56, well short of
            // clipping.
            left += voice * (n == 2 ? 0.7 : 1.0);
            right += voice * (n == 0 ? 0.7 : 1.0);
        }
        out[2 * i] = static_cast<float>(0.16 * swell * left);
        out[2 * i + 1] = static_cast<float>(0.16 * swell * right);
    }
    return out;
}

// A fire that keeps burning: a steady low rush with scattered crackles, even in level so that it loops.
Mono BrazierLoop()
{
    CNoise noise(0xB7A2);
    CLowPass filter;
    return Render(3.0, [&](double t, std::size_t) {
        // The slow waver has a period of 1.5 s and so completes two whole cycles in the 3 s.
        const double rush = filter.Step(noise.Next(), 500.0) * 2.5 * (0.85 + 0.15 * std::sin(2.0 * PI * t / 1.5));
        // The second draw happens only when the first passes 0.995, about one sample in 400. It
        // gives each crackle its own strength and sign.
        const double crackle = noise.Next() > 0.995 ? 0.5 * noise.Next() : 0.0;
        return 0.7 * rush + crackle;
    });
}

// A heavy gate swinging open: a creaking tone whose pitch wavers and rises, over a little scraping noise.
Mono DoorOpen()
{
    CNoise noise(0xD0E1);
    CLowPass filter;
    double phase = 0.0;
    return Render(1.1, [&](double t, std::size_t) {
        const double hz = 150.0 + 90.0 * (t / 1.1) + 25.0 * std::sin(2.0 * PI * 7.0 * t);
        // The pitch rises and wavers, so the phase is summed sample by sample. The odd multiples
        // used below give the creak its hollow, reedy tone.
        phase += 2.0 * PI * hz / RATE;
        const double envelope = std::sin(PI * t / 1.1);
        const double creak = std::sin(phase) + 0.5 * std::sin(3.0 * phase) + 0.25 * std::sin(5.0 * phase);
        return envelope * (0.3 * creak + 0.4 * filter.Step(noise.Next(), 1200.0) * 3.0);
    });
}

// Clamps before scaling, because a mix may exceed 1 and would not fit 16 bits. Scaling by 32767 on
// both sides keeps it symmetric: -1 becomes -32767, and 0.5 becomes 16384.
std::vector<std::int16_t> ToPcm16(const Mono& samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

struct DemoSound
{
    std::string name;  // under "Sounds/"
    // Renders and encodes when called, so building the list costs no synthesis. An empty result
    // means the encoding failed.
    std::function<std::vector<std::uint8_t>()> make;
};

std::vector<DemoSound> DemoSoundList()
{
    int serial = 0x56480100;  // one fixed serial number per file
    auto vorbis = [&serial](std::function<Mono()> render) {
        // Taken when the entry is created, in table order and before the sort: swing_a gets
        // 0x56480100 and swing_b the next. Inserting a Vorbis entry in the middle shifts the
        // serials, and so the bytes, of the later ones.
        const int fileSerial = serial++;
        // Captures by value because the returned function outlives both this call and the serial
        // counter.
        return [render, fileSerial]() {
            Mono samples = render();
            FadeEnds(samples);
            return EncodeVorbis(1, RATE, samples, 0.3f, fileSerial);
        };
    };
    std::vector<DemoSound> sounds = {
        {"Weapons/swing_a.ogg", vorbis([] { return Swing(0xA1, 0.35, 300.0, 2600.0); })},
        {"Weapons/swing_b.ogg", vorbis([] { return Swing(0xB2, 0.30, 400.0, 3400.0); })},
        {"Weapons/blade_hit.ogg", vorbis([] { return Hit(0xB1, 0.5, 820.0, 0.5); })},
        {"Weapons/arrow_hit.ogg", vorbis([] { return Hit(0xA7, 0.3, 190.0, 0.8); })},
        {"Weapons/stone_crash.ogg", vorbis(StoneCrash)},
        {"Magic/fire_roar.ogg", vorbis(FireRoar)},
        {"Magic/frost_chime.ogg", vorbis(FrostChime)},
        {"Magic/chant_1.ogg", vorbis([] { return Chant(110.0, 700.0, 1100.0, 1.0); })},
        {"Magic/chant_2.ogg", vorbis([] { return Chant(123.47, 450.0, 800.0, 1.0); })},
        {"Magic/chant_3.ogg", vorbis([] { return Chant(98.0, 350.0, 2200.0, 1.2); })},
        {"Ambient/heartbeat.ogg", vorbis(Heartbeat)},
        {"enBriefing01.ogg", vorbis([] { return Briefing(150.0, 110.0, 120.0); })},
        {"frBriefing01.ogg", vorbis([] { return Briefing(130.0, 175.0, 200.0); })},
        {"Magic/fire_blast.ogg", vorbis(FireBlast)},
        {"Magic/hex_burst.ogg", vorbis([] { return Hit(0x4E, 0.6, 330.0, 0.9); })},
        {"Magic/hex_whine.ogg", vorbis([] { return Swing(0x3C, 0.5, 900.0, 4200.0); })},
        {"Voices/war_cry.ogg", vorbis(WarCry)},
        {"Magic/hex_chant.ogg", vorbis([] { return Chant(82.0, 600.0, 1500.0, 1.0); })},
        {"Ambient/brazier_loop.ogg", vorbis(BrazierLoop)},
        {"Props/door_open.ogg", vorbis(DoorOpen)},
        {"Props/door_close.ogg", vorbis([] { return Hit(0xD0C1, 0.7, 95.0, 0.9); })},
        {"Props/chest_creak.ogg", vorbis([] { return Swing(0xC4E1, 1.2, 150.0, 600.0); })},
        {"Props/chest_rummage.ogg", vorbis([] { return Swing(0xC4E2, 0.8, 500.0, 2500.0); })},
        {"Props/chest_open.ogg", vorbis([] { return Hit(0xC4E3, 0.5, 140.0, 0.6); })},
        {"Props/chest_shut.ogg", vorbis([] { return Hit(0xC4E4, 0.4, 110.0, 1.0); })},
        {"GUI/level_up.wav",
            [] {
                Mono samples = LevelUp();
                FadeEnds(samples);
                return EncodeWav(1, RATE, ToPcm16(samples));
            }},
        {"GUI/click.wav",
            [] {
                Mono samples = Click();
                FadeEnds(samples);
                return EncodeWav(1, RATE, ToPcm16(samples));
            }},
        {"GUI/map_close.wav",
            [] {
                Mono samples = MapClose();
                FadeEnds(samples);
                return EncodeWav(1, RATE, ToPcm16(samples));
            }},
        {"GUI/hover.wav",
            [] {
                Mono samples = Hover();
                FadeEnds(samples);
                return EncodeWav(1, RATE, ToPcm16(samples));
            }},
        {"Music/battle_loop.ogg", [] { return EncodeVorbis(2, RATE, BattleLoop(), 0.4f, 0x56480200); }},
        {"Music/explore_loop.ogg", [] { return EncodeVorbis(2, RATE, ExploreLoop(), 0.4f, 0x56480201); }},
    };
    // Gives an order that does not depend on the table's. The comparison is by character code, so
    // "Weapons/..." comes before "enBriefing01.ogg".
    std::sort(sounds.begin(), sounds.end(), [](const DemoSound& a, const DemoSound& b) { return a.name < b.name; });
    return sounds;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}

std::array<std::uint8_t, 44> MakeWavHeader(std::uint16_t channels, std::uint32_t rate, std::uint16_t bitsPerSample,
    std::uint32_t frames)
{
    // Bytes per frame across all channels: mono 16-bit gives 2, stereo 4.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels) * bitsPerSample / 8;
    const std::uint32_t dataBytes = frames * blockAlign;
    std::array<std::uint8_t, 44> header{};
    std::copy_n("RIFF", 4, header.begin());
    // The RIFF size leaves out its own 8-byte chunk header, so it counts the other 36 header bytes
    // plus the data: 1000 mono 16-bit frames give 2036.
    PutU32(&header[4], 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    // The format chunk's body is 16 bytes long, and the 1 after it marks uncompressed PCM.
    PutU32(&header[16], 16);
    PutU16(&header[20], 1);
    PutU16(&header[22], channels);
    PutU32(&header[24], rate);
    PutU32(&header[28], rate * blockAlign);
    PutU16(&header[32], blockAlign);
    PutU16(&header[34], bitsPerSample);
    std::copy_n("data", 4, header.begin() + 36);
    PutU32(&header[40], dataBytes);
    return header;
}

std::vector<std::uint8_t> EncodeWav(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& samples)
{
    // Guards against division by zero when channels is 0; the result is then a header with no
    // data. An incomplete last frame is dropped, so 5 stereo samples write 2 frames.
    const std::uint32_t frames = static_cast<std::uint32_t>(samples.size() / std::max<std::uint16_t>(1, channels));
    const std::array<std::uint8_t, 44> header = MakeWavHeader(channels, rate, 16, frames);
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels; ++i)
    {
        // Going through unsigned keeps the bit pattern for the byte split: -2 becomes 0xFFFE and
        // is stored as FE FF.
        const auto value = static_cast<std::uint16_t>(samples[i]);
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return out;
}

// Takes interleaved samples and returns a whole Ogg stream, or an empty vector when the channel
// count or the encoder setup is rejected. WriteDemoSounds relies on that empty result to notice
// the failure.
std::vector<std::uint8_t> EncodeVorbis(int channels, long rate, const std::vector<float>& samples, float quality,
    int serial)
{
    std::vector<std::uint8_t> out;
    if (channels <= 0)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_page page;
    // Copies the page at once, because its pointers lead into the stream's own buffers, which
    // later calls reuse.
    auto append = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    ogg_packet header;
    ogg_packet commentHeader;
    ogg_packet codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Flushing forces the three header packets out now, so the audio starts on a fresh page as
    // Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);

    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    constexpr std::size_t STEP = 1024;
    for (std::size_t done = 0;; done += STEP)
    {
        // The inner min keeps the unsigned subtraction from wrapping once done passes frames. For
        // 2500 frames the counts are 1024, 1024, 452 and 0; the loop ends only after the call with
        // 0, and libvorbis takes a write of zero samples as the end of the stream.
        const std::size_t count = std::min(STEP, frames - std::min(done, frames));
        EncodeVorbisChunk(dsp, block, samples, channels, done, count, [&](ogg_packet& packet) {
            ogg_stream_packetin(&stream, &packet);
            // Yields only pages that are already full; the remainder waits for the flush after the
            // loop.
            while (ogg_stream_pageout(&stream, &page) != 0)
                append(page);
        });
        if (count == 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        append(page);
    // Released in reverse order of setup. The info goes last because the encoder state refers to
    // it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Lists the names in sorted order without calling make, so nothing is rendered.
std::vector<std::string> DemoSoundFiles()
{
    std::vector<std::string> names;
    for (const DemoSound& sound : DemoSoundList())
        names.push_back(sound.name);
    return names;
}

bool WriteDemoSounds(const std::filesystem::path& dataFolder)
{
    const std::filesystem::path folder = dataFolder / "Sounds";
    std::error_code error;
    // Clears the whole folder so that sounds dropped from the list do not linger; anything else
    // kept there goes too. A missing folder is not an error.
    std::filesystem::remove_all(folder, error);
    for (const DemoSound& sound : DemoSoundList())
    {
        const std::vector<std::uint8_t> bytes = sound.make();
        // Stops at the first failure and leaves the files written so far in place.
        if (bytes.empty())
            return Fail(sound.name, "the encoder refused the sound");
        if (!WriteBinaryFile(folder / sound.name, bytes))
            return false;
    }
    return true;
}

// Checks the sound records among those given, in order, and stops at the first problem.
bool CheckSoundRecords(const std::vector<RecordSite>& records)
{
    const std::vector<std::string> files = DemoSoundFiles();
    const std::set<std::string> written(files.begin(), files.end());
    std::map<std::string, std::string> labels;  // lower-case label -> where
    for (const auto& [record, where] : records)
    {
        // Other record classes are skipped here, which is what makes the static_cast below valid.
        if (record->GetClassId() != DataSheet_Sound::CLASS_ID)
            continue;
        const auto& sound = static_cast<const DataSheet_Sound&>(*record);
        const std::string label = sound.m_label != nullptr ? sound.m_label.get() : "";
        if (label.empty())
            return Fail(where, "a sound record needs a Label (the sound name that keys its group)");
        // emplace keeps the existing entry on a clash, so site points to the first record with
        // this label. "Hit" and "hit" clash.
        const auto [site, added] = labels.emplace(Lower(label), where);
        if (!added)
            return Fail(where, "shares its Label (compared without case) with", site->second);
        if (sound.m_maxInstances < 1)
            return Fail(where, "MaxInstances must be at least 1, not", std::to_string(sound.m_maxInstances));
        if (sound.m_volume == 0.0f)
            return Fail(where, "a Volume of 0 never plays");
        for (std::uint32_t i = 0; i < sound.m_files.Count(); ++i)
        {
            const std::string& name = sound.m_files.At(i);
            // Runs before the lookup so that a climbing path gets its own message. The empty check
            // protects name[0]; an empty name then fails the lookup below.
            if (name.find("..") != std::string::npos || (!name.empty() && (name[0] == '/' || name[0] == '\\')))
                return Fail(where, "a sound file name may not climb out of Sounds/:", name);
            // An exact match including case, unlike the label comparison above.
            if (written.count(name) == 0)
                return Fail(where, "names a sound file the builder does not write (names are read under Sounds/):",
                    name);
            // Only the first two characters of the whole name mark a language, so files in folders
            // such as "Magic/" are not tested. "enBriefing01.ogg" requires "frBriefing01.ogg", and
            // the reverse.
            const std::string prefix = name.substr(0, 2);
            if (prefix == "en" || prefix == "fr")
            {
                const std::string twin = (prefix == "en" ? "fr" : "en") + name.substr(2);
                if (written.count(twin) == 0)
                    return Fail(where, "a localized sound file has no twin in the other language:", twin);
            }
        }
    }
    return true;
}
}
