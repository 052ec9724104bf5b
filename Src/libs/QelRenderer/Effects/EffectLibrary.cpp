/*
 * Keeps a bucket's effects in one map and separates making an effect from compiling it. GetEffect
 * only records the source and queues the key, CompilePending later walks that queue with a
 * renderer, and Rebuild moves the compiled Direct3D effects to a retired list that still gets the
 * lost and reset calls until ReleaseAll drops it. One mutex guards the map, the queue and the
 * list, so GetEffect waits while a compile pass runs.
 */
#include "QelRenderer/Effects/EffectLibrary.h"

#include <algorithm>

#include "QelRenderer/Core/NameHash.h"

namespace QelRenderer
{
EffectLibrary::~EffectLibrary()
{
    ReleaseAll(nullptr);
}

EffectCompiler* EffectLibrary::GetEffect(const char* name, const char* defines, bool leaveOutGlobalDefines)
{
    const std::uint32_t key = EffectCompiler::KeyOf(name, defines);
    std::lock_guard lock(m_lock);
    const auto found = m_effects.find(key);
    if (found != m_effects.end())
        return found->second.get();
    auto effect = std::make_unique<EffectCompiler>();
    effect->SetSource(name, defines, leaveOutGlobalDefines);
    effect->SetBucket(m_bucket);
    // Queued once per effect, since only the call that creates it gets here.
    m_waiting.push_back(key);
    return m_effects.emplace(key, std::move(effect)).first->second.get();
}

void EffectLibrary::CompilePending(Renderer* renderer)
{
    std::lock_guard lock(m_lock);
    for (std::uint32_t key : m_waiting)
    {
        const auto found = m_effects.find(key);
        if (found != m_effects.end())
            found->second->EnsureCompiled(renderer);
    }
    m_waiting.clear();
}

void EffectLibrary::Rebuild(Renderer*, bool reparseDefines)
{
    std::lock_guard lock(m_lock);
    // Room is made first, so push_back cannot throw between TakeEffect and the list taking over
    // the reference.
    m_retired.reserve(m_retired.size() + m_effects.size());
    for (auto& [key, effect] : m_effects)
    {
        D3D9::ID3DXEffect* compiled = effect->TakeEffect();
        if (compiled == nullptr)
            continue;
        m_retired.push_back(compiled);
        effect->ClearHandleCaches();
        if (reparseDefines)
            effect->RebuildDefineList();
    }
}

void EffectLibrary::OnLostDevice()
{
    std::lock_guard lock(m_lock);
    for (auto& [key, effect] : m_effects)
        effect->OnLostDevice();
    // Retired effects are still live Direct3D objects, and a Direct3D 9 reset fails while
    // default-pool resources are held, so they need the call too.
    for (D3D9::ID3DXEffect* retired : m_retired)
        retired->OnLostDevice();
}

void EffectLibrary::OnResetDevice()
{
    std::lock_guard lock(m_lock);
    for (auto& [key, effect] : m_effects)
        effect->OnResetDevice();
    for (D3D9::ID3DXEffect* retired : m_retired)
        retired->OnResetDevice();
}

void EffectLibrary::ReleaseAll(Renderer* renderer)
{
    std::lock_guard lock(m_lock);
    for (auto& [key, effect] : m_effects)
        effect->ReleaseDeviceObjects(renderer);
    // Destroys the effects, so pointers handed out by GetEffect are dead after this.
    m_effects.clear();
    m_waiting.clear();
    for (D3D9::ID3DXEffect* retired : m_retired)
        retired->Release();
    m_retired.clear();
}

std::size_t EffectLibrary::GetWaitingCount() const
{
    std::lock_guard lock(m_lock);
    return m_waiting.size();
}

std::size_t EffectLibrary::GetEffectCount() const
{
    std::lock_guard lock(m_lock);
    return m_effects.size();
}

std::size_t EffectLibrary::GetRetiredCount() const
{
    std::lock_guard lock(m_lock);
    return m_retired.size();
}
}
