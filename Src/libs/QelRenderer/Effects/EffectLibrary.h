#pragma once  // Src/libs/QelRenderer/Effects/EffectLibrary.h
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "QelRenderer/Effects/EffectCompiler.h"

namespace QelRenderer
{
class Bucket;
class Renderer;

// A bucket's effects: one per library key however many ask for it. Every map access takes the library's lock.
class EffectLibrary
{
public:
    explicit EffectLibrary(Bucket* bucket) : m_bucket(bucket) {}
    EffectLibrary(const EffectLibrary&) = delete;
    EffectLibrary& operator=(const EffectLibrary&) = delete;
    ~EffectLibrary();

    // The effect of that source, made (source set, the bucket stamped in, its key waiting for a first compile)
    // when there is none. Any thread.
    EffectCompiler* GetEffect(const char* name, const char* defines, bool leaveOutGlobalDefines);
    // EnsureCompiled for every waiting key's effect, then none wait. Render thread.
    void CompilePending(Renderer* renderer);
    // Takes every compiled effect's Direct3D effect into the retired list, empties its handle caches and, with
    // reparse, rebuilds its define list with the current global defines. Render thread.
    void Rebuild(Renderer* renderer, bool reparseDefines);
    // The effects' lost and reset calls, then the retired effects'. Render thread.
    void OnLostDevice();
    void OnResetDevice();
    // Every effect releases its device objects and goes; the retired effects are released. Render thread.
    void ReleaseAll(Renderer* renderer);

    std::size_t GetWaitingCount() const;
    std::size_t GetEffectCount() const;
    std::size_t GetRetiredCount() const;

private:
    Bucket* m_bucket;
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_waiting;
    std::map<std::uint32_t, std::unique_ptr<EffectCompiler>> m_effects;
    std::vector<D3D9::ID3DXEffect*> m_retired;  // one reference each
};
}
