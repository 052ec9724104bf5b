// A video file (".ogv": Theora pictures and a Vorbis track) as the video player opens it, then its pictures and
// sound decoded for a bounded number of steps.
#include "FuzzSupport.h"

#include "SoundManager/Video/VideoDecoder.h"

#include <array>
#include <string>

namespace
{
// Later pictures run the same decoder over the same stream set-up: a few carry what an input can change.
constexpr int MAX_PICTURES = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzSupport::WriteInput(data, size, "fuzz.ogv");
    CVideoDecoder decoder;
    if (!decoder.Open(path))
        return 0;
    std::array<std::int16_t, 4096> sound{};
    for (int i = 0; i < MAX_PICTURES; ++i)
    {
        const bool picture = decoder.HasVideo() && decoder.DecodeNextPicture();
        if (picture)
        {
            th_ycbcr_buffer planes;
            decoder.GetPicture(planes);
        }
        bool ended = true;
        if (decoder.HasSound())
            decoder.DecodeSound(sound, 1024, ended);
        if (!picture && ended)
            break;
    }
    return 0;
}
