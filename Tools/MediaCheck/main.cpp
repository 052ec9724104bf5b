// Plays sound files or a video to their end through the game's sound interfaces, on the SDL audio driver the
// environment names, and prints what each one is. Under SDL_AUDIODRIVER=disk it also measures the peak and RMS
// of the span of SDL_DISKAUDIOFILE each file played into (32-bit float stereo).
//   VarnholdMediaCheck play <file>...
//   VarnholdMediaCheck video <file> <folder>   (real time; the shown picture every 0.5 s as a BMP in folder)
#include "Common/Clock.h"
#include "MediaCheck/VideoSnapshot.h"
#include "Platform/Win32/Threads.h"
#include "QelSound/Channel.h"
#include "QelSound/Sound.h"
#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"
#include "SoundManager/Video/VideoCursor.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"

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
// The stretch of the disk driver's output file that one input played into, as the file's size in
// bytes before and after playing.
struct Played
{
    std::string file;
    std::uintmax_t begin;
    std::uintmax_t end;
};

// Without a disk file, or when its size cannot be read (it may not exist yet), the answer is 0, so
// callers need no case of their own.
std::uintmax_t DiskBytes(const char* diskFile)
{
    std::error_code error;
    const std::uintmax_t size = diskFile != nullptr ? std::filesystem::file_size(diskFile, error) : 0;
    return error ? 0 : size;
}

// Runs the sound system in steps of 10 ms, rounding up: 25 ms takes three steps. Each update is
// told 10 ms however long the sleep really took.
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
    // Read before PlaySound, so that the span cannot miss the start of the sound.
    const std::uintmax_t begin = DiskBytes(diskFile);
    // Declared after the sound, so the channel is destroyed before the sound it plays, on each way
    // out.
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
    // The end shows as the adapter losing its library channel, which happens while the system is
    // updated, so the wait has to pump. It gives up after 600000 ms of counted steps, ten minutes.
    for (int waited = 0; adapter->GetLibraryChannel() != nullptr && waited < 600000; waited += 10)
        Pump(system, 10);
    // Another 200 ms of output goes by before the end of the span is read; the silence this adds
    // is trimmed in Measure.
    Pump(system, 200);
    played.push_back({file, begin, DiskBytes(diskFile)});
    return true;
}

// The player is given a cursor to hide and show; this tool has none, so both calls do nothing.
struct NoCursor : IVideoCursor
{
    void Hide() override {}
    void Show() override {}
};

// Plays the video in real time: the player and the sound system are updated by the time that really passed, as
// the game's frame loop does, every 10 ms.
bool PlayVideo(Sdk::CSoundSystemXAudio& system, const std::string& file, const std::filesystem::path& folder,
               const char* diskFile, std::vector<Played>& played)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        std::fprintf(stderr, "%s: cannot be made: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    // The texture and the cursor are declared before the player that is handed them, so they
    // outlive it.
    CVideoImageTexture texture;
    NoCursor cursor;
    CVideoPlayer player(texture, &cursor, &system);
    const std::uintmax_t begin = DiskBytes(diskFile);
    player.Play(file);
    const std::uint64_t start = Common::GetTimeMs();
    std::uint64_t last = start;
    // Milliseconds since the start at which the next snapshot is due.
    std::uint64_t nextSnapshot = 500;
    std::uint32_t pictures = 0;
    double lastTime = 0.0;
    bool inOrder = true;
    bool written = true;
    while (player.IsPlaying() && last - start < 600000)
    {
        Win32::Sleep(10);
        const std::uint64_t now = Common::GetTimeMs();
        const Common::Dt elapsed(static_cast<std::int32_t>(now - last));
        last = now;
        player.Update(elapsed);
        system.Update(elapsed);
        // The post count tells a new picture from one still showing. If several were posted in one
        // update, only the latest has its time checked, and it must be strictly later than the one
        // before.
        if (texture.GetPostCount() > pictures)
        {
            pictures = texture.GetPostCount();
            const double time = player.GetPictureTime();
            inOrder = inOrder && time > lastTime;
            lastTime = time;
        }
        // A snapshot that falls due before the first picture waits for it. The due time moves on
        // by 500 from itself, not from now, so late ones catch up: with a first picture at 1200
        // ms, picture_00500 and picture_01000 are written in successive rounds.
        if (now - start >= nextSnapshot && pictures > 0)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "picture_%05llu.bmp", static_cast<unsigned long long>(nextSnapshot));
            const std::filesystem::path path = folder / name;
            // The write stands before "&& written" so that one failed snapshot does not stop later
            // ones from being tried.
            written = MediaCheck::WriteVideoSnapshot(path, texture.GetWidth(), texture.GetHeight(), texture.GetImage()) && written;
            std::printf("%.2f s: picture %u (ends at %.2f s), clock %.2f s: %s\n", static_cast<double>(now - start) / 1000.0,
                        pictures, lastTime, static_cast<double>(player.GetClock()), path.c_str());
            nextSnapshot += 500;
        }
    }
    const double duration = static_cast<double>(last - start) / 1000.0;
    // Still playing here means the ten-minute limit ended the loop; the file then gets no span and
    // is not measured.
    if (player.IsPlaying())
    {
        std::fprintf(stderr, "%s: still playing after %.0f s\n", file.c_str(), duration);
        return false;
    }
    // The track plays out what it has queued after the last picture; its channel goes once it has.
    auto* channel = static_cast<Sdk::CSoundChannelXAudio*>(player.GetTrackChannel());
    // A video without a sound track has no channel and skips this wait, which is otherwise limited
    // to 10 s.
    for (int waited = 0; channel != nullptr && channel->GetLibraryChannel() != nullptr && waited < 10000; waited += 10)
        Pump(system, 10);
    Pump(system, 200);
    played.push_back({file, begin, DiskBytes(diskFile)});
    std::printf("%s: %u x %u, %u pictures shown %s, the last ending at %.2f s; played in %.2f s, sound track %s\n",
                file.c_str(), texture.GetWidth(), texture.GetHeight(), pictures,
                inOrder ? "in increasing order" : "OUT OF ORDER", lastTime, duration,
                channel != nullptr ? "played" : "none");
    return pictures > 0 && inOrder && written;
}

