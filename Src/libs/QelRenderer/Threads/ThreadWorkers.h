#pragma once  // Src/libs/QelRenderer/Threads/ThreadWorkers.h
#include <cstdint>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class BufferReference;
class IOSTreamDiskNoPackage;

// Loading thread: hands a process-thread item on to the process thread, with its own query pending there, so
// the poster's query completes with the wrapped item. Owns the item until then.
class AddProcessWorkWorker : public CarrierWorker<AddProcessWorkWorker, RenderThread, ThreadWorker>
{
public:
    using CarrierWorker::CarrierWorker;
    bool DoWork(RenderThread* renderThread) override;
};

// Any worker thread: posts a render-thread item to the render thread. Owns the item until then.
class AddRendererWorker : public CarrierWorker<AddRendererWorker, RenderThread, RenderWorker>
{
public:
    using CarrierWorker::CarrierWorker;
    bool DoWork(RenderThread* renderThread) override;
};

// The loading thread's hop of the delay chain: on to the process thread.
class LoadingThreadDelayRenderWorkWorker
    : public CarrierWorker<LoadingThreadDelayRenderWorkWorker, RenderThread, RenderWorker>
{
public:
    using CarrierWorker::CarrierWorker;
    bool DoWork(RenderThread* renderThread) override;
};

// The process thread's hop: at count 2 the item goes to the render thread, else the chain starts again with
// count + 1.
class ProcessThreadDelayRenderWorkWorker
    : public CarrierWorker<ProcessThreadDelayRenderWorkWorker, RenderThread, RenderWorker>
{
public:
    using CarrierWorker::CarrierWorker;
    bool DoWork(RenderThread* renderThread) override;
};

// Loading thread: sends the deletion of a buffer that no one references any more through the loading and process
// threads to the render thread, so that it runs after what those threads hold.
class DelayReleaseBufferReferenceHandleWorker
    : public PooledWorker<DelayReleaseBufferReferenceHandleWorker, RenderThread>
{
public:
    explicit DelayReleaseBufferReferenceHandleWorker(BufferReference* buffer) : m_buffer(buffer) {}
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    BufferReference* m_buffer;
};

// Reads the head and the tail of a sound file, or the next piece of an open one, on the loading thread.
class SoundStreamingWorker : public PooledWorker<SoundStreamingWorker, RenderThread>
{
public:
    // Nothing here is owned: the poster keeps the buffers, the cell and the name alive until the query is done.
    struct Request
    {
        IOSTreamDiskNoPackage** cell = nullptr;
        const char* fileName = nullptr;
        void* buffer = nullptr;
        std::int32_t position = 0;
        std::int32_t size = 0;
        void* tailBuffer = nullptr;
        std::int32_t tailSize = 0;
        std::int32_t* sizeOut = nullptr;
    };

    explicit SoundStreamingWorker(const Request& request) : m_request(request) {}
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    Request m_request;
};

// Ends the loading thread.
class ReleaseWorker : public PooledWorker<ReleaseWorker, RenderThread>
{
public:
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread*) override { return false; }
};

// Ends the process thread.
class ReleaseProcessWorker : public PooledWorker<ReleaseProcessWorker, RenderThread>
{
public:
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread*) override { return false; }
};
}
