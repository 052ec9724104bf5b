/*
 * Implements the GUI tree node: building and attaching objects, drawing order among siblings,
 * settings, pointer and focus handlers, state names and named events. Setters store a value and
 * mark updaters dirty; a later pass or a getter that calls Update runs the matching Compute
 * method, which may ask the parent's getter and so climb towards the root. State names follow from
 * the effective enabled and focus values, so those are marked dirty before a new state is chosen.
 * Child order and m_normalChildCount belong together: the normal children fill the front of the
 * list, the always-on-top ones the rest.
 */
#include "QelGui/Core/BaseObj.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/ListSearch.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/SubObjects/SubObj.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Updaters/EaseValueUpdater.h"
#include "QelGui/Updaters/FctUpdater.h"
#include "QelGui/Updaters/PointerUpdater.h"
#include "QelGui/Updaters/SubObjUpdaters.h"
#include "QelGui/Updaters/TooltipUpdater.h"
#include "QelGui/Updaters/ValueUpdaters.h"
#include "QelGui/Widgets/PointerObj.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QelGui
{
// The known-name lists compare by pointer, so registering one of these constants again adds
// nothing, whereas event lookup compares the characters.
const char* const BaseObj::ENABLED_STATE = "EnabledState";
const char* const BaseObj::DISABLED_STATE = "DisabledState";
const char* const BaseObj::POINTED_STATE = "PointedState";
const char* const BaseObj::FOCUSED_STATE = "FocusedState";

const char* const BaseObj::CHILD_ATTACHED_EVENT = "ChildAttachedEvent";
const char* const BaseObj::CHILD_DETACHED_EVENT = "ChildDetachedEvent";
const char* const BaseObj::SUB_OBJ_ADDED_EVENT = "SubObjAddedEvent";
const char* const BaseObj::SUB_OBJ_REMOVED_EVENT = "SubObjRemovedEvent";
const char* const BaseObj::DELETE_EVENT = "DeleteEvent";
const char* const BaseObj::FOCUS_GOT_EVENT = "FocusGotEvent";
const char* const BaseObj::FOCUS_LOST_EVENT = "FocusLostEvent";
// This text has no "Event" at its end, unlike its neighbours. Lookup is byte by byte, so a
// subscriber that spells the name out must write "EndEase".
const char* const BaseObj::END_EASE_EVENT = "EndEase";
const char* const BaseObj::POINTER_MOVED_EVENT = "PointerMovedEvent";
const char* const BaseObj::POINTER_ENTERED_EVENT = "PointerEnteredEvent";
const char* const BaseObj::POINTER_LEFT_EVENT = "PointerLeftEvent";
const char* const BaseObj::BUTTON_PRESSED_EVENT = "ButtonPressedEvent";
const char* const BaseObj::BUTTON_RELEASED_EVENT = "ButtonReleasedEvent";
const char* const BaseObj::POINTER_SCROLLED_EVENT = "PointerScrolledEvent";

namespace
{
// "parent/name" cut to the longest path an object keeps, as every object's full path is built.
std::string JoinedPath(const char* head, const char* separator, const char* tail)
{
    std::string path = head;
    path += separator;
    path += tail;
    // At most 511 characters stay. Paths that agree in their first 511 characters therefore become
    // equal and hash alike.
    if (path.size() >= BaseObj::PATH_SIZE)
        path.resize(BaseObj::PATH_SIZE - 1);
    return path;
}
}

BaseObj::BaseObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : m_parent(parent),
      m_name(name != nullptr ? name : ""),
      m_lookName(lookName != nullptr ? lookName : ""),
      m_prototypeName(prototypeName != nullptr ? prototypeName : "")
{
    // The layer is taken from the parent at construction, so an object made under a look carries
    // the look's layer, which FindByPath tests. A parentless object keeps layer 0 until SetLayer
    // is called.
    if (parent != nullptr)
    {
        m_fullPath = JoinedPath(parent->GetFullPath(), "/", m_name.c_str());
        m_layer = parent->m_layer;
    }
    else
    {
        m_fullPath = JoinedPath(m_name.c_str(), "", "");
    }
    // Hashed from the shortened path, as FindByPath hashes its own joined path, so both sides
    // agree even for a path that was cut.
    m_pathHash = Common::HashString(GetFullPath());

    // The early pass runs them in this order: the eases before the values they move, the geometry before the
    // sub-objects and states, the derived flags last.
    ObjUpdater* const early[] = {&m_redrawUpdater, &m_positionEase, &m_positionUpdater, &m_sizeEase, &m_sizeUpdater,
        &m_rotationEase, &m_orientationUpdater, &m_transformUpdater, &m_clippingUpdater, &m_subObjUpdater,
        &m_stateUpdater, &m_alphaEase, &m_alphaUpdater, &m_enabledUpdater, &m_focusableObjUpdater, &m_focusedUpdater};
    // The pointer hit test and the auto-repeat updater are not among these. The setters of those
    // features put them on the late list.
    for (ObjUpdater* updater : early)
        m_earlyUpdaters.InsertAt(m_earlyUpdaters.Count(), updater);

    for (const char* state : {ENABLED_STATE, DISABLED_STATE, POINTED_STATE, FOCUSED_STATE})
        RegisterKnownState(state);
    for (const char* event : {CHILD_ATTACHED_EVENT, CHILD_DETACHED_EVENT, SUB_OBJ_ADDED_EVENT, SUB_OBJ_REMOVED_EVENT,
             DELETE_EVENT, FOCUS_GOT_EVENT, FOCUS_LOST_EVENT, END_EASE_EVENT, POINTER_MOVED_EVENT,
             POINTER_ENTERED_EVENT, POINTER_LEFT_EVENT, BUTTON_PRESSED_EVENT, BUTTON_RELEASED_EVENT,
             POINTER_SCROLLED_EVENT})
        RegisterKnownEvent(event);
}

BaseObj::~BaseObj()
{
    // The name and updater lists are just emptied: the names are borrowed pointers and the
    // object's own updaters are members. Event entries and sub-objects are heap objects owned here
    // and are deleted one by one; the callbacks inside an entry belong to their subscribers.
    m_knownStates.Clear();
    m_knownEvents.Clear();
    m_autoChildren.Clear();
    m_autoSubObjs.Clear();
    for (std::uint32_t i = 0; i < m_events.Count(); ++i)
        delete m_events.At(i);
    m_events.Clear();
    m_earlyUpdaters.Clear();
    m_lateUpdaters.Clear();
    for (std::uint32_t i = 0; i < m_subObjs.Count(); ++i)
        delete m_subObjs.At(i);
    m_subObjs.Clear();
}

bool BaseObj::MayCreateChild(const BaseObj* parent, const char* name, const char* creator)
{
    // The null test comes first because the later checks and their messages read the parent and
    // the name.
    if (parent == nullptr || name == nullptr)
    {
        Common::DebugPrint("QelGui: %s: no %s given\n", creator, parent == nullptr ? "parent" : "name");
        return false;
    }
    // Siblings of one name would share a full path and therefore a path hash, which would make
    // path lookup ambiguous.
    if (parent->FindChild(name) != nullptr)
    {
        Common::DebugPrint("QelGui: %s: %s has a child named \"%s\" already\n", creator, parent->GetFullPath(), name);
        return false;
    }
    // Refusing here, before anything is allocated, keeps a creator from building an object that
    // AttachChild would then turn away.
    if (parent->m_children.Count() >= CHILD_CAPACITY)
    {
        Common::DebugPrint("QelGui: %s: %s holds %u children; \"%s\" is not made\n", creator, parent->GetFullPath(),
            CHILD_CAPACITY, name);
        return false;
    }
    return true;
}

BaseObj* BaseObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    if (registry == nullptr || !MayCreateChild(parent, name, "BaseObj::Create"))
        return nullptr;
    auto* object = new BaseObj(name, parent, parent->GetLookName(), parent->GetPrototypeName());
    // With no source, CopyFrom just attaches the object and gives it its first state. Handlers of
    // "ChildAttachedEvent" thus run before the object is entered in the registry.
    object->CopyFrom(nullptr);
    registry->Enter(object);
    return object;
}