void Measure(const char* diskFile, const std::vector<Played>& played)
{
    std::ifstream in(diskFile, std::ios::binary);
    for (const Played& span : played)
    {
        // A frame is 8 bytes, two 4-byte floats. The seek below rounds the start down to a whole
        // frame, so that left and right stay in place: a start of 1004 reads from 1000.
        const std::uintmax_t frames = (span.end - span.begin) / 8;
        std::vector<float> samples(frames * 2);
        in.seekg(static_cast<std::streamoff>(span.begin - span.begin % 8));
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
        double peak = 0.0;
        double sum = 0.0;
        std::size_t first = 0;
        std::size_t last = samples.size();
        // Silence at both ends, samples below 1e-4, is cut off so that the waits around playback
        // do not lower the RMS. Quiet passages in between still count.
        while (first < last && std::fabs(samples[first]) < 1e-4f)
            ++first;
        while (last > first && std::fabs(samples[last - 1]) < 1e-4f)
            --last;
        for (std::size_t i = first; i < last; ++i)
        {
            peak = std::max(peak, static_cast<double>(std::fabs(samples[i])));
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        // A span that is silent throughout leaves first equal to last; the test avoids dividing by
        // zero.
        const double rms = last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
        // Samples to milliseconds: two per frame and 44.1 frames per ms, so 88200 samples print as
        // 1000 ms. This holds for output at 44100 Hz.
        std::printf("%s: peak %.4f, RMS %.4f over %.0f ms of output\n", span.file.c_str(), peak, rms,
            static_cast<double>(last - first) / 2.0 / 44.1);
    }
}
}

int main(int argc, char** argv)
{
    const bool play = argc >= 3 && std::strcmp(argv[1], "play") == 0;
    const bool video = argc == 4 && std::strcmp(argv[1], "video") == 0;
    if (!play && !video)
    {
        const char* self = argc > 0 ? argv[0] : "VarnholdMediaCheck";
        std::fprintf(stderr, "usage: %s play <file>...\n       %s video <file> <folder>\n", self, self);
        return 2;
    }
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // Stays null under any other driver; the spans are then all 0 to 0 and Measure is not called.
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
    if (video)
        ok = PlayVideo(system, argv[2], argv[3], diskFile, played);
    // PlayOne is called before "&& ok" is looked at, so the remaining files still play after a
    // failure, which the exit code keeps.
    for (int i = 2; play && i < argc; ++i)
        ok = PlayOne(system, argv[i], diskFile, played) && ok;
    // The sound system is released before the disk file is measured, and after the sounds,
    // channels and player, which ended with the functions above.
    system.Release();
    if (diskFile != nullptr)
        Measure(diskFile, played);
    return ok ? 0 : 1;
}
