// Src/libs/QelRenderer/Threads/DeviceWorkers.cpp
#include "QelRenderer/Threads/DeviceWorkers.h"

#include "Common/Clock.h"
#include "Common/DebugOutput.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
// Pause between two checks of a lost device, and the one wait BeginSceneWorker makes before its
// single retry.
constexpr std::uint32_t DEVICE_RETRY_MS = 100;
// Given for the windowed and novsync flags, which are otherwise 0 or 1, when a reset is to leave
// both as they are.
constexpr std::uint32_t UNCHANGED = 2;
// No texture is registered under key 0, which therefore names the back buffer.
constexpr std::uint64_t BACK_BUFFER_KEY = 0;
}

// One count shared by all end-of-scene items, raised and lowered on whichever thread makes or
// destroys them, hence atomic.
std::atomic<std::int32_t> EndSceneWorker::s_existing{0};

bool InitRendererWorker::DoWork(Renderer* renderer)
{
    return renderer != nullptr && renderer->Init(m_settings);
}

UpdateBufferWorker::~UpdateBufferWorker()
{
    // Still set only when DoWork never ran or ran without a device; DoWork clears the pointer once
    // the record has been dealt with.
    FreeBufferUpdate(m_update);
}

bool UpdateBufferWorker::DoWork(Renderer* renderer)
{
    // The record stays in m_update here, so the destructor frees it.
    if (renderer == nullptr || m_update == nullptr)
        return true;
    if (renderer->ApplyBufferUpdate(m_update, m_ready))
    {
        // Must be cleared, or the destructor would free the record a second time.
        m_update = nullptr;  // freed by the device layer
        return true;
    }
    // Nothing else holds the record once the device has refused it.
    Common::DebugPrint("UpdateBufferWorker: an update of %d bytes at %d was not applied; freed\n", m_update->size,
                       m_update->offset);
    // Comes after the log line, which still reads the record's size and offset.
    FreeBufferUpdate(m_update);
    m_update = nullptr;
    return true;
}

bool UpdateBufferStatusWorker::DoWork(Renderer*)
{
    // Replaces the whole state instead of adding a bit, so flags set earlier and not in m_state
    // are lost.
    if (m_buffer != nullptr)
        m_buffer->m_state = m_state | BufferReference::STATE_UPDATED;
    return true;
}

ReleaseBufferWorker::~ReleaseBufferWorker()
{
    // DoWork does nothing for this kind: the record is freed when the item is destroyed, whether
    // it ran or not.
    FreeBufferUpdate(m_update);
}

bool DeleteBufferWorker::DoWork(Renderer* renderer)
{
    if (m_buffer == nullptr)
        return true;
    // Dropping a reference needs no device, so it happens even without a renderer; the outright
    // deletion does not.
    if (m_release)
        m_buffer->Release();
    else if (renderer != nullptr)
        renderer->DestroyBuffer(m_buffer);
    return true;
}

bool ReleaseBufferReferenceHandleWorker::DoWork(Renderer* renderer)
{
    // The count is read when the item runs, not when it was posted, so a reference taken in
    // between keeps the buffer alive.
    if (m_buffer != nullptr && renderer != nullptr && m_buffer->GetReferences() == 0)
        renderer->DestroyBuffer(m_buffer);
    return true;
}

DeleteTextureWorker::DeleteTextureWorker(Texture* texture, Bucket* bucket) : m_texture(texture), m_bucket(bucket)
{
    // Taken at construction, so the bucket is already held while the item waits in a queue; the
    // destructor drops it even if the item never ran.
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

DeleteTextureWorker::~DeleteTextureWorker()
{
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool DeleteTextureWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr)
        renderer->ReleaseTexture(m_texture);
    return true;
}

bool ResizeTextureWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr)
        renderer->ResizeTexture(m_texture, m_width, m_height);
    return true;
}

bool AddRenderTargetWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr && m_texture != nullptr)
        renderer->AddRenderTarget(m_texture, m_usesDepth, m_ownDepth, m_debugView);
    return true;
}

bool SetRenderTargetWorker::DoWork(Renderer* renderer)
{
    if (renderer == nullptr)
        return true;
    const Target& t = m_target;
    if (t.texture != nullptr)
        renderer->SetRenderTarget(t.texture, t.index, t.keepViewport, t.resolveOnLeave);
    else
        renderer->SetRenderTarget(BACK_BUFFER_KEY, t.index, t.keepViewport, t.resolveOnLeave);
    // Clears after the bind, so the new target is the one cleared. For any other index the clear
    // flags, colour and depth in the Target are ignored.
    if (t.index == 0)
        renderer->Clear(t.colour, t.depth, t.clearColour, t.clearDepth);
    return true;
}

bool SetScissorTestWorker::DoWork(Renderer* renderer)
{
    if (renderer == nullptr || renderer->GetDevice() == nullptr)
        return true;
    // Both sides must be strictly positive: {10, 20, 110, 70} turns the test on, while {0, 0, 0,
    // 0} or an inverted {50, 0, 10, 40} turns it off.
    const bool on = m_rect[2] > m_rect[0] && m_rect[3] > m_rect[1];
    // The rectangle is set before the test is enabled, so the test never starts with an older one.
    if (on)
        renderer->SetScissorPixels(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
    renderer->GetDevice()->SetRenderState(D3D9::D3DRS_SCISSORTESTENABLE, on ? 1 : 0);
    return true;
}

bool SetCursorWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr)
        renderer->SetSoftwareCursor(m_texture, m_hotspot[0], m_hotspot[1], m_visible);
    return true;
}