const char* BaseObj::GetType() const
{
    return "BaseObj";
}

void BaseObj::CopyFrom(const BaseObj* source)
{
    if (source != nullptr)
    {
        for (std::uint32_t i = 0; i < source->m_subObjs.Count(); ++i)
        {
            // The clone is made for this object as owner, which AttachSubObj requires.
            // AttachSubObj returns nothing, so looking the name up again shows whether the clone
            // was taken; if another sub-object answers to that name, or none does, the clone still
            // belongs to this loop and is deleted.
            SubObj* clone = source->m_subObjs.At(i)->Clone(this);
            if (clone == nullptr)
                continue;
            AttachSubObj(clone);
            if (FindSubObj(clone->GetName()) != clone)
                delete clone;  // refused: the list was full
        }
        // Without a running GUI system the children are left out, while the settings below are
        // still copied.
        if (GuiSystem* system = GuiSystem::Current())
        {
            for (std::uint32_t i = 0; i < source->m_children.Count(); ++i)
            {
                const BaseObj* child = source->m_children.At(i);
                system->CloneObject(child->GetName(), system->GetRegistry(), this, child);
            }
        }
        // Mode 0 copies the placement as stored; mode 1 would turn it into a pixel difference from
        // this object's current placement.
        SetRotation(static_cast<std::int16_t>(source->m_rotation));
        SetPosition(source->m_position, 0);
        SetSize(source->m_size, 0);
        SetInheritOrientation(source->m_inheritOrientation);
        SetInheritPosition(source->m_inheritPosition);
        SetInheritSize(source->m_inheritSize);
        m_visible = source->m_visible;
        SetEnabled(source->m_enabled);
        SetAlpha(source->m_alpha);
        SetInheritAlpha(source->m_inheritAlpha);
        SetClippedByParent(source->m_clippedByParent);
        SetInteractEnabled(source->m_interactEnabled);
        SetInteractTransparent(source->m_interactTransparent);
        m_focusKept = source->m_focusKept;
        // This has to follow SetInteractTransparent, which clears the focusable flag when it
        // switches transparency on.
        SetFocusable(source->m_focusable);
        SetInheritFocus(source->m_inheritFocus);
        SetAutoRepeatPressEnabled(source->m_autoRepeatPressEnabled);
        m_autoRepeatPressRate = source->m_autoRepeatPressRate;
        m_autoRepeatPressDelay = source->m_autoRepeatPressDelay;
        m_changePointerEnabled = source->m_changePointerEnabled;
        std::memcpy(m_changePointerState, source->m_changePointerState, CHANGE_POINTER_STATE_SIZE);
        SetTooltipText(source->GetTooltipText());
        // Written directly, because SetAlwaysOnTop would move this object within the parent's list
        // and adjust the parent's count before it has a place there.
        m_alwaysOnTop = source->m_alwaysOnTop;  // the attachment below puts it in its group
    }
    // Attachment comes after the copying, so handlers of the parent's event see the object with
    // its sub-objects, children and settings in place.
    if (m_parent != nullptr)
        m_parent->AttachChild(this);
    // The state is computed for this object instead of copied from the source, since it depends on
    // the new parent's enabled and focus values.
    SetState(GetStateName());
}

