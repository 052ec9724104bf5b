#include "QelGui/Core/GuiSystem.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/SubObjects/SubObj.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>

namespace QelGui
{
GuiSystem* GuiSystem::s_instance = nullptr;

GuiSystem* GuiSystem::GetInstance(void* creatorValue, QelRenderer::RenderThread* renderThread)
{
    if (s_instance == nullptr)
    {
        s_instance = new GuiSystem(creatorValue, renderThread);
        s_instance->SecondSetUp();
    }
    return s_instance;
}

void GuiSystem::DestroyInstance()
{
    GuiSystem* system = s_instance;
    if (system == nullptr)
        return;
    system->Release();
    s_instance = nullptr;
    delete system;
}

GuiSystem::GuiSystem(void* creatorValue, QelRenderer::RenderThread* renderThread)
    : m_creatorValue(creatorValue),
      m_renderThread(renderThread),
      m_registry(std::make_unique<ObjectRegistry>()),
      m_pointerManager(std::make_unique<PointerManager>())
{
    QelRenderer::Bucket* bucket = renderThread != nullptr ? renderThread->GetDefaultBucket() : nullptr;
    if (bucket != nullptr)
    {
        m_imageEffect = bucket->GetEffect("Gui", "", false);
        m_fontEffect = bucket->GetEffect("GuiFont", "", false);
        m_outlineFontEffect = bucket->GetEffect("GuiFontOutline", "", false);
    }
}

GuiSystem::~GuiSystem()
{
    Release();
}

void GuiSystem::SecondSetUp()
{
    BaseObj* drawn = m_registry->GetRoot(ObjectRegistry::DRAWN_ROOT);
    m_pointerManager->SetRoot(drawn);
    // The root takes part in hit testing, so that a pointer over nothing else points at nothing.
    drawn->SetInteractTransparent(false);
}

void GuiSystem::SetScreenSize(std::uint16_t width, std::uint16_t height)
{
    m_drawContext.SetScreenSize(width, height);
}

void GuiSystem::UpdateFrame()
{
    if (m_registry == nullptr)
        return;
    BusyScope scope(this);
    BaseObj* drawn = m_registry->GetRoot(ObjectRegistry::DRAWN_ROOT);
    UpdateEarly(*drawn);
    UpdateLate(*drawn);
}

// Parents before children, children in drawing order: the order in which the GUI is drawn.
void GuiSystem::UpdateEarly(BaseObj& object)
{
    if (!object.m_visible)
        return;
    const BaseObj::Updaters& early = object.GetEarlyUpdaters();
    for (std::uint32_t i = 0; i < early.Count(); ++i)
        early.At(i)->Update();
    if (object.m_visible)
    {
        const BaseObj::SubObjs& subObjs = object.GetSubObjs();
        for (std::uint32_t i = 0; i < subObjs.Count(); ++i)
            subObjs.At(i)->Draw(m_imageEffect);
    }
    const BaseObj::Children& children = object.GetChildren();
    for (std::uint32_t i = 0; i < children.Count(); ++i)
        UpdateEarly(*children.At(i));
}

// The last drawn first, children before their parent: the top-most object under a pointer is tested first.
void GuiSystem::UpdateLate(BaseObj& object)
{
    if (!object.m_visible)
        return;
    const BaseObj::Children& children = object.GetChildren();
    for (std::uint32_t i = children.Count(); i > 0; --i)
    {
        if (i <= children.Count())
            UpdateLate(*children.At(i - 1));
    }
    const BaseObj::Updaters& late = object.GetLateUpdaters();
    for (std::uint32_t i = 0; i < late.Count(); ++i)
        late.At(i)->Update();
}

BaseObj* GuiSystem::FindObject(const char* path) const
{
    if (m_registry == nullptr || path == nullptr)
        return nullptr;
    BaseObj* found = m_registry->Lookup(Common::HashString(path));
    if (found == nullptr || found->GetLayer() == ObjectRegistry::LOOK_ROOT || found->IsGoing())
        return nullptr;
    return found;
}

// Two objects may share a path-map entry (full paths cut to the same characters, or two paths of one hash). The
// entry is cleared only when it holds this object, and the object goes whatever the map holds, so that a parent's
// destruction always ends; the being-destroyed mark is what stops a second destruction of the same object.
std::int32_t GuiSystem::DestroyObject(BaseObj* object)
{
    if (object == nullptr || m_registry == nullptr)
        return 0;
    const std::int32_t root = m_registry->RootIndexOf(object);
    if (root >= 0)
        return root;
    if (object->IsBeingDestroyed())
        return 0;
    object->MarkBeingDestroyed();
    if (m_busyDepth > 0)
    {
        m_pending.push_back(object);
        return 0;
    }
    BusyScope scope(this);
    DestroyNow(*object);
    return 0;
}

void GuiSystem::DestroyNow(BaseObj& object)
{
    std::erase(m_pending, &object);  // queued earlier: it goes now, with its ancestor
    object.MarkBeingDestroyed();
    m_registry->ClearEntryOf(&object);
    const PointerManager::Pointers pointers =
        m_pointerManager != nullptr ? m_pointerManager->GetPointers() : PointerManager::Pointers{};
    for (std::uint32_t i = 0; i < pointers.Count(); ++i)
    {
        Pointer* pointer = pointers.At(i);
        // Cleared whenever it is this object: one that moved away from a still pointer stays pointed otherwise.
        if (pointer->GetPointed() == &object)
            pointer->SetPointed(nullptr);
        if (pointer->GetPressed() == &object)
            pointer->ClearPressed();
        if (pointer->GetFocused() == &object)
            pointer->SetFocus(nullptr);
    }
    while (object.GetChildren().Count() > 0)
        DestroyNow(*object.GetChildren().At(0));
    if (BaseObj* parent = object.GetParent())
        parent->DetachChild(&object);
    ObjEventArgs args(&object);
    object.FireEvent(BaseObj::DELETE_EVENT, args);
    delete &object;
}

void GuiSystem::RunPendingDestructions()
{
    ++m_busyDepth;
    while (!m_pending.empty())
    {
        BaseObj* next = m_pending.front();
        m_pending.erase(m_pending.begin());
        DestroyNow(*next);
    }
    --m_busyDepth;
}

GuiSystem::BusyScope::BusyScope(GuiSystem* system) : m_system(system)
{
    if (m_system != nullptr)
        ++m_system->m_busyDepth;
}

GuiSystem::BusyScope::~BusyScope()
{
    if (m_system == nullptr)
        return;
    if (--m_system->m_busyDepth == 0 && !m_system->m_pending.empty())
        m_system->RunPendingDestructions();
}

Look* GuiSystem::CreateLook(const char* name)
{
    if (m_registry == nullptr || name == nullptr || FindLook(name) != nullptr)
        return nullptr;
    if (m_registry->GetLookCount() >= ObjectRegistry::LOOK_CAPACITY)
    {
        Common::DebugPrint("QelGui: %u looks are loaded; look \"%s\" is not made\n", ObjectRegistry::LOOK_CAPACITY,
            name);
        return nullptr;
    }
    Node* lookRoot = m_registry->GetRoot(ObjectRegistry::LOOK_ROOT);
    if (!BaseObj::MayCreateChild(lookRoot, name, "GuiSystem::CreateLook"))
        return nullptr;
    auto* node = new Node(name, lookRoot, nullptr, nullptr);
    node->CopyFrom(nullptr);
    m_registry->Enter(node);
    auto* look = new Look{name, node};
    m_registry->AddLook(look);
    return look;
}

Look* GuiSystem::FindLook(const char* name) const
{
    return m_registry != nullptr ? m_registry->FindLook(name) : nullptr;
}

void GuiSystem::Release()
{
    m_pointerManager.reset();
    m_registry.reset();
    m_pending.clear();
    m_renderThread = nullptr;
    m_imageEffect = nullptr;
    m_fontEffect = nullptr;
    m_outlineFontEffect = nullptr;
}
}
