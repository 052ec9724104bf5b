// Sound decoding and the sound thread's housekeeping. Run in a Release tree; SDL's dummy driver stands in for
// the device.
#include "DataBuilder/DemoSounds.h"
#include "QelSound/Channel.h"
#include "QelSound/SoundReader/SoundReader.h"
#include "QelSound/Thread.h"
#include "SoundManager/SoundSdk/QelSound/SoundXAudio.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Length of the test sound, used both to make it and to work out the decoding speed.
constexpr std::uint32_t SECONDS = 60;

const std::vector<std::uint8_t>& SixtySecondsOfStereo()
{
    // Encoded once, at the first call, and then shared. Both Vorbis benchmarks ask for it before
    // their loops, so they decode the same bytes and the encoding is not timed.
    static const std::vector<std::uint8_t> file = [] {
        // Interleaved left and right: 44,100 * 60 * 2 = 5,292,000 samples. The left peaks at no
        // more than 0.3 + 0.1 = 0.4 and the right at 0.3, so neither clips.
        std::vector<float> samples(44100 * SECONDS * 2);
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
        {
            const double t = static_cast<double>(i) / 44100.0;
            samples[2 * i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.1 * std::sin(2.0 * M_PI * 1375.0 * t));
            samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t));
        }
        return DataBuilder::EncodeVorbis(2, 44100, samples, 0.4f, 99);
    }();
    return file;
}

void BM_VorbisRingSteps(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = SixtySecondsOfStereo();
    for (auto _ : state)
    {
        // A reader is used up by one pass, so each iteration makes a new one, and opening and
        // releasing it count in the time.
        QelSound::CSoundReader* reader = QelSound::MakeMemoryReader(file.data(), static_cast<std::uint32_t>(file.size()));
        FAudioWaveFormatEx format{};
        reader->OpenStream(format);
        QelSound::ReaderBuffer buffer;
        std::size_t bytes = 0;
        while (reader->GetNextBuffer(buffer))
            bytes += buffer.bytes;
        benchmark::DoNotOptimize(bytes);
        reader->Release();
    }
    // Seconds of sound decoded per second: an iteration of 100 ms gives 60 / 0.1 = 600.
    state.counters["sound_s_per_s"] = benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VorbisRingSteps)->Unit(benchmark::kMillisecond);

// A read position in borrowed bytes, the data source for vorbisfile. position never passes the
// size of bytes, which keeps the unsigned subtraction in ReadMemory from wrapping.
struct Memory
{
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

// Follows the contract of fread and returns whole items, not bytes. With size 1, count 4096 and
// 100 bytes left it copies and returns 100; the next call returns 0, which vorbisfile takes as the
// end. The test for size 0 avoids a division by zero.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source)
{
    auto* memory = static_cast<Memory*>(source);
    const std::size_t wanted = std::min(size * count, memory->bytes->size() - memory->position);
    std::memcpy(out, memory->bytes->data() + memory->position, wanted);
    memory->position += wanted;
    return size == 0 ? 0 : wanted / size;
}

void BM_VorbisFileOvRead(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = SixtySecondsOfStereo();
    std::vector<char> out(4096);
    for (auto _ : state)
    {
        Memory memory{&file};
        OggVorbis_File vf;
        // Without a seek callback vorbisfile treats the source as a plain stream and reads it
        // forwards only. Without a close callback ov_clear leaves the memory alone.
        ov_open_callbacks(&memory, &vf, nullptr, 0, ov_callbacks{ReadMemory, nullptr, nullptr, nullptr});
        int section = 0;
        std::size_t bytes = 0;
        // Asks for little-endian, signed 16-bit samples. ov_read returns 0 at the end and a
        // negative value on an error, and either ends the loop.
        for (long got; (got = ov_read(&vf, out.data(), static_cast<int>(out.size()), 0, 2, 1, &section)) > 0;)
            bytes += static_cast<std::size_t>(got);
        benchmark::DoNotOptimize(bytes);
        ov_clear(&vf);
    }
    state.counters["sound_s_per_s"] = benchmark::Counter(SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VorbisFileOvRead)->Unit(benchmark::kMillisecond);

// One pass with housekeeping over 100 playing channels, 16 of them 3D around the listener.
void BM_SoundThreadHousekeepingPass(benchmark::State& state)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The driver is chosen through the environment before Init, since SDL reads the variable when
    // its audio starts.
    Sdk::CSoundSystemXAudio system;
    Sdk::CSoundSystemSettings settings;
    settings.voices = 60;
    settings.extraVoices = 60;
    if (!system.Init(settings, 0))
    {
        state.SkipWithError("no sound system");
        return;
    }
    Math::LocalVector3 origin;
    Math::LocalVector3 front;
    front.x = 1.0f;
    Math::LocalVector3 top;
    top.z = 1.0f;
    // The listener sits at the origin, facing +x with +z up. Only one component of front and top
    // is set, so a new vector must start at zero.
    system.Set3DListener(0, &origin, &origin, &front, &top);
    std::vector<std::int16_t> pcm(44100 * 30);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
    const std::vector<std::uint8_t> wav = DataBuilder::EncodeWav(1, 44100, pcm);
    // Each sound gets its own block from the sound library's allocator and nothing here frees it,
    // so one block must not be given to two sounds.
    auto copy = [&wav] {
        auto* block = static_cast<std::uint8_t*>(QelSound::Mem::Allocate(wav.size(), {__FILE__, "bench", __LINE__}));
        std::memcpy(block, wav.data(), wav.size());
        return block;
    };
    Sdk::CSoundInfo info;
    // The pointer alone carries no size, so the length has to be set before either sound is
    // created.
    info.length = static_cast<std::uint32_t>(wav.size());
    std::unique_ptr<Sdk::CSound> flat(system.CreateSoundFromMemory(copy(), 0, &info));
    std::unique_ptr<Sdk::CSound> positioned(system.CreateSoundFromMemory(copy(), Sdk::MODE_3D, &info));
    std::vector<std::unique_ptr<Sdk::CSoundChannel>> channels;
    for (int i = 0; i < 100; ++i)
    {
        channels.emplace_back(system.PlaySound(i < 16 ? positioned.get() : flat.get(), false, nullptr));
        channels.back()->SetPriority(i);
        if (i < 16)
        {
            Math::LocalVector3 position;
            // x runs from 5 to 20 and y from 0 to 3, so the distances lie between 5 and about
            // 20.2, inside the range of 1 to 60 set below.
            position.x = static_cast<float>(5 + i);
            position.y = static_cast<float>(i % 4);
            channels.back()->Set3DMinMaxDistance(1.0f, 60.0f);
            channels.back()->Set3DAttributes(&position, &origin);
        }
    }
    QelSound::CThreadXAudio* thread = QelSound::CThreadXAudio::Get();
    // Calls the pass from the benchmark's own thread and hands it the full housekeeping interval,
    // so that housekeeping is due in every iteration.
    for (auto _ : state)
        thread->Pass(QelSound::CThreadXAudio::HOUSEKEEPING_MS);
    state.counters["channels"] = 100;
    // Channels go before the sounds they play, and both before the system. Left to the end of the
    // scope, they would be destroyed only after Release.
    channels.clear();
    flat.reset();
    positioned.reset();
    system.Release();
}
BENCHMARK(BM_SoundThreadHousekeepingPass)->Unit(benchmark::kMicrosecond);
}
