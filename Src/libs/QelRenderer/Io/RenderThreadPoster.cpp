/*
 * Hands buffer records from the loaders to a render thread. The posting calls forward straight to
 * RenderThread and return its answer; RetrieveDeviceData instead turns a posted request into a
 * blocking call by polling a query.
 */
#include "QelRenderer/Io/RenderThreadPoster.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
BufferUpdate* RenderThreadPoster::NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                                  std::uint16_t level, std::uint16_t face)
{
    return RenderThread::NewBufferUpdate(buffer, size, offset, level, face);
}

bool RenderThreadPoster::PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query)
{
    return m_renderThread.PostUpdateBuffer(update, ready, query);
}

bool RenderThreadPoster::PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state)
{
    return m_renderThread.PostUpdateBufferStatus(buffer, state);
}

bool RenderThreadPoster::RetrieveDeviceData(BufferUpdate* update)
{
    spQuery query(m_renderThread.CreateQuery());
    if (!query || !m_renderThread.PostRetrieveDeviceData(update))
        return false;
    // RETRIEVE_TIMEOUT_MS counts rounds of a 1 ms sleep, so the real wait can pass ten seconds. A
    // cancelled query ends it early, with the same log line and result as a timeout.
    for (int waited = 0; waited < RETRIEVE_TIMEOUT_MS; ++waited)
    {
        const std::int32_t status = query.GetStatus();
        if (status == QueryBase::STATUS_DONE)
            return true;
        if (status == QueryBase::STATUS_CANCELLED)
            break;
        ::Win32::Sleep(1);
    }
    Common::DebugPrint("RetrieveDeviceData: the render thread did not read the buffer back\n");
    return false;
}
}
