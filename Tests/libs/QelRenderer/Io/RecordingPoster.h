#pragma once  // Tests/libs/QelRenderer/Io/RecordingPoster.h
#include <cstdint>
#include <cstring>
#include <vector>

#include "QelRenderer/Resources/BufferPoster.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"

namespace QelRendererTest
{
// Stands for the render thread and its device: keeps a copy of every posted record, applies status posts as the
// render thread does, and answers read-backs with the bytes the test put on the "device".
class RecordingPoster : public QelRenderer::BufferPoster
{
public:
    struct Posted
    {
        std::vector<std::uint8_t> data;
        std::uint16_t level;
        std::uint16_t face;
        QelRenderer::TextureRegion region;
        bool ready;
    };

    bool PostUpdateBuffer(QelRenderer::BufferUpdate* update, bool ready, QelRenderer::QueryBase*) override
    {
        posted.push_back({std::vector<std::uint8_t>(update->data, update->data + update->size), update->level,
                          update->face, update->region, ready});
        QelRenderer::FreeBufferUpdate(update);
        return true;
    }
    bool PostUpdateBufferStatus(QelRenderer::BufferReference* buffer, std::uint32_t state) override
    {
        buffer->m_state = state | QelRenderer::BufferReference::STATE_UPDATED;
        ++statusPosts;
        return true;
    }
    bool RetrieveDeviceData(QelRenderer::BufferUpdate* update) override
    {
        if (deviceBytes.size() != static_cast<std::size_t>(update->size))
            return false;
        std::memcpy(update->data, deviceBytes.data(), deviceBytes.size());
        return true;
    }

    std::vector<Posted> posted;
    int statusPosts = 0;
    std::vector<std::uint8_t> deviceBytes;
};
}