void BaseObj::InvalidateRedraw()
{
    m_redrawUpdater.Invalidate();
}

void BaseObj::InvalidatePosition()
{
    m_positionUpdater.Invalidate();
    m_transformUpdater.Invalidate();
}

void BaseObj::InvalidateSize()
{
    m_sizeUpdater.Invalidate();
    m_transformUpdater.Invalidate();
}

void BaseObj::InvalidateOrientation()
{
    m_orientationUpdater.Invalidate();
    m_transformUpdater.Invalidate();
}

void BaseObj::InvalidateEnabled()
{
    m_enabledUpdater.Invalidate();
}

void BaseObj::InvalidateAlpha()
{
    m_alphaUpdater.Invalidate();
}

void BaseObj::InvalidateClipping()
{
    m_clippingUpdater.Invalidate();
}

void BaseObj::InvalidateFocusable()
{
    m_focusableObjUpdater.Invalidate();
}

void BaseObj::InvalidateFocused()
{
    m_focusedUpdater.Invalidate();
}

void BaseObj::AddSubObjUpdate(SubObj* subObj)
{
    // The redraw of single sub-objects is not decided here; the updater keeps the list that
    // DetachSubObj must later clear of the pointer.
    m_subObjUpdater.Add(subObj);
}

void BaseObj::AttachChild(BaseObj* child)
{
    if (child == nullptr)
        return;
    if (m_children.Count() >= CHILD_CAPACITY)
    {
        Common::DebugPrint("QelGui: %s holds %u children; %s is not attached\n", GetFullPath(), CHILD_CAPACITY,
            child->GetFullPath());
        return;
    }
    // With three normal children and one on top, a new normal child goes to index 3, ahead of the
    // top one, and a new top child to index 4. The always-on-top flag must therefore be right
    // before attachment.
    const std::uint32_t position =
        child->m_alwaysOnTop ? m_children.Count() : static_cast<std::uint32_t>(m_normalChildCount);
    if (!m_children.InsertAt(position, child))
    {
        Common::DebugPrint("QelGui: %s: no memory for one more child; %s is not attached\n", GetFullPath(),
            child->GetFullPath());
        return;
    }
    // Counted after the insertion has succeeded, so m_normalChildCount stays the index at which
    // the always-on-top group begins.
    if (!child->m_alwaysOnTop)
        ++m_normalChildCount;
    child->m_parent = this;
    ObjEventArgs args(child);
    FireEvent(CHILD_ATTACHED_EVENT, args);
}

void BaseObj::DetachChild(BaseObj* child)
{
    if (child == nullptr)
        return;
    // The event goes out while the child is still listed and still has its parent, so handlers can
    // read its place in the tree.
    ObjEventArgs args(child);
    FireEvent(CHILD_DETACHED_EVENT, args);
    if (m_children.Remove(child) && !child->m_alwaysOnTop)
        --m_normalChildCount;
    child->m_parent = nullptr;
}

void BaseObj::AttachSubObj(SubObj* subObj)
{
    // The insertion stands last in the condition, so a sub-object that fails an earlier test never
    // reaches the list. On refusal ownership stays with the caller, who can tell by looking the
    // name up.
    if (subObj == nullptr || subObj->GetOwner() != this || FindSubObj(subObj->GetName()) != nullptr ||
        !m_subObjs.InsertAt(m_subObjs.Count(), subObj))
        return;
    m_stateUpdater.Invalidate();
    SubObjEventArgs args(subObj);
    FireEvent(SUB_OBJ_ADDED_EVENT, args);
}

void BaseObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    // Comparing the found pointer, not just the name, keeps a namesake that is not listed here
    // from removing the listed one.
    if (subObj == nullptr || m_subObjs.FindByName(subObj->GetName()) != subObj)
        return;
    SubObjEventArgs args(subObj);
    FireEvent(SUB_OBJ_REMOVED_EVENT, args);
    // The updater must forget the sub-object before it may be deleted, or it would keep a dangling
    // pointer.
    m_subObjUpdater.Remove(subObj);
    m_subObjs.Remove(subObj);
    if (deleteIt)
        delete subObj;
}

