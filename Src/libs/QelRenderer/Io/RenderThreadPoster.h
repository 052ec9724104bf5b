#pragma once  // Src/libs/QelRenderer/Io/RenderThreadPoster.h
#include "QelRenderer/Resources/BufferPoster.h"

namespace QelRenderer
{
class RenderThread;

// The texture reader's and the buffer serialization's records, posted to a render thread. Any thread but the
// render thread itself for RetrieveDeviceData, which waits for the frame that reads the device.
class RenderThreadPoster : public BufferPoster
{
public:
    static constexpr int RETRIEVE_TIMEOUT_MS = 10000;

    explicit RenderThreadPoster(RenderThread& renderThread) : m_renderThread(renderThread) {}
    BufferUpdate* NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                  std::uint16_t level, std::uint16_t face) override;
    bool PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query) override;
    bool PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state) override;
    // False (one log line) when the render thread has not read the device within RETRIEVE_TIMEOUT_MS.
    bool RetrieveDeviceData(BufferUpdate* update) override;

private:
    RenderThread& m_renderThread;
};
}
