/*
 * Makes the intro clips from formulas alone, with no source artwork or sound. WriteDemoVideos
 * computes the chord once, then for each language hands EncodeVideo a draw callback and the
 * samples, and writes the returned bytes as one file. DrawIntro works out a whole picture from the
 * frame index it is given, so no state passes from one frame to the next. The languages differ in
 * just the file name and the banner's two chroma values.
 */
#include "DemoVideos.h"

#include "VideoWriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace DataBuilder
{
namespace
{
constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 240;
constexpr int FPS = 25;
constexpr std::uint32_t FRAMES = 4 * FPS;
constexpr long RATE = 44100;

// The splash's shield: flat top, straight sides, pointed bottom, centred, size in 0..1 of the picture height.
bool InShield(double x, double y, double size)
{
    // Down to the shoulder the shield keeps its full width, then it narrows in a straight line to
    // a point. With size 1 at y = 0.275 the half width is 0.36 x 0.225 / 0.45 = 0.18.
    const double halfWidth = 0.36 * size;
    const double top = -0.45 * size;
    const double shoulder = 0.05 * size;
    const double bottom = 0.5 * size;
    if (y < top || y > bottom)
        return false;
    if (y <= shoulder)
        return std::abs(x) <= halfWidth;
    return std::abs(x) <= halfWidth * (bottom - y) / (bottom - shoulder);
}

void DrawIntro(std::uint32_t index, VideoFrame& frame, std::uint8_t bannerCb, std::uint8_t bannerCr)
{
    const double t = static_cast<double>(index) / FPS;
    // The shield grows from 0.2 to 0.8 of the picture height over the first 3 s, so it stands
    // still from frame 75 on.
    const double size = 0.2 + 0.6 * std::min(t / 3.0, 1.0);
    for (std::uint32_t r = 0; r < HEIGHT; ++r)
        for (std::uint32_t c = 0; c < WIDTH; ++c)
        {
            const double x = (static_cast<double>(c) - WIDTH / 2.0) / HEIGHT;
            const double y = (static_cast<double>(r) - HEIGHT / 2.0) / HEIGHT;
            const double wave = 0.5 + 0.5 * std::sin(6.0 * x + 2.0 * y + 2.5 * t);
            std::uint8_t luma = static_cast<std::uint8_t>(40 + 60 * wave);
            if (InShield(x, y, size))
                luma = InShield(x, y, size * 0.85) ? 200 : 235;
            if (r >= HEIGHT - 32)
                luma = 110;
            frame.y[r * WIDTH + c] = luma;
        }
    // The chroma planes have half the luma's width and height, so coordinates are doubled to meet
    // the same shapes: chroma row 104 is luma row 208, the banner's first.
    for (std::uint32_t r = 0; r < HEIGHT / 2; ++r)
        for (std::uint32_t c = 0; c < WIDTH / 2; ++c)
        {
            const std::size_t at = r * (WIDTH / 2) + c;
            const double x = (2.0 * c - WIDTH / 2.0) / HEIGHT;
            const double y = (2.0 * r - HEIGHT / 2.0) / HEIGHT;
            const bool banner = 2 * r >= HEIGHT - 32;
            const bool shield = InShield(x, y, size);
            frame.cb[at] = banner ? bannerCb : shield ? 100 : static_cast<std::uint8_t>(150 + 30 * std::sin(2.0 * t + x));
            frame.cr[at] = banner ? bannerCr : shield ? 170 : static_cast<std::uint8_t>(110 + 20 * std::cos(t + y));
        }
}

// A chord of root, third and fifth rising by a fifth over the video, fading in and out.
std::vector<float> RisingChord()
{
    const std::size_t count = static_cast<std::size_t>(RATE) * FRAMES / FPS;
    std::vector<float> samples;
    samples.reserve(count * 2);
    double phases[3] = {};
    const double ratios[3] = {1.0, 1.25, 1.5};
    for (std::size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        const double root = 220.0 * std::pow(1.5, t / 4.0);
        const double envelope = std::min(1.0, t / 0.3) * std::min(1.0, (4.0 - t) / 0.5);
        double value = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            // The pitch moves from sample to sample, so each phase is summed up step by step.
            // Taking the sine of 2 pi x pitch x time instead would bend the notes away from the
            // wanted pitch.
            phases[k] += 2.0 * M_PI * root * ratios[k] / RATE;
            value += std::sin(phases[k]);
        }
        // Three sines add up to 3 at the most, so the factor 0.2 keeps the samples within -0.6 to
        // 0.6.
        const float out = static_cast<float>(0.2 * envelope * value);
        samples.push_back(out);
        samples.push_back(out);
    }
    return samples;
}
}

bool WriteDemoVideos(const std::filesystem::path& dataFolder)
{
    const std::filesystem::path folder = dataFolder / "Videos";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        std::fprintf(stderr, "DataBuilder: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    const std::vector<float> chord = RisingChord();
    struct Language
    {
        const char* code;
        std::uint8_t bannerCb;
        std::uint8_t bannerCr;
    };
    const Language languages[] = {{"en", 200, 90}, {"fr", 90, 200}};
    for (const Language& language : languages)
    {
        VideoSource source;
        source.width = WIDTH;
        source.height = HEIGHT;
        source.fps = FPS;
        source.frames = FRAMES;
        source.draw = [&language](std::uint32_t index, VideoFrame& frame) {
            DrawIntro(index, frame, language.bannerCb, language.bannerCr);
        };
        source.samples = chord;
        const std::vector<std::uint8_t> bytes = EncodeVideo(source);
        const std::filesystem::path path = folder / (std::string("Intro_") + language.code + ".ogv");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // An empty result from EncodeVideo counts as a failure, just like a stream that did not
        // take the bytes.
        if (bytes.empty() || !out)
        {
            std::fprintf(stderr, "DataBuilder: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
}
