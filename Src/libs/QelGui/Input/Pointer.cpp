/*
 * Turns presses, releases, moves and wheel turns into calls of object handlers. A move leaves
 * m_pointed as it is and lists the pointer as moved; the object under it changes when HitTest runs
 * during an update and calls SetPointed, which takes the pointer off that list. Press and Release
 * depend on what is under the pointer now, so both first have a pending move settled. A press
 * keeps its target in m_pressed, which receives the moves and the release that follow.
 */
#include "QelGui/Input/Pointer.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Widgets/PointerObj.h"

#include "Common/Math/Matrix4.h"

namespace QelGui
{
namespace
{
using Handler = bool (BaseObj::*)(PointerEventArgs&);

// Offers an event to target when it is interactive; an object that is not focusable and leaves it unhandled
// passes it once to its focus owner, when that one is enabled and interactive. Never further up.
void Offer(BaseObj* target, Handler handler, PointerEventArgs& args)
{
    if (target == nullptr || !target->m_interactEnabled)
        return;
    if ((target->*handler)(args) || target->m_focusable)
        return;
    // The owner gets the same args object, so m_object still names the first target unless its
    // handler changed it.
    BaseObj* owner = target->GetFocusOwner();
    if (owner != nullptr && owner->IsEnabled() && owner->m_interactEnabled)
        (owner->*handler)(args);
}
}

Pointer::Pointer(PointerManager* manager) : m_manager(manager), m_name(PointerManager::WIN32_POINTER_NAME)
{
}

PointerEventArgs Pointer::MakeArgs(BaseObj* object, std::int32_t key, std::int32_t character) const
{
    PointerEventArgs args;
    args.m_object = object;
    args.m_pointer = const_cast<Pointer*>(this);
    args.m_key = key;
    args.m_character = character;
    return args;
}

// Every operation below holds the GUI system busy: an object a handler destroys goes when the operation ends.
void Pointer::SettleIfMoved()
{
    GuiSystem* system = GuiSystem::Current();
    if (system != nullptr && m_manager->IsMoved(this))
        system->SettleMovedPointers();
}

bool Pointer::Press(std::int32_t key, std::int32_t character, std::uint8_t modifiers)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    SettleIfMoved();
    // This test comes before any focus change, so a repeat runs no focus handlers either.
    if (m_pressed != nullptr && key == m_pressedKey && character == m_pressedCharacter)
        return true;  // the keyboard's repeat of the held key
    if (m_focusOnPress && (key == KeyImmediateClick || key == KeyClick))
        SetFocus(m_pointed);
    BaseObj* target = m_focused;
    if (target == nullptr)
    {
        m_pressedKey = -1;
        m_pressedCharacter = 0;
        return false;
    }
    // A pointed part of the focused object, one that names it as focus owner, gets the press
    // first; Offer can still pass it on to that owner.
    if (m_pointed != nullptr && m_pointed->GetFocusOwner() == target)
        target = m_pointed;
    PointerEventArgs args = MakeArgs(target, key, character);
    args.m_modifiers = modifiers;
    Offer(target, &BaseObj::OnButtonPressed, args);
    // The press is recorded even when no handler took it, so the following moves and the release
    // still go to target.
    m_pressed = target;
    m_pressedKey = key;
    m_pressedCharacter = character;
    return true;
}

bool Pointer::Release(std::int32_t key)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    SettleIfMoved();
    m_pressedKey = -1;
    m_pressedCharacter = 0;
    if (m_pressed == nullptr)
        return false;
    // The focus goes before the release is delivered, so OnFocusLost runs ahead of
    // OnButtonReleased. An object with m_focusKept set stays focused after the press.
    if (m_focusOnPress && m_focused != nullptr && !m_focused->m_focusKept)
        SetFocus(nullptr);
    // The args name the object under the pointer while the call goes to the pressed one, so a
    // handler can tell a release over itself from one elsewhere.
    PointerEventArgs args = MakeArgs(m_pointed, key, 0);
    Offer(m_pressed, &BaseObj::OnButtonReleased, args);
    m_pressed = nullptr;
    return true;
}

bool Pointer::Move(std::uint32_t x, std::uint32_t y)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    const float newX = static_cast<float>(x);
    const float newY = static_cast<float>(y);
    // Floats hold whole numbers up to 16777216 exactly, so for pixel positions this equality is
    // reliable.
    if (newX == m_x && newY == m_y)
        return false;
    m_manager->MarkMoved(this);
    PointerEventArgs args = MakeArgs(nullptr, m_pressedKey, m_pressedCharacter);
    // The deltas need the old position and must be taken before it is overwritten: from (10, 20)
    // to (13, 18) they are 3 and -2.
    args.m_dx = newX - m_x;
    args.m_dy = newY - m_y;
    m_x = newX;
    m_y = newY;
    PlacePointerObject();
    // The held press keeps the moves, even outside its object.
    BaseObj* target = m_pressed != nullptr ? m_pressed : m_pointed;
    if (target == nullptr)
        return false;
    args.m_object = target;
    Offer(target, &BaseObj::OnPointerMoved, args);
    return false;
}

