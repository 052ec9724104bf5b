#pragma once  // Src/Game/SoundManager/SoundIOStream.h
#include "SoundManager/SoundLoading.h"

#include "QelRenderer/Threads/AssetLoader.h"

namespace QelRenderer
{
class IOSTreamBase;

// The asset kind of a sound file loaded whole: the loaders read it on the loading thread, and the importer copies
// it into one block of the sound library's allocator on the process thread.
struct SoundIOStream
{
    static constexpr const char* TYPE_NAME = "QelRenderer::SoundIOStream";
    class Importer
    {
    public:
        // The stream's bytes into a new block of the sound allocator, given to record ({null, 0} on failure).
        static bool Load(SoundLoadData& record, IOSTreamBase& stream);
    };
};

template <>
struct AssetTraits<SoundLoadData>
{
    static constexpr const char* TYPE_NAME = SoundIOStream::TYPE_NAME;
    static bool Read(SoundLoadData& target, IOSTreamBase& stream) { return SoundIOStream::Importer::Load(target, stream); }
};
}