// Mode 1 of SetPosition and SetSize: the value's screen pixels less those of the current absolute value.
UDim2 BaseObj::PixelsRelativeTo(const UDim2& value, ObjUpdater& updater, const UDim2& absolute)
{
    // The absolute parameter refers to this object's own member, so the refresh has to run before
    // it is read. If the current value comes to 200 by 100 pixels and the wanted one to 300 by
    // 150, the result is {0, 100, 0, 50}.
    updater.Update();
    const Vector2 reciprocal = ScreenReciprocal();
    const Vector2 target = UnifiedToPixels(value, reciprocal);
    const Vector2 current = UnifiedToPixels(absolute, reciprocal);
    return {0.0f, target.x - current.x, 0.0f, target.y - current.y};
}

void BaseObj::SetPosition(const UDim2& value, std::int32_t mode)
{
    const UDim2 result = mode == 1 ? PixelsRelativeTo(value, m_positionUpdater, m_absolutePosition) : value;
    // An unchanged value marks nothing, which keeps a caller that sets the same position every
    // frame from causing recomputation. For mode 1 the comparison uses the converted value.
    if (result == m_position)
        return;
    m_position = result;
    InvalidatePosition();
    InvalidateClipping();
}

UDim2 BaseObj::PixelOffsets(const UDim2& value)
{
    // A value that comes to 12 by 8 screen pixels is returned as {0, 12, 0, 8}.
    const Vector2 pixels = UnifiedToPixels(value, ScreenReciprocal());
    return {0.0f, pixels.x, 0.0f, pixels.y};
}

void BaseObj::EasePosition(const UDim2& target, float duration, const EaseFunction* ease, std::int32_t mode)
{
    // The steps of the ease reach the object through PositionSetter, and so through SetPosition
    // with mode 0, which marks the dependent values.
    m_positionEase.Start(target, duration, ease, mode);
}

void BaseObj::MovePosition(const UDim2& delta, std::int32_t mode)
{
    const UDim2 step = mode == 1 ? PixelOffsets(delta) : delta;
    if (step == ZERO_UDIM2)
        return;
    // The step is added component by component to the stored position, not to the absolute one, so
    // parent placement plays no part here.
    m_position = m_position + step;
    InvalidatePosition();
    InvalidateClipping();
}

void BaseObj::SetSize(const UDim2& value, std::int32_t mode)
{
    const UDim2 result = mode == 1 ? PixelsRelativeTo(value, m_sizeUpdater, m_absoluteSize) : value;
    if (result == m_size)
        return;
    m_size = result;
    // A new size marks the redraw as well, which a new position does not.
    InvalidateRedraw();
    InvalidateSize();
    InvalidateClipping();
}

void BaseObj::EaseSize(const UDim2& target, float duration, const EaseFunction* ease, std::int32_t mode)
{
    m_sizeEase.Start(target, duration, ease, mode);
}

void BaseObj::ScaleSize(const UDim2& factors, std::int32_t mode)
{
    // The converted value serves the zero test alone; the multiplication below uses the factors as
    // given. Factors that test as zero leave the size as it is instead of collapsing it.
    const UDim2 tested = mode == 1 ? PixelOffsets(factors) : factors;
    if (tested == ZERO_UDIM2)
        return;
    // Offsets are multiplied too, so a factor of 0 drops them and 1 keeps them. A size of {1, 20,
    // 1, 10} with factors {0.5, 1, 0.5, 1} becomes {0.5, 20, 0.5, 10}.
    m_size.xScale *= factors.xScale;
    m_size.xOffset *= factors.xOffset;
    m_size.yScale *= factors.yScale;
    m_size.yOffset *= factors.yOffset;
    InvalidateRedraw();
    InvalidateSize();
    InvalidateClipping();
}

void BaseObj::SetRotation(std::int16_t degrees)
{
    // The remainder keeps the sign of its left operand in C++, hence the correction: -90 becomes
    // 270, while 450 becomes 90 and -360 becomes 0.
    std::int32_t normalised = degrees % 360;
    if (normalised < 0)
        normalised += 360;
    if (normalised == m_rotation)
        return;
    m_rotation = static_cast<std::uint16_t>(normalised);
    InvalidatePosition();
    InvalidateOrientation();
    InvalidateClipping();
}

void BaseObj::EaseRotation(std::int16_t target, float duration, const EaseFunction* ease, std::int32_t mode)
{
    m_rotationEase.Start(target, duration, ease, mode);
}

void BaseObj::Rotate(std::int16_t degrees)
{
    const std::int32_t turn = degrees % 360;
    if (turn == 0)
        return;
    // The stored angle is 0 to 359 and the turn -359 to 359, so the sum lies between -359 and 718
    // and fits the type. One addition of 360 is enough below zero: 10 turned by -30 gives -20,
    // then 340; 350 turned by 20 gives 370, then 10.
    std::int32_t sum = static_cast<std::int16_t>(m_rotation + turn);
    if (sum < 0)
        sum += 360;
    m_rotation = static_cast<std::uint16_t>(sum % 360);
    InvalidateOrientation();
    InvalidateClipping();
}

void BaseObj::SetInheritOrientation(bool value)
{
    if (value == m_inheritOrientation)
        return;
    m_inheritOrientation = value;
    InvalidateOrientation();
}

void BaseObj::SetInheritPosition(bool value)
{
    if (value == m_inheritPosition)
        return;
    m_inheritPosition = value;
    InvalidatePosition();
    InvalidateClipping();
}

