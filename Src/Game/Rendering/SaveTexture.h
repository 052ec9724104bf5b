#pragma once  // Src/Game/Rendering/SaveTexture.h
#include <cstddef>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Texture;

// Saves a texture as a DDS file on the render thread, in the frame's lane after what was drawn before it (the
// debug dumps of the passes' targets and the minimap). A texture without device object saves nothing (logged).
class CSaveTexture : public RenderWorker
{
public:
    static constexpr std::size_t FILE_NAME_SIZE = 256;

    // The file name is copied, at most 255 characters.
    CSaveTexture(const char* fileName, Texture* texture);
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;
    const char* GetFileName() const { return m_fileName; }

private:
    char m_fileName[FILE_NAME_SIZE] = {};
    Texture* m_texture = nullptr;
};
}