bool Pointer::Scroll(float amount)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    if (m_focused == nullptr || amount == 0.0f)
        return false;
    PointerEventArgs args = MakeArgs(m_focused, -1, 0);
    args.m_wheel = amount;
    Offer(m_focused, &BaseObj::OnPointerScrolled, args);
    return true;
}

void Pointer::SetPointed(BaseObj* object)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    if (object != m_pointed)
    {
        PointerEventArgs args = MakeArgs(nullptr, m_pressedKey, m_pressedCharacter);
        if (m_pointed != nullptr)
        {
            args.m_object = m_pointed;
            Offer(m_pointed, &BaseObj::OnPointerLeft, args);
        }
        if (object != nullptr)
        {
            args.m_object = object;
            Offer(object, &BaseObj::OnPointerEntered, args);
        }
        // Set after both handlers, so GetPointed() still gives the old object while they run.
        m_pointed = object;
    }
    // Done for an unchanged object too: the move is settled either way, and the next press need
    // not settle it again.
    m_manager->GetMovedPointers().Remove(this);
}

void Pointer::SetFocus(BaseObj* object)
{
    GuiSystem::BusyScope scope(GuiSystem::Current());
    BaseObj* owner = object != nullptr ? object->GetFocusOwner() : nullptr;
    if (m_focused != nullptr && owner != m_focused)
    {
        PointerEventArgs args = MakeArgs(m_focused, -1, 0);
        // Called directly and not through Offer, so an object whose interaction was switched off
        // still learns that it lost the focus. m_focused still names it here, but already names
        // the new owner during OnFocusGot.
        m_focused->OnFocusLost(args);
    }
    m_focused = owner;
    if (owner != nullptr)
    {
        PointerEventArgs args = MakeArgs(owner, -1, 0);
        owner->OnFocusGot(args);
    }
}

bool Pointer::HitTest(BaseObj* object)
{
    if (object == nullptr)
        return false;
    GuiSystem::BusyScope scope(GuiSystem::Current());
    const GuiSystem* system = GuiSystem::Current();
    const bool updating = system != nullptr && system->m_updating != 0;
    // During an update the root is not tested against its clip at all: reaching it clears the
    // pointed object and reports no hit.
    if (updating && object == m_manager->GetRoot())
    {
        SetPointed(nullptr);
        return false;
    }
    bool over = false;
    // The screen clip is an upright rectangle and fits only an unturned object. For a turned one
    // the point is taken back through the inverse transform and compared with the local clip.
    if (object->IsAxisAligned())
    {
        over = object->GetScreenClip().Contains(m_x, m_y);
    }
    else
    {
        // Into the object's own unturned pixels.
        const std::array<float, 4> local =
            Math::TransformVector4(object->GetInverseTransform(), {m_x, m_y, 0.0f, 1.0f});
        over = object->GetLocalClip().Contains(local[0], local[1]);
    }
    if (!over)
        return false;
    if (updating)
        SetPointed(object);
    return true;
}

void Pointer::GetIntPosition(std::int32_t& x, std::int32_t& y) const
{
    x = static_cast<std::int32_t>(m_x);
    y = static_cast<std::int32_t>(m_y);
}

void Pointer::PlacePointerObject()
{
    if (m_pointerObj == nullptr)
        return;
    // With both scales zero the offsets are plain pixels: a pointer at (300, 200) gives {0, 300,
    // 0, 200}.
    const UDim2 position{0.0f, m_x, 0.0f, m_y};
    if (position == m_pointerObj->m_position)
        return;
    m_pointerObj->m_position = position;
    m_pointerObj->InvalidatePosition();
    m_pointerObj->InvalidateClipping();
}

void Pointer::LinkPointerObj(PointerObj* object)
{
    // The old widget is unlinked first, so linking the same widget again ends with its back link
    // set.
    if (m_pointerObj != nullptr)
        m_pointerObj->SetPointer(nullptr);
    m_pointerObj = object;
    if (object != nullptr)
        object->SetPointer(this);
}

// The destructor is private, so this is how a pointer ends. It does not touch the manager's lists;
// the caller must take the pointer off them, as ~Controller and PointerManager::Clear do.
void Pointer::Destroy()
{
    LinkPointerObj(nullptr);
    m_name.clear();
    m_pointed = nullptr;
    m_pressed = nullptr;
    m_focused = nullptr;
    delete this;
}
}