void BaseObj::SetInheritSize(bool value)
{
    if (value == m_inheritSize)
        return;
    m_inheritSize = value;
    InvalidateRedraw();
    InvalidateSize();
    InvalidateClipping();
}

void BaseObj::SetInheritAlpha(bool value)
{
    if (value == m_inheritAlpha)
        return;
    m_inheritAlpha = value;
    InvalidateAlpha();
    InvalidateRedraw();
}

bool BaseObj::OnPointerMoved(PointerEventArgs& args)
{
    // The callbacks' results are dropped and the event counts as unhandled, unlike presses,
    // releases and scrolling, where a callback can claim it.
    FireEvent(POINTER_MOVED_EVENT, args);
    return false;
}

bool BaseObj::OnPointerEntered(PointerEventArgs& args)
{
    // Without a pointer, or for one that has no pointer object, the cursor and tooltip steps are
    // skipped; the object's own state and event still follow.
    if (PointerObj* cursor = args.m_pointer != nullptr ? args.m_pointer->GetPointerObj() : nullptr)
    {
        if (m_changePointerEnabled)
            cursor->SetState(m_changePointerState);
        if (m_tooltipText.has_value() && !m_tooltipText->empty())
            cursor->GetTooltipUpdater().ShowTooltip(m_tooltipText->c_str());
    }
    // Set before GetStateName is called, so that an override of that virtual method can take the
    // pointer into account; the version here does not read the flag.
    m_pointed = true;
    SetState(GetStateName());
    FireEvent(POINTER_ENTERED_EVENT, args);
    return false;
}

bool BaseObj::OnPointerLeft(PointerEventArgs& args)
{
    if (PointerObj* cursor = args.m_pointer != nullptr ? args.m_pointer->GetPointerObj() : nullptr)
    {
        if (m_changePointerEnabled)
            cursor->SetState(cursor->GetDefaultPointerState());
        if (m_tooltipText.has_value())
            cursor->GetTooltipUpdater().HideTooltip();
    }
    // With m_stopRepeatOnLeave off, leaving does not disarm the repeat, and OnButtonReleased is
    // what ends it.
    if (m_stopRepeatOnLeave)
        m_autoRepeatUpdater.Disarm();
    m_pointed = false;
    SetState(GetStateName());
    FireEvent(POINTER_LEFT_EVENT, args);
    return false;
}

bool BaseObj::OnPointerScrolled(PointerEventArgs& args)
{
    return FireEvent(POINTER_SCROLLED_EVENT, args);
}

bool BaseObj::OnButtonPressed(PointerEventArgs& args)
{
    // A press arms the repeat without looking at m_autoRepeatPressEnabled. That setting decides
    // instead whether the updater stands on the late list.
    m_autoRepeatUpdater.Arm(args);
    return FireEvent(BUTTON_PRESSED_EVENT, args);
}

bool BaseObj::OnButtonReleased(PointerEventArgs& args)
{
    m_autoRepeatUpdater.Disarm();
    return FireEvent(BUTTON_RELEASED_EVENT, args);
}

bool BaseObj::OnFocusGot(ObjEventArgs& args)
{
    // The order matters: GetStateName reads the effective focus through its updater, which must be
    // marked dirty first or the old state would be chosen. The event comes last, so callbacks see
    // the new state.
    m_focused = true;
    InvalidateFocused();
    SetState(GetStateName());
    FireEvent(FOCUS_GOT_EVENT, args);
    return true;
}

bool BaseObj::OnFocusLost(ObjEventArgs& args)
{
    // Losing the own focus need not end the focused state: with a focused ancestor GetStateName
    // still returns "FocusedState".
    m_focused = false;
    InvalidateFocused();
    SetState(GetStateName());
    FireEvent(FOCUS_LOST_EVENT, args);
    return true;
}

bool BaseObj::OnEndEase(ObjEventArgs& args)
{
    FireEvent(END_EASE_EVENT, args);
    return true;
}

void BaseObj::SetState(const char* name)
{
    if (name == nullptr || m_state == name)
        return;
    // The length is checked before either string changes, so a refused name leaves both the
    // current and the previous state intact. A name of 63 characters passes, one of 64 does not.
    const std::size_t length = std::strlen(name);
    if (length >= STATE_SIZE)
    {
        Common::DebugPrint("QelGui: %s: state \"%.40s...\" has %zu characters; at most %u are allowed\n", GetFullPath(),
            name, length, STATE_SIZE - 1);
        return;
    }
    // Going from "EnabledState" to "DisabledState" leaves "EnabledState" as the previous state.
    // Just one step back is kept.
    m_previousState.swap(m_state);
    m_state.assign(name, length);
    m_stateUpdater.Invalidate();
}

const char* BaseObj::GetStateName()
{
    // Being disabled outranks focus, so a focused object under a disabled parent gets
    // "DisabledState". Both calls refresh their value first, which is why this method is not
    // const.
    if (!IsEnabled())
        return DISABLED_STATE;
    return IsEffectivelyFocused() ? FOCUSED_STATE : ENABLED_STATE;
}

BaseObj* BaseObj::FindChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Searches the direct children alone; FindByPath is the way to deeper objects.
    for (std::uint32_t i = 0; i < m_children.Count(); ++i)
    {
        BaseObj* child = m_children.At(i);
        if (child->m_name == name)
            return child;
    }
    return nullptr;
}

