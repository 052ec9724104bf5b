// A sound file (".wav" or ".ogg") as a channel opens it from memory, then drained buffer by buffer as the mixer
// takes it.
#include "FuzzSupport.h"

#include "QelSound/SoundReader/SoundReader.h"

namespace
{
constexpr int MAX_BUFFERS = 200;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    QelSound::CSoundReader* reader = QelSound::MakeMemoryReader(data, static_cast<std::uint32_t>(size));
    if (reader == nullptr)
        return 0;
    FAudioWaveFormatEx format{};
    if (reader->OpenStream(format))
    {
        reader->GetLength();
        QelSound::ReaderBuffer buffer;
        for (int i = 0; i < MAX_BUFFERS && reader->GetNextBuffer(buffer); ++i)
        {
            if (buffer.endOfStream)
                break;
        }
    }
    reader->Release();
    return 0;
}