// A reset the device refuses while it could be reset is a refusal of the mode itself (the device layer does not
// pass on Reset's code): retrying it would never end, so the device goes back to the mode it had.
bool UpdateDeviceWorker::DoWork(Renderer* renderer)
{
    if (renderer == nullptr || renderer->GetDevice() == nullptr)
        return true;
    // A copy, taken before the first attempt, because the undo below needs the old values after
    // the switch has been tried.
    const D3D9::D3DPRESENT_PARAMETERS before = renderer->GetPresentParameters();
    for (;;)
    {
        // Holds up the render thread, and the items queued behind this one, for as long as the
        // device stays lost.
        while (!renderer->IsDeviceResettable())
            Win32::Sleep(DEVICE_RETRY_MS);
        if (renderer->SwitchDeviceMode(m_mode[0], m_mode[1], m_mode[2], m_mode[3]))
            break;
        // Asked again because the device can be lost between the check above and the switch. Then
        // the mode is not to blame, and the loop waits and tries it once more.
        if (renderer->IsDeviceResettable())
        {
            Common::DebugPrint("UpdateDeviceWorker: the device refused %u x %u (windowed %u, novsync %u); back to "
                               "%u x %u\n",
                               m_mode[0], m_mode[1], m_mode[2], m_mode[3], before.BackBufferWidth,
                               before.BackBufferHeight);
            // Turns the saved parameters back into switch arguments: an immediate present interval
            // becomes novsync 1, any other interval 0.
            renderer->SwitchDeviceMode(before.BackBufferWidth, before.BackBufferHeight, before.Windowed ? 1 : 0,
                                       before.PresentationInterval == D3D9::D3DPRESENT_INTERVAL_IMMEDIATE ? 1 : 0);
            break;
        }
    }
    // Published only once the switch and any undo are over, so a reader never sees a mode that was refused.
    renderer->PublishDeviceState();
    return true;
}

bool BeginSceneWorker::DoWork(Renderer* renderer)
{
    if (renderer == nullptr || renderer->PresentAndBeginScene(m_times[0], m_times[1]))
        return true;
    Win32::Sleep(DEVICE_RETRY_MS);
    // Gives up after one wait instead of looping as UpdateDeviceWorker does, so the render thread
    // can go on with its queue.
    if (!renderer->IsDeviceResettable())
        return true;
    // The failed call began no scene, so after the reset it is repeated with the same times for
    // the draws that follow.
    if (renderer->SwitchDeviceMode(0, 0, UNCHANGED, UNCHANGED))
        renderer->PresentAndBeginScene(m_times[0], m_times[1]);
    renderer->PublishDeviceState();
    return true;
}

EndSceneWorker::EndSceneWorker(IAnimManager* animManager, RenderThread* renderThread, bool screenshot)
    : m_animManager(animManager), m_renderThread(renderThread), m_screenshot(screenshot)
{
    // Counted from construction, so Pending() includes an item before it is posted and until it is
    // destroyed, run or not.
    s_existing.fetch_add(1);
}

EndSceneWorker::~EndSceneWorker()
{
    s_existing.fetch_sub(1);
}

bool EndSceneWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr)
    {
        renderer->EndFrame();
        if (m_screenshot)
            renderer->SaveScreenshot();
    }
    // Done without a renderer too, so the manager's render count keeps pace with the frame ends
    // that were posted.
    if (m_animManager != nullptr)
        m_animManager->AdvanceRenderFrame();
    return true;
}

bool RetrieveDeviceDataWorker::DoWork(Renderer* renderer)
{
    // The record belongs to the poster and is not freed here, unlike in UpdateBufferWorker.
    if (renderer != nullptr && m_update != nullptr)
        renderer->ReadBackBuffer(m_update);
    return true;
}

// The slot and the cell are the poster's storage and must outlive the item. With a null query in
// the slot the device calls are skipped, but Begin and Wait still keep the time.
bool RunGpuFenceStep(GpuFenceStep step, Renderer* renderer, D3D9::IDirect3DQuery9** slot, std::uint64_t* cell)
{
    if (renderer == nullptr || slot == nullptr)
        return true;
    switch (step)
    {
    case GpuFenceStep::Create:
        *slot = renderer->CreateGpuFence();
        break;
    case GpuFenceStep::Begin:
        if (*slot != nullptr)
            renderer->IssueGpuFenceBegin(*slot);
        if (cell != nullptr)
            *cell = Common::GetTimeMs();
        break;
    case GpuFenceStep::End:
        if (*slot != nullptr)
            renderer->IssueGpuFenceEnd(*slot);
        break;
    case GpuFenceStep::Wait:
        if (*slot != nullptr)
            renderer->WaitGpuFence(*slot);
        // Relies on an earlier Begin with the same cell: a start of 5000 read at 5016 leaves 16. A
        // second Wait would subtract that duration, not a start time.
        if (cell != nullptr)
            *cell = Common::GetTimeMs() - *cell;
        break;
    case GpuFenceStep::Release:
        if (*slot != nullptr)
            (*slot)->Release();
        *slot = nullptr;
        break;
    }
    return true;
}
}