BaseObj* BaseObj::FindByPath(const char* path) const
{
    const GuiSystem* system = GuiSystem::Current();
    if (path == nullptr || system == nullptr || system->GetRegistry() == nullptr)
        return nullptr;
    // From an object at "Root", both "a/b" and "/a/b" lead to "Root/a/b"; a leading slash does not
    // restart at the top. The cut to the longest path matches the one made when objects are built,
    // so the hashes can meet.
    const std::string fullPath = JoinedPath(GetFullPath(), path[0] == '/' ? "" : "/", path);
    BaseObj* found = system->GetRegistry()->Lookup(Common::HashString(fullPath.c_str()));
    // An object whose ancestor is being destroyed counts as absent too, although the registry may
    // still return it.
    if (found == nullptr || found->m_layer == ObjectRegistry::LOOK_ROOT || found->IsGoing())
        return nullptr;
    return found;
}

SubObj* BaseObj::FindSubObj(const char* name) const
{
    return m_subObjs.FindByName(name);
}

void BaseObj::SetAlwaysOnTop(bool value)
{
    if (m_parent == nullptr || value == m_alwaysOnTop)
        return;
    // The flag is set before the move because the move picks the group from it. Switched on, the
    // child goes to the very end of the list; switched off, to index 0, behind all its siblings.
    // The count then shifts the group border by one to include or exclude it.
    m_alwaysOnTop = value;
    if (value)
    {
        m_parent->MoveChildToFront(this);
        --m_parent->m_normalChildCount;
    }
    else
    {
        m_parent->MoveChildToBack(this);
        ++m_parent->m_normalChildCount;
    }
}

void BaseObj::MoveChildToFront(BaseObj* child)
{
    const std::int32_t position = PositionIn(m_children, child);
    if (position < 0)
        return;
    const std::int32_t target =
        child->m_alwaysOnTop ? static_cast<std::int32_t>(m_children.Count()) : m_normalChildCount;
    // The last index of the group is target - 1, and removing the child first moves its followers
    // down by one. With normal children A, B, C and one on top, A goes from 0 to index 2, giving
    // B, C, A and then the top one.
    if (position == target - 1)
        return;
    m_children.RemoveAt(static_cast<std::uint32_t>(position));
    m_children.InsertAt(static_cast<std::uint32_t>(target - 1), child);
}

void BaseObj::MoveChildToBack(BaseObj* child)
{
    const std::int32_t position = PositionIn(m_children, child);
    if (position < 0)
        return;
    // The target is the first index of the child's group. Nothing ahead of it moves when the child
    // is taken out, so unlike MoveChildToFront no correction by one is needed.
    const std::int32_t target = child->m_alwaysOnTop ? m_normalChildCount : 0;
    if (position == target)
        return;
    m_children.RemoveAt(static_cast<std::uint32_t>(position));
    m_children.InsertAt(static_cast<std::uint32_t>(target), child);
}

void BaseObj::MoveDown(BaseObj* child)
{
    const std::int32_t position = PositionIn(m_children, child);
    if (position < 0)
        return;
    // The first child of a group stays where it is. Stepping below the group's start would put an
    // always-on-top child among the normal ones and break the border that m_normalChildCount
    // marks.
    const std::int32_t groupStart = child->m_alwaysOnTop ? m_normalChildCount : 0;
    if (position - 1 < groupStart)
        return;
    m_children.RemoveAt(static_cast<std::uint32_t>(position));
    m_children.InsertAt(static_cast<std::uint32_t>(position - 1), child);
}

void BaseObj::SetEnabled(bool value)
{
    if (value == m_enabled)
        return;
    m_enabled = value;
    // Marked before the state is chosen, since GetStateName reads the effective value through this
    // updater.
    InvalidateEnabled();
    SetState(GetStateName());
}

bool BaseObj::IsEnabled()
{
    m_enabledUpdater.Update();
    return m_effectivelyEnabled;
}

void BaseObj::SetAlpha(float value)
{
    // std::clamp passes NaN through, and the text layout casts the alpha to a byte.
    if (std::isnan(value))
        return;
    // A value of 1.5 is stored as 1, so setting it on a fully opaque object changes and marks
    // nothing.
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    if (clamped == m_alpha)
        return;
    m_alpha = clamped;
    InvalidateAlpha();
    InvalidateRedraw();
}

void BaseObj::EaseAlpha(float target, float duration, const EaseFunction* ease, std::int32_t mode)
{
    m_alphaEase.Start(target, duration, ease, mode);
}

float BaseObj::GetEffectiveAlpha()
{
    m_alphaUpdater.Update();
    return m_effectiveAlpha;
}

void BaseObj::SetInteractTransparent(bool value)
{
    if (value == m_interactTransparent)
        return;
    m_interactTransparent = value;
    if (value)
    {
        // Written directly, not through SetInteractEnabled or SetFocusable; the focus owner is
        // marked by hand because descendants may have resolved to this object.
        m_interactEnabled = false;
        if (m_focusable)
        {
            m_focusable = false;
            InvalidateFocusable();
        }
        RemoveUpdater(&m_pointerUpdater);
    }
    else if (!m_interactEnabled)
    {
        AddLateUpdater(&m_pointerUpdater);
    }
}

