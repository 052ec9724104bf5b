#pragma once  // Src/libs/QelRenderer/Threads/ThreadWorkers.h
#include <cstdint>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class IOSTreamDiskNoPackage;

// Loading thread: hands a process-thread item on to the process thread, with its own query pending there, so
// the poster's query completes with the wrapped item. Owns the item until then.
class AddProcessWorkWorker : public PooledWorker<AddProcessWorkWorker, RenderThread>
{
public:
    explicit AddProcessWorkWorker(ThreadWorker* item) : m_item(item) {}
    ~AddProcessWorkWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    ThreadWorker* m_item;
};

// Any worker thread: posts a render-thread item to the render thread. Owns the item until then.
class AddRendererWorker : public PooledWorker<AddRendererWorker, RenderThread>
{
public:
    explicit AddRendererWorker(RenderWorker* item) : m_item(item) {}
    ~AddRendererWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    RenderWorker* m_item;
};

// The loading thread's hop of the delay chain: on to the process thread.
class LoadingThreadDelayRenderWorkWorker : public PooledWorker<LoadingThreadDelayRenderWorkWorker, RenderThread>
{
public:
    LoadingThreadDelayRenderWorkWorker(RenderWorker* item, std::int32_t count) : m_item(item), m_count(count) {}
    ~LoadingThreadDelayRenderWorkWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    RenderWorker* m_item;
    std::int32_t m_count;
};

// The process thread's hop: at count 2 the item goes to the render thread, else the chain starts again with
// count + 1.
class ProcessThreadDelayRenderWorkWorker : public PooledWorker<ProcessThreadDelayRenderWorkWorker, RenderThread>
{
public:
    ProcessThreadDelayRenderWorkWorker(RenderWorker* item, std::int32_t count) : m_item(item), m_count(count) {}
    ~ProcessThreadDelayRenderWorkWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    RenderWorker* m_item;
    std::int32_t m_count;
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
