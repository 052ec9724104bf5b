// Plays sound files to their end through the game's sound interfaces, on the SDL audio driver the environment
// names, and prints what each one is. Under SDL_AUDIODRIVER=disk it also measures the peak and RMS of the span
// of SDL_DISKAUDIOFILE each file played into (32-bit float stereo).
//   VarnholdMediaCheck play <file>...
#include "Platform/Win32/Threads.h"
#include "QelSound/Channel.h"
#include "QelSound/Sound.h"
#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Played
{
    std::string file;
    std::uintmax_t begin;
    std::uintmax_t end;
};

std::uintmax_t DiskBytes(const char* diskFile)
{
    std::error_code error;
    const std::uintmax_t size = diskFile != nullptr ? std::filesystem::file_size(diskFile, error) : 0;
    return error ? 0 : size;
}

void Pump(Sdk::CSoundSystem& system, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10)
    {
        system.Update(Common::Dt(10));
        Win32::Sleep(10);
    }
}

bool PlayOne(Sdk::CSoundSystemXAudio& system, const std::string& file, const char* diskFile, std::vector<Played>& played)
{
    std::unique_ptr<Sdk::CSound> sound(system.CreateSound(file.c_str(), 0, nullptr));
    if (sound == nullptr)
    {
        std::fprintf(stderr, "%s: cannot be opened (%s)\n", file.c_str(), system.m_lastError);
        return false;
    }
    const std::uintmax_t begin = DiskBytes(diskFile);
    std::unique_ptr<Sdk::CSoundChannel> channel(system.PlaySound(sound.get(), false, nullptr));
    if (channel == nullptr)
    {
        std::fprintf(stderr, "%s: cannot be played\n", file.c_str());
        return false;
    }
    const QelSound::CSoundXAudio* library = static_cast<Sdk::CSoundXAudio*>(sound.get())->GetLibrarySound();
    const FAudioWaveFormatEx* format = library->GetFormat();
    std::uint32_t length = 0;
    sound->GetLength(&length, 0);
    std::printf("%s: %u channels, %u Hz, %u ms\n", file.c_str(), format->nChannels, format->nSamplesPerSec, length);
    auto* adapter = static_cast<Sdk::CSoundChannelXAudio*>(channel.get());
    for (int waited = 0; adapter->GetLibraryChannel() != nullptr && waited < 600000; waited += 10)
        Pump(system, 10);
    Pump(system, 200);
    played.push_back({file, begin, DiskBytes(diskFile)});
    return true;
}

void Measure(const char* diskFile, const std::vector<Played>& played)
{
    std::ifstream in(diskFile, std::ios::binary);
    for (const Played& span : played)
    {
        const std::uintmax_t frames = (span.end - span.begin) / 8;
        std::vector<float> samples(frames * 2);
        in.seekg(static_cast<std::streamoff>(span.begin - span.begin % 8));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        double peak = 0.0;
        double sum = 0.0;
        std::size_t first = 0;
        std::size_t last = samples.size();
        while (first < last && std::fabs(samples[first]) < 1e-4f)
            ++first;
        while (last > first && std::fabs(samples[last - 1]) < 1e-4f)
            --last;
        for (std::size_t i = first; i < last; ++i)
        {
            peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        const double rms = last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
        std::printf("%s: peak %.4f, RMS %.4f over %.0f ms of output\n", span.file.c_str(), peak, rms,
            static_cast<double>(last - first) / 2.0 / 44.1);
    }
}
}

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "play") != 0)
    {
        std::fprintf(stderr, "usage: %s play <file>...\n", argc > 0 ? argv[0] : "VarnholdMediaCheck");
        return 2;
    }
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* diskFile = driver != nullptr && std::strcmp(driver, "disk") == 0 ? std::getenv("SDL_DISKAUDIOFILE") : nullptr;
    if (driver != nullptr && std::strcmp(driver, "disk") == 0 && diskFile == nullptr)
        diskFile = "sdlaudio.raw";  // SDL's own default name
    Sdk::CSoundSystemXAudio system;
    if (!system.Init(Sdk::CSoundSystemSettings{}, 0))
    {
        std::fprintf(stderr, "the sound system does not start: %s\n", system.m_lastError);
        return 1;
    }
    std::vector<Played> played;
    bool ok = true;
    for (int i = 2; i < argc; ++i)
        ok = PlayOne(system, argv[i], diskFile, played) && ok;
    system.Release();
    if (diskFile != nullptr)
        Measure(diskFile, played);
    return ok ? 0 : 1;
}