void BaseObj::SetInteractEnabled(bool value)
{
    if (value == m_interactEnabled)
        return;
    m_interactEnabled = value;
    if (value)
    {
        // Interactive and transparent exclude each other, so switching interaction on clears the
        // transparent flag here just as the other setter clears this one.
        m_interactTransparent = false;
        AddLateUpdater(&m_pointerUpdater);
    }
}

void BaseObj::SetFocusable(bool value)
{
    if (value == m_focusable)
        return;
    m_focusable = value;
    InvalidateFocusable();
}

void BaseObj::SetInheritFocus(bool value)
{
    if (value == m_inheritFocus)
        return;
    m_inheritFocus = value;
    InvalidateFocused();
}

void BaseObj::SetClippedByParent(bool value)
{
    if (value == m_clippedByParent)
        return;
    m_clippedByParent = value;
    InvalidateClipping();
    InvalidateRedraw();
}

void BaseObj::SetAutoRepeatPressEnabled(bool value)
{
    if (value == m_autoRepeatPressEnabled)
        return;
    m_autoRepeatPressEnabled = value;
    // The list holds an updater once, so switching on cannot make it run twice in a pass.
    if (value)
        AddLateUpdater(&m_autoRepeatUpdater);
    else
        RemoveUpdater(&m_autoRepeatUpdater);
}

void BaseObj::SetTooltipText(const char* text)
{
    m_tooltipText.reset();
    // Null removes the tooltip, while an empty text is kept as a value for which OnPointerEntered
    // shows nothing.
    if (text != nullptr)
        m_tooltipText = text;
}

BaseObj* BaseObj::GetFocusOwner()
{
    m_focusableObjUpdater.Update();
    return m_focusOwner;
}

bool BaseObj::IsEffectivelyFocused()
{
    m_focusedUpdater.Update();
    return m_effectivelyFocused;
}

void BaseObj::ComputeEnabled()
{
    // An object that is itself disabled does not ask its parent. Otherwise the question climbs
    // until a disabled ancestor or the root answers it.
    m_effectivelyEnabled = m_enabled && (m_parent == nullptr || m_parent->IsEnabled());
}

void BaseObj::ComputeAlpha()
{
    // Opacities multiply down the tree: 0.5 under a parent with an effective 0.5 gives 0.25. With
    // inheritance off, or without a parent, the factor is 1.
    m_effectiveAlpha = m_alpha * (m_inheritAlpha && m_parent != nullptr ? m_parent->GetEffectiveAlpha() : 1.0f);
}

void BaseObj::ComputeFocusOwner()
{
    // The nearest focusable object wins, since an object that is focusable itself never asks its
    // parent. The parent's answer is already resolved, so each level makes one step.
    if (m_focusable)
        m_focusOwner = this;
    else
        m_focusOwner = m_parent != nullptr ? m_parent->GetFocusOwner() : nullptr;
}

void BaseObj::ComputeFocused()
{
    // InheritFocus only decides whether the parent's change marks this value; the parent always counts.
    m_effectivelyFocused = m_focused || (m_parent != nullptr && m_parent->IsEffectivelyFocused());
}

void BaseObj::AddEarlyUpdater(ObjUpdater* updater)
{
    if (updater != nullptr)
        AppendOnce(m_earlyUpdaters, updater);
}

void BaseObj::AddLateUpdater(ObjUpdater* updater)
{
    if (updater != nullptr)
        AppendOnce(m_lateUpdaters, updater);
}

void BaseObj::RemoveUpdater(ObjUpdater* updater)
{
    // Callers need not know which pass holds the updater, so both lists are tried. The updater
    // itself is not deleted.
    m_earlyUpdaters.Remove(updater);
    m_lateUpdaters.Remove(updater);
}

ObjUpdater& BaseObj::GetRedrawUpdater()
{
    return m_redrawUpdater;
}

ObjUpdater& BaseObj::GetPositionUpdater()
{
    return m_positionUpdater;
}

ObjUpdater& BaseObj::GetSizeUpdater()
{
    return m_sizeUpdater;
}

ObjUpdater& BaseObj::GetOrientationUpdater()
{
    return m_orientationUpdater;
}

ObjUpdater& BaseObj::GetTransformUpdater()
{
    return m_transformUpdater;
}

ObjUpdater& BaseObj::GetClippingUpdater()
{
    return m_clippingUpdater;
}

ObjUpdater& BaseObj::GetEnabledUpdater()
{
    return m_enabledUpdater;
}

ObjUpdater& BaseObj::GetAlphaUpdater()
{
    return m_alphaUpdater;
}

ObjUpdater& BaseObj::GetFocusableObjUpdater()
{
    return m_focusableObjUpdater;
}

ObjUpdater& BaseObj::GetFocusedUpdater()
{
    return m_focusedUpdater;
}

ObjUpdater& BaseObj::GetStateUpdater()
{
    return m_stateUpdater;
}

void BaseObj::RegisterName(KnownNames& names, const char* name)
{
    // The list keeps the pointer, not the characters, so the name must outlive the object, as a
    // string literal does.
    if (name != nullptr)
        AppendOnce(names, name);
}

EventEntry* BaseObj::FindEntry(const char* name) const
{
    for (std::uint32_t i = 0; i < m_events.Count(); ++i)
    {
        EventEntry* entry = m_events.At(i);
        // The name must not be null here; SubscribeEvent, FireEvent and FindEvent test it before
        // they call.
        if (std::strcmp(entry->m_name, name) == 0)
            return entry;
    }
    return nullptr;
}

