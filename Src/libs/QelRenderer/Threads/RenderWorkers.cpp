// Src/libs/QelRenderer/Threads/RenderWorkers.cpp
#include "QelRenderer/Threads/RenderWorkers.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
bool RegisterRenderStepWorker::DoWork(Renderer* renderer)
{
    if (renderer != nullptr)
        renderer->SetRenderStep(m_nameHash, m_bit);
    return true;
}

bool RenderThreadDelayRenderWorkWorker::DoWork(Renderer*)
{
    RenderThread* renderThread = RenderThread::GetInstance();
    // With an early return the item stays in the carrier, whose destructor then releases it unrun
    // and sets its query to 4.
    if (m_item == nullptr || renderThread == nullptr || renderThread->GetLoadingThread() == nullptr)
        return true;
    return renderThread->GetLoadingThread()->PostDelayHop(HandOn(), m_count);
}

DeleteBucketWorker::~DeleteBucketWorker()
{
    delete m_bucket;
}

bool DeleteBucketWorker::DoWork(Renderer* renderer)
{
    if (m_bucket == nullptr)
        return true;
    // This has to come before the delete: the key is the bucket's address, and an item still aimed
    // at it would run on freed memory.
    if (RenderThread* owner = m_bucket->GetOwner())
        owner->CancelByKey(KeyOf(m_bucket));
    OutputDebugLocked("DeleteBucketWorker::DoWork\n");
    if (renderer != nullptr)
        renderer->ResetDeviceState(true, true);
    m_bucket->ReleaseAll(renderer);
    delete m_bucket;
    // The item is released after DoWork, and its destructor deletes m_bucket; without the null the
    // bucket would be deleted twice.
    m_bucket = nullptr;
    return true;
}

RebuildShadersWorker::RebuildShadersWorker(Bucket* bucket, std::int32_t value, std::uint8_t mode)
    : m_bucket(bucket), m_value(value), m_mode(mode)
{
    // The reference keeps the bucket alive while the item waits; the destructor gives it back
    // whether or not the item ran.
    if (m_bucket != nullptr)
        m_bucket->AddRef();
}

RebuildShadersWorker::~RebuildShadersWorker()
{
    if (m_bucket != nullptr)
        m_bucket->Release();
}

bool RebuildShadersWorker::DoWork(Renderer* renderer)
{
    if (m_bucket == nullptr)
        return true;
    // A mode other than the two named ones does nothing and still answers true.
    if (m_mode == MODE_COMPILE_PENDING)
        m_bucket->GetEffectLibrary().CompilePending(renderer);
    else if (m_mode == MODE_REBUILD)
        m_bucket->GetEffectLibrary().Rebuild(renderer, m_value != 0);
    return true;
}
}
