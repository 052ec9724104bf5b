/*
 * Sets up an empty world on the null renderer for scene benchmarks and draws it frame by frame.
 * Check Ready before World or Frame, as a failed renderer leaves the world null.
 */
#pragma once  // Bench/BenchWorldScene.h
#include <memory>

#include "BenchRendererOwner.h"
#include "Common/Dt.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "World/CWorld.h"

namespace Bench
{
// The null renderer owner (in editor mode on request) current with an empty world, and the animation kit's
// memory on this thread.
class WorldScene
{
public:
    explicit WorldScene(const char* threadName, bool editor = false) : m_owner(editor)
    {
        m_ownsKitMemory = Havok::InitThreadMemory(threadName);
        if (!m_owner.Ready())
            return;
        SetCurrentRenderer(&m_owner.Get());
        m_world = std::make_unique<CWorld>();
        m_owner.Get().SetWorld(m_world.get());
        m_world->Init();
    }
    // Undoes the constructor in reverse: the world is unloaded and detached from the renderer
    // before it is deleted, then the current renderer is cleared while its owner still exists.
    ~WorldScene()
    {
        if (m_world)
        {
            m_world->Unload();
            m_owner.Get().SetWorld(nullptr);
            m_world.reset();
        }
        SetCurrentRenderer(nullptr);
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
    }
    WorldScene(const WorldScene&) = delete;
    WorldScene& operator=(const WorldScene&) = delete;

    bool Ready() const { return m_world != nullptr && m_world->GetOctree() != nullptr; }
    CWorld& World() { return *m_world; }

    // The world's Link commands, then the renderer's frame.
    void Frame(std::int32_t ms = 16)
    {
        {
            // The inner scope releases the octree's lock before Render starts.
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        m_owner.Get().Render(Common::Dt(ms));
    }

private:
    // Declared first, so destroyed last, after the world that was attached to its renderer.
    NullRendererOwner m_owner;
    std::unique_ptr<CWorld> m_world;
    bool m_ownsKitMemory = false;
};
}
