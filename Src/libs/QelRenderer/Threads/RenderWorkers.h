#pragma once  // Src/libs/QelRenderer/Threads/RenderWorkers.h
#include <cstdint>

#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;

// Enters a render step's name hash and bit in the device's step map.
class RegisterRenderStepWorker : public PooledWorker<RegisterRenderStepWorker, Renderer>
{
public:
    RegisterRenderStepWorker(std::uint32_t nameHash, std::uint32_t bit) : m_nameHash(nameHash), m_bit(bit) {}
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    std::uint32_t m_nameHash;
    std::uint32_t m_bit;
};

// Ends the render thread: closes a frame in lane 2 and answers false.
class ReleaseRendererWorker : public PooledWorker<ReleaseRendererWorker, Renderer>
{
public:
    bool IsBlocking() const override { return true; }
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer*) override { return false; }
};

// The render thread's hop of the delay chain: hands the item on to the loading thread. Runs in the item's lane.
class RenderThreadDelayRenderWorkWorker
    : public CarrierWorker<RenderThreadDelayRenderWorkWorker, Renderer, RenderWorker>
{
public:
    using CarrierWorker::CarrierWorker;
    std::int32_t GetLane() const override { return m_item != nullptr ? m_item->GetLane() : 0; }
    bool DoWork(Renderer*) override;
};

// Deletes a bucket whose last reference went, after withdrawing the retries aimed at it. Owns the bucket: one
// that is never run is deleted with the item.
class DeleteBucketWorker : public PooledWorker<DeleteBucketWorker, Renderer>
{
public:
    explicit DeleteBucketWorker(Bucket* bucket) : m_bucket(bucket) {}
    ~DeleteBucketWorker() override;
    std::int32_t GetLane() const override { return 2; }
    std::uint64_t GetKey() const override { return KeyOf(m_bucket); }
    bool DoWork(Renderer*) override;

private:
    Bucket* m_bucket;
};

// Mode 1: the bucket's effect library compiles the effects waiting for a first compile; mode 0: it rebuilds every
// effect, with the value as the reparse flag. Holds one reference on the bucket; its key is the bucket.
class RebuildShadersWorker : public PooledWorker<RebuildShadersWorker, Renderer>
{
public:
    static constexpr std::uint8_t MODE_REBUILD = 0;
    static constexpr std::uint8_t MODE_COMPILE_PENDING = 1;

    RebuildShadersWorker(Bucket* bucket, std::int32_t value, std::uint8_t mode);
    ~RebuildShadersWorker() override;
    std::int32_t GetLane() const override { return 2; }
    std::uint64_t GetKey() const override { return KeyOf(m_bucket); }
    bool DoWork(Renderer* renderer) override;

private:
    Bucket* m_bucket;
    std::int32_t m_value;
    std::uint8_t m_mode;
};
}
