#pragma once  // Src/libs/QelGui/Core/GuiSystem.h
#include "QelGui/Core/DrawContext.h"

#include "Common/Containers/CList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QelRenderer
{
class EffectCompiler;
class RenderThread;
class Texture;
}

namespace QelGui
{
class BaseObj;
class Font;
class Node;
class GuiTexture;
class Imageset;
struct Look;
class ObjectRegistry;
class PointerManager;
class SoundPlayer;
class SoundSubObj;
class StateSoundSubObj;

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
    static constexpr std::uint32_t TEXTURE_CAPACITY = 1024;
    static constexpr std::uint32_t IMAGESET_CAPACITY = 1024;
    static constexpr std::uint32_t FONT_CAPACITY = 128;
    static const char* const WHITE_IMAGESET;
    static const char* const WHITE_IMAGE;
    static const char* const WHITE_TEXTURE;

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
    // The hit tests of the late pass alone, with the updating flag raised: the moved pointers get the object now
    // under them, as the next frame would give it. A press or release that comes with its move goes there, not to
    // the object the pointer was over before.
    void SettleMovedPointers();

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

    // Layout and look files (LayoutFiles.cpp), each read through the one XML loader (who "Gui"). Every refusal
    // logs one line naming the file.
    // A new node named name under parent holding the file's "Layout" content; null for a null argument, a taken
    // name, a path holding "..", a file that does not load or one without "Layout".
    Node* LoadLayout(const char* file, ObjectRegistry* registry, const char* name, BaseObj* parent);
    // A plain node child recording its parent's look and prototype names; null for a null argument or a taken
    // name.
    Node* NewNode(BaseObj* parent, ObjectRegistry* registry, const char* name);
    // A clone of the look's direct child of that prototype name; null when a name is null or nothing is found.
    BaseObj* CreateFromLook(const char* lookName, ObjectRegistry* registry, const char* newName, BaseObj* parent,
                            const char* prototypeName);
    // A new object of the prototype's class copied from it (sub-objects and children cloned), entered in the path
    // map. Null for a null argument, a taken name, a class not built, or (logged) a parent that is the prototype
    // or lies under it, which would clone the clone again.
    BaseObj* CloneObject(const char* newName, ObjectRegistry* registry, BaseObj* parent,
                         const BaseObj* prototype);
    // The look named by the file's "Look" root, holding its prototypes; null on any refusal.
    Look* LoadLook(const char* file);
    // A new state of that name appended to the sound sub-object, copying prototype [opt]; null for a null
    // argument, a name the sub-object has or a full state list.
    StateSoundSubObj* AddStateSound(SoundSubObj* subObj, const char* name, const StateSoundSubObj* prototype);
    // The file a loader is reading, for the log lines of what it skips; null outside a load.
    const char* GetLoadingFile() const { return m_loadingFile; }

    // Textures. A record of that name (count 2: the list's and the caller's); null when one exists, or with one
    // log line when the list is full.
    GuiTexture* AcquireTexture(const char* name);
    // The record of that name with one more reference, or null.
    GuiTexture* FindTexture(const char* name) const;
    // Gives a reference back: a record left with only the list's own is released. Null is ignored.
    void GiveBackTexture(GuiTexture* texture);
    // Unlists and deletes the record of that name, posting its renderer texture's deletion when it owns one.
    void ReleaseTexture(const char* name);
    std::uint32_t GetTextureCount() const { return m_textures.Count(); }

    // Imagesets. Null when an imageset of that name exists, the list is full (logged), or no texture record of
    // textureName exists and no file is given; a new record loads the file from the texture folder.
    Imageset* CreateImageset(const char* textureName, const char* name, const char* textureFile);
    // Reads an imageset file (through the one XML loader, who "Gui"): the "Imageset" root's "name" and
    // "texture", then its images. Null, with one log line naming the file, on any refusal.
    Imageset* LoadImageset(const char* file);
    Imageset* FindImageset(const char* name) const;
    // An imageset over the record (one more reference) with one image named after it covering the texture.
    Imageset* CreateImagesetFromTexture(GuiTexture* texture, const char* name);
    // Unlists and deletes it; images still shown live on until their last user gives them back.
    void DeleteImageset(const char* name);
    std::uint32_t GetImagesetCount() const { return m_imagesets.Count(); }

    // Fonts. Reads the bitmap font file at path (at most 16 MiB, read whole) and lists it under name (cut to 127
    // characters). False, with one log line naming the file, when the path holds "..", the file cannot be read,
    // is not a version 3 bitmap font, the name is listed, the list is full or Font::Load refuses it; nothing is
    // listed or made then.
    bool LoadFont(const char* name, const char* path);
    bool HasFont(const char* name) const;
    // The font with one more reference, or null.
    Font* FindFont(const char* name) const;
    void DeleteFonts();
    std::uint32_t GetFontCount() const { return m_fonts.Count(); }

    // Deletes the pointer manager, then the looks, the objects and the roots, the draw buffers, the fonts, the
    // imagesets and the textures; clears the render thread and the effects. Runs once; the destructor runs it when
    // nobody did.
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
    // hitTestsOnly: the pointer updaters alone.
    void UpdateLate(BaseObj& object, bool hitTestsOnly = false);
    // Every step of one destruction, the object's children first.
    void DestroyNow(BaseObj& object);
    void RunPendingDestructions();
    void DeleteTextureRecord(std::uint32_t position);
    // A new imageset of that name may be listed; a full list is logged.
    bool MayListImageset(const char* name) const;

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
    CList<GuiTexture*, TEXTURE_CAPACITY> m_textures;
    CList<Font*, FONT_CAPACITY> m_fonts;
    const char* m_loadingFile = nullptr;
    CList<Imageset*, IMAGESET_CAPACITY> m_imagesets;
};
}
