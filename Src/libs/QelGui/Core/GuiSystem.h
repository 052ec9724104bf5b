#pragma once  // Src/libs/QelGui/Core/GuiSystem.h
#include "QelGui/Core/DrawContext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QelRenderer
{
class EffectCompiler;
class RenderThread;
}

namespace QelGui
{
class BaseObj;
struct Look;
class ObjectRegistry;
class PointerManager;
class SoundPlayer;

// The one GUI system of the process: the object tree with its path map and looks, the pointer manager, the draw
// context, the sound player the widgets play through and the three GUI effects. Everything in the library
// reaches it through the one instance pointer. The game makes it once (GetInstance), feeds it the frame time,
// has the renderer owner run UpdateFrame once per frame, and deletes it at shutdown (DestroyInstance).
// Main thread only; no locks.
//
// Destruction is deferred while the tree is in use: a DestroyObject asked for while an event fires, a pointer
// operation, UpdateFrame or another destruction runs only marks the object (it then counts as absent for the
// path lookups) and is carried out when the outermost of those calls returns, so a handler may destroy its own
// object or an ancestor and the code that called it still finds them alive.
class GuiSystem
{
public:
    static constexpr std::uint32_t TEXTURE_FOLDER_SIZE = 512;

    // The instance, made on the first call (construction, then the one-time set-up); later calls return it and
    // ignore their arguments. creatorValue is kept and not used. renderThread [opt]: without one no effect is
    // made (headless tests).
    static GuiSystem* GetInstance(void* creatorValue, QelRenderer::RenderThread* renderThread);
    // The instance, or null; never makes one.
    static GuiSystem* Current() { return s_instance; }
    // Releases and deletes the instance and clears the instance pointer. Nothing without one.
    static void DestroyInstance();

    ~GuiSystem();
    GuiSystem(const GuiSystem&) = delete;
    GuiSystem& operator=(const GuiSystem&) = delete;

    // Stores the screen size and derives the rectangle, reciprocals and projection. Objects that depend on the
    // screen are refreshed by their own invalidation, not by this call.
    void SetScreenSize(std::uint16_t width, std::uint16_t height);
    // The per-frame update with the updating flag raised: the early pass (parents first) runs every visible
    // object's early updaters and draws its sub-objects; the late pass (last drawn first) runs the late updaters.
    void UpdateFrame();

    // The object of that full path, or null when absent, inside a look or being destroyed.
    BaseObj* FindObject(const char* path) const;
    // Destroys object and its subtree: children first, then the parent's "ChildDetachedEvent", then the object's
    // "DeleteEvent", then the delete. A root is never destroyed: its index is returned and nothing happens.
    // 0 otherwise (and for null). Deferred while the tree is in use (see the class).
    std::int32_t DestroyObject(BaseObj* object);

    // A new look of that name with its node under "LookRoot"; null when a look of that name exists or the look
    // list is full (logged).
    Look* CreateLook(const char* name);
    Look* FindLook(const char* name) const;

    // Deletes the pointer manager, then the looks, the objects and the roots; clears the render thread and
    // the effects. Runs once; the destructor runs it when nobody did.
    void Release();

    // Counts a call that uses the tree (an event firing, a pointer operation, UpdateFrame, a destruction); the
    // destructions asked for meanwhile run when the outermost scope ends.
    class BusyScope
    {
    public:
        explicit BusyScope(GuiSystem* system);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        GuiSystem* m_system;
    };

    ObjectRegistry* GetRegistry() const { return m_registry.get(); }
    PointerManager* GetPointerManager() const { return m_pointerManager.get(); }
    DrawContext& GetDrawContext() { return m_drawContext; }
    const DrawContext& GetDrawContext() const { return m_drawContext; }
    QelRenderer::RenderThread* GetRenderThread() const { return m_renderThread; }
    QelRenderer::EffectCompiler* GetImageEffect() const { return m_imageEffect; }
    QelRenderer::EffectCompiler* GetFontEffect() const { return m_fontEffect; }
    QelRenderer::EffectCompiler* GetOutlineFontEffect() const { return m_outlineFontEffect; }
    void* GetCreatorValue() const { return m_creatorValue; }
    std::uint32_t GetPendingDestructionCount() const { return static_cast<std::uint32_t>(m_pending.size()); }

    // Written directly: the sound player by the game (not owned), the updating flag by the renderer owner around
    // UpdateFrame and by the game around the frame-time write, the text generation by the renderer owner after
    // a device reset, the texture folder by the game.
    SoundPlayer* m_soundPlayer = nullptr;
    std::uint8_t m_updating = 0;
    std::int32_t m_textGeneration = 0;
    char m_textureFolder[TEXTURE_FOLDER_SIZE] = {};

private:
    GuiSystem(void* creatorValue, QelRenderer::RenderThread* renderThread);
    void SecondSetUp();
    void UpdateEarly(BaseObj& object);
    void UpdateLate(BaseObj& object);
    // Every step of one destruction, the object's children first.
    void DestroyNow(BaseObj& object);
    void RunPendingDestructions();

    static GuiSystem* s_instance;

    void* m_creatorValue;
    QelRenderer::RenderThread* m_renderThread;
    QelRenderer::EffectCompiler* m_imageEffect = nullptr;
    QelRenderer::EffectCompiler* m_fontEffect = nullptr;
    QelRenderer::EffectCompiler* m_outlineFontEffect = nullptr;
    std::unique_ptr<ObjectRegistry> m_registry;
    DrawContext m_drawContext;
    std::unique_ptr<PointerManager> m_pointerManager;
    std::uint32_t m_busyDepth = 0;
    std::vector<BaseObj*> m_pending;  // marked objects whose destruction waits for the outermost scope
};
}