bool BaseObj::SubscribeEvent(const char* name, EventCallbackFunctorBase* callback)
{
    if (name == nullptr || callback == nullptr)
    {
        Common::DebugPrint("QelGui: %s: SubscribeEvent without %s\n", GetFullPath(),
            name == nullptr ? "an event name" : "a callback");
        return false;
    }
    const std::size_t length = std::strlen(name);
    if (length >= EventEntry::NAME_SIZE)
    {
        Common::DebugPrint("QelGui: %s: event name \"%.40s...\" has %zu characters; at most %u are allowed\n",
            GetFullPath(), name, length, EventEntry::NAME_SIZE - 1);
        return false;
    }
    // An event name that has an entry needs no new slot, so this comes before the capacity check
    // and works with a full table as well.
    if (EventEntry* entry = FindEntry(name))
    {
        return AppendOnce(entry->m_callbacks, callback);
    }
    if (m_events.Count() >= EVENT_CAPACITY)
    {
        Common::DebugPrint("QelGui: %s has %u event names; \"%s\" is not subscribed\n", GetFullPath(), EVENT_CAPACITY,
            name);
        return false;
    }
    auto* entry = new EventEntry;
    // The length was checked against the 64-byte array above, so at most 63 characters and their
    // terminating zero are copied.
    std::memcpy(entry->m_name, name, length + 1);
    entry->m_callbacks.InsertAt(0, callback);
    if (!m_events.InsertAt(m_events.Count(), entry))
    {
        Common::DebugPrint("QelGui: %s: no memory for event name \"%s\"\n", GetFullPath(), name);
        // The entry is not in the table yet, so the destructor would not find it and it has to be
        // freed here.
        delete entry;
        return false;
    }
    return true;
}

bool BaseObj::FireEvent(const char* name, EventArgs& args)
{
    EventEntry* entry = name != nullptr ? FindEntry(name) : nullptr;
    if (entry == nullptr)
        return false;
    // The object and its entry stay alive until the scope ends, whatever a callback destroys.
    GuiSystem::BusyScope scope(GuiSystem::Current());
    // Callbacks may subscribe or unsubscribe while the event runs. Walking a copy keeps the index
    // steady, and a callback added during the firing waits for the next one.
    const Callbacks snapshot = entry->m_callbacks;
    bool handled = false;
    for (std::uint32_t i = 0; i < snapshot.Count(); ++i)
    {
        EventCallbackFunctorBase* callback = snapshot.At(i);
        // One removed by an earlier callback of this firing may be deleted already.
        if (PositionIn(entry->m_callbacks, callback) >= 0)
            handled = callback->Call(args) || handled;
    }
    return handled;
}

BaseObj::Callbacks* BaseObj::FindEvent(const char* name)
{
    EventEntry* entry = name != nullptr ? FindEntry(name) : nullptr;
    // An entry stays in the table after its last callback is removed, so the list returned here
    // can be empty, and the name still takes one of the 20 places.
    return entry != nullptr ? &entry->m_callbacks : nullptr;
}

bool BaseObj::IsGoing() const
{
    // The mark sits on the object being destroyed, not on those below it, hence the walk up to the
    // root.
    for (const BaseObj* object = this; object != nullptr; object = object->m_parent)
    {
        if (object->m_beingDestroyed)
            return true;
    }
    return false;
}

PositionSetter::Value PositionSetter::Get(const BaseObj& owner)
{
    return owner.m_position;
}

void PositionSetter::Set(BaseObj& owner, const Value& value)
{
    // Going through SetPosition instead of writing the member gives an eased value the same
    // marking as one set directly.
    owner.SetPosition(value, 0);
}

SizeSetter::Value SizeSetter::Get(const BaseObj& owner)
{
    return owner.m_size;
}

void SizeSetter::Set(BaseObj& owner, const Value& value)
{
    owner.SetSize(value, 0);
}

AlphaSetter::Value AlphaSetter::Get(const BaseObj& owner)
{
    return owner.m_alpha;
}

void AlphaSetter::Set(BaseObj& owner, const Value& value)
{
    // SetAlpha clamps what an ease delivers, so a curve that overshoots to 1.1 is stored as 1.
    owner.SetAlpha(value);
}

RotationSetter::Value RotationSetter::Get(const BaseObj& owner)
{
    return static_cast<Value>(owner.m_rotation);
}

void RotationSetter::Set(BaseObj& owner, const Value& value)
{
    // SetRotation brings the eased angle into range, so a step to 370 degrees is stored as 10.
    owner.SetRotation(value);
}

std::uint32_t CurrentFrameTimeMs()
{
    const GuiSystem* system = GuiSystem::Current();
    // Without a running GUI system the time is 0, so callers need no null test of their own.
    return system != nullptr ? system->GetDrawContext().m_frameTime : 0;
}

void NotifyEaseEnded(BaseObj& owner)
{
    // The call goes through the virtual handler, so a derived object can react before or instead
    // of the subscribers of "EndEase". The arguments name the owner of the ease.
    ObjEventArgs args(&owner);
    owner.OnEndEase(args);
}
}
