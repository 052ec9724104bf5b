/*
 * Holds a progress fraction and translates between it and pixels along one axis. Step buttons,
 * thumb drags, bar clicks, arrow keys, the wheel, copying and loading all go through SetProgress,
 * which clamps, invalidates the thumb updater and fires the change event. The thumb is not moved
 * there: the updater calls PlaceThumb later. Attaching a child stores it as a part and subscribes
 * this bar's callbacks to it, and detaching undoes both. A drag depends on the offset that OnGrab
 * recorded at the press.
 */
#include "QelGui/Widgets/ScrollbarObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Updaters/FctUpdater.h"
#include "QelGui/Widgets/AutoParts.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/ImageObj.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

namespace QelGui
{
const char* const ScrollbarObj::INCREASE_BUTTON = "IncreaseButton__auto__";
const char* const ScrollbarObj::DECREASE_BUTTON = "DecreaseButton__auto__";
const char* const ScrollbarObj::THUMB = "Thumb__auto__";
const char* const ScrollbarObj::BACKGROUND = "ImgBG__auto__";
const char* const ScrollbarObj::PROGRESS_CHANGED_EVENT = "ProgressChangedEvent";

namespace
{
// Besides filtering the key, this proves the argument's type: OnStep, OnGrab and OnDrag use a
// static_cast to PointerEventArgs only after it returned true.
bool IsClick(const EventArgs& args)
{
    const auto* pointer = dynamic_cast<const PointerEventArgs*>(&args);
    return pointer != nullptr && (pointer->m_key == KeyImmediateClick || pointer->m_key == KeyClick);
}
}

ScrollbarObj::ScrollbarObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName),
      m_thumbUpdater(std::make_unique<FctUpdater<ScrollbarObj>>(this, this, &ScrollbarObj::PlaceThumb))
{
    RegisterKnownEvent(PROGRESS_CHANGED_EVENT);
    for (const char* part : {INCREASE_BUTTON, DECREASE_BUTTON, THUMB, BACKGROUND})
        RegisterAutoChild(part);
    AddEarlyUpdater(m_thumbUpdater.get());
    SetInteractEnabled(true);
    m_focusKept = true;
    SetFocusable(true);
    SetAutoRepeatPressEnabled(true);
    m_stopRepeatOnLeave = false;
}

ScrollbarObj::~ScrollbarObj()
{
    // The updater is owned by this object but registered with the base, so it has to be taken out
    // before the member is destroyed.
    RemoveUpdater(m_thumbUpdater.get());
}

ScrollbarObj* ScrollbarObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ScrollbarObj>(parent, name, registry, "ScrollbarObj::Create");
}

ObjUpdater& ScrollbarObj::GetThumbUpdater()
{
    return *m_thumbUpdater;
}

void ScrollbarObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (const auto* bar = dynamic_cast<const ScrollbarObj*>(source))
    {
        // The setters are used so that the thumb is invalidated and a differing progress fires its
        // event. The step affects nothing on display and is assigned directly.
        SetTrackStart(bar->m_trackStart);
        SetTrackEnd(bar->m_trackEnd);
        SetDirection(bar->m_direction);
        SetProgress(nullptr, bar->m_progress);
        m_step = bar->m_step;
        return;
    }
    // A source of another type gets the base's copy only; the automatic children are built just
    // for a null source.
    if (source != nullptr)
        return;
    ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
    if (FindChild(BACKGROUND) == nullptr)
        ImageObj::Create(this, BACKGROUND, registry);
    for (const char* button : {INCREASE_BUTTON, DECREASE_BUTTON, THUMB})
    {
        if (FindChild(button) == nullptr)
            ButtonObj::Create(this, button, registry);
    }
}

void ScrollbarObj::InvalidateSize()
{
    BaseObj::InvalidateSize();
    m_thumbUpdater->Invalidate();
}

void ScrollbarObj::AttachChild(BaseObj* child)
{
    BaseObj::AttachChild(child);
    if (child == nullptr || child->GetParent() != this)
        return;
    // The tests short-circuit: once a child is taken as the background or a step button the method
    // is done, and only a child taken as the thumb gets past this line with m_thumb set.
    if (TakePart(child, BACKGROUND, m_background) ||
        TakeStepButton(child, INCREASE_BUTTON, m_increaseButton, m_stepCallback) ||
        TakeStepButton(child, DECREASE_BUTTON, m_decreaseButton, m_stepCallback) || !TakePart(child, THUMB, m_thumb))
        return;
    m_thumb->SetFocusable(false);
    m_thumb->SubscribeEvent(BUTTON_PRESSED_EVENT, &m_grabCallback);
    m_thumb->SubscribeEvent(POINTER_MOVED_EVENT, &m_dragCallback);
    // A new thumb has not been placed for the present progress yet, so a placement is requested.
    m_thumbUpdater->Invalidate();
}

void ScrollbarObj::DetachChild(BaseObj* child)
{
    if (child != nullptr && child->GetParent() == this)
    {
        ReleasePart(child, m_background, m_increaseButton, m_decreaseButton, m_thumb);
        // The callbacks are members of this bar, so a detached child must not keep them. The full
        // list is passed whichever part the child was. This precedes the base call because the
        // parent test above needs the link intact.
        Unsubscribe(*child, {BUTTON_PRESSED_EVENT, POINTER_MOVED_EVENT},
                    {&m_stepCallback, &m_grabCallback, &m_dragCallback});
    }
    BaseObj::DetachChild(child);
}

void ScrollbarObj::SetProgress(EventArgs* args, float value)
{
    // Clamping comes before the comparison, so callers may pass values out of range and pushing
    // against an end stays silent: with a step of 0.05, 0.98 becomes 1 and fires, and the next
    // step is 1 again and does not.
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == m_progress)
        return;
    // Stored before the event fires, so that listeners already read the new progress; the thumb
    // itself follows at its updater's next run.
    m_progress = value;
    m_thumbUpdater->Invalidate();
    ObjEventArgs own(this);
    FireEvent(PROGRESS_CHANGED_EVENT, args != nullptr ? *args : own);
}

void ScrollbarObj::SetTrackStart(const UDim& value)
{
    if (value == m_trackStart)
        return;
    m_trackStart = value;
    m_thumbUpdater->Invalidate();
}

void ScrollbarObj::SetTrackEnd(const UDim& value)
{
    if (value == m_trackEnd)
        return;
    m_trackEnd = value;
    m_thumbUpdater->Invalidate();
}

void ScrollbarObj::SetDirection(std::int32_t value)
{
    if (value < HORIZONTAL || value > VERTICAL || value == m_direction)
        return;
    m_direction = value;
    m_thumbUpdater->Invalidate();
}

void ScrollbarObj::PlaceThumb()
{
    if (m_thumb == nullptr)
        return;
    const Vector2 size = GetPixelSize();
    const float extent = m_direction == HORIZONTAL ? size.x : size.y;
    // Each track end becomes a fraction of the bar, with its pixel offset divided by the extent.
    // For an extent of 200, a start of scale 0 and offset 20 gives 0.1, an end of scale 1 and
    // offset -20 gives 0.9, and progress 0.25 puts the thumb at 0.1 + 0.8 * 0.25 = 0.3. A zero
    // extent leaves the scales alone and avoids the division.
    const float r0 = m_trackStart.scale + (extent != 0.0f ? m_trackStart.offset / extent : 0.0f);
    const float r1 = m_trackEnd.scale + (extent != 0.0f ? m_trackEnd.offset / extent : 0.0f);
    const float f = r0 + (r1 - r0) * m_progress;
    UDim2 position = m_thumb->m_position;
    // A track start without an offset resets the thumb's own offset along the track; otherwise
    // that offset is kept. The other axis is not touched in either case.
    const float offset = m_trackStart.offset == 0.0f ? 0.0f
                       : (m_direction == HORIZONTAL ? position.xOffset : position.yOffset);
    if (m_direction == HORIZONTAL)
    {
        position.xScale = f;
        position.xOffset = offset;
    }
    else
    {
        position.yScale = f;
        position.yOffset = offset;
    }
    m_thumb->SetPosition(position, 0);
}

// Without a pointer the coordinate is 0.
float ScrollbarObj::PointerCoordinate(const PointerEventArgs& args) const
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (args.m_pointer != nullptr)
        args.m_pointer->GetIntPosition(x, y);
    return static_cast<float>(m_direction == HORIZONTAL ? x : y);
}

// Gives absolute pixels, comparable with the pointer's position, where PlaceThumb works in
// fractions. Only the scaled part is rounded: a bar at 100 with size 200 puts scale 0.5 and offset
// 10 at 100 + 100 + 10 = 210.
float ScrollbarObj::TrackPixel(const UDim& value)
{
    const Vector2 position = GetPixelPosition();
    const Vector2 size = GetPixelSize();
    const bool horizontal = m_direction == HORIZONTAL;
    return (horizontal ? position.x : position.y) + RoundPixel(value.scale * (horizontal ? size.x : size.y)) +
           value.offset;
}

// The result is not clamped, which is left to SetProgress. A track that runs backwards works too:
// from 300 to 100, a pointer at 250 gives -50 / -200 = 0.25.
float ScrollbarObj::AlongTrack(float numerator)
{
    const float length = TrackPixel(m_trackEnd) - TrackPixel(m_trackStart);
    return length != 0.0f ? numerator / length : m_progress;
}

bool ScrollbarObj::OnStep(EventArgs& args)
{
    if (!IsClick(args))
        return false;
    const auto& pointer = static_cast<const PointerEventArgs&>(args);
    // The null checks matter because an event without an object would otherwise match a button
    // that is not there.
    if (pointer.m_object == m_increaseButton && m_increaseButton != nullptr)
        SetProgress(&args, m_progress + m_step);
    else if (pointer.m_object == m_decreaseButton && m_decreaseButton != nullptr)
        SetProgress(&args, m_progress - m_step);
    else
        return false;
    return true;
}

bool ScrollbarObj::OnGrab(EventArgs& args)
{
    if (!IsClick(args) || m_thumb == nullptr)
        return false;
    const Vector2 thumb = m_thumb->GetPixelPosition();
    // Remembers where inside the thumb it was pressed, so that a drag can take this off: a thumb
    // at 120 pressed at 125 stores 5.
    m_grabOffset = PointerCoordinate(static_cast<const PointerEventArgs&>(args)) -
                   (m_direction == HORIZONTAL ? thumb.x : thumb.y);
    return true;
}

bool ScrollbarObj::OnDrag(EventArgs& args)
{
    if (!IsClick(args) || m_thumb == nullptr)
        return false;
    const auto& pointer = static_cast<const PointerEventArgs&>(args);
    const bool horizontal = m_direction == HORIZONTAL;
    // Movement purely across the track is reported as not handled and leaves the progress alone.
    if (pointer.m_pointer == nullptr || (horizontal ? pointer.m_dx : pointer.m_dy) == 0.0f)
        return false;
    const Vector2 thumbSize = m_thumb->GetPixelSize();
    // A vertical drag adds half the thumb and a horizontal one takes it off, as the bar always did.
    const float half = horizontal ? -0.5f * thumbSize.x : 0.5f * thumbSize.y;
    const float start = TrackPixel(m_trackStart);
    // Horizontal example: with a track from 100 to 300, a thumb 20 wide, a grab offset of 5 and
    // the pointer at 155, the numerator is 155 - 5 - 100 - 10 = 40 and the progress 40 / 200 =
    // 0.2.
    SetProgress(&args, AlongTrack(PointerCoordinate(pointer) - m_grabOffset - start + half));
    return true;
}

bool ScrollbarObj::OnButtonPressed(PointerEventArgs& args)
{
    const bool horizontal = m_direction == HORIZONTAL;
    bool handled = true;
    if (args.m_key == KeyClick)
    {
        const float thumbWidth = horizontal && m_thumb != nullptr ? m_thumb->GetPixelSize().x : 0.0f;
        // A horizontal bar takes off the whole thumb width, a vertical one nothing. On a track
        // from 100 to 300 with a thumb 20 wide, a click at 220 gives (220 - 100 - 20) / 200 = 0.5.
        SetProgress(&args, AlongTrack(PointerCoordinate(args) - TrackPixel(m_trackStart) - thumbWidth));
    }
    else if ((horizontal && args.m_key == KeyArrowLeft) || (!horizontal && args.m_key == KeyArrowUp))
        SetProgress(&args, m_progress - m_step);
    else if ((horizontal && args.m_key == KeyArrowRight) || (!horizontal && args.m_key == KeyArrowDown))
        SetProgress(&args, m_progress + m_step);
    else
        handled = false;
    // Called into a local first, so that the base sees the press even when it was handled here;
    // inside the || it would be skipped.
    const bool base = BaseObj::OnButtonPressed(args);
    return handled || base;
}

bool ScrollbarObj::OnPointerScrolled(PointerEventArgs& args)
{
    // A positive wheel value lowers the progress. The change event goes out before the scroll
    // event, and the scroll counts as handled even when the progress is already at an end.
    SetProgress(&args, m_progress - m_step * args.m_wheel);
    FireEvent(POINTER_SCROLLED_EVENT, args);
    return true;
}

bool ScrollbarObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (save)
    {
        SerializeUDim(element, "TrackStart", m_trackStart, true);
        SerializeUDim(element, "TrackEnd", m_trackEnd, true);
        TiXmlElement direction("ScrollDirection");
        direction.SetAttribute("value", m_direction == HORIZONTAL ? "HORIZONTAL" : "VERTICAL");
        element->InsertEndChild(direction);
        TiXmlElement progress("Progress");
        WriteReal(progress, "value", m_progress);
        element->InsertEndChild(progress);
        TiXmlElement step("ProgressStep");
        WriteReal(step, "value", m_step);
        element->InsertEndChild(step);
        return true;
    }
    // Read into a copy, not into the member, so that the setter can compare old and new and
    // invalidate the thumb.
    UDim track = m_trackStart;
    if (SerializeUDim(element, "TrackStart", track, false))
        SetTrackStart(track);
    track = m_trackEnd;
    if (SerializeUDim(element, "TrackEnd", track, false))
        SetTrackEnd(track);
    if (const TiXmlElement* direction = element->FirstChildElement("ScrollDirection"))
    {
        // Without a value the direction stays.
        if (const char* name = direction->Attribute("value"))
            SetDirection(std::strcmp(name, "HORIZONTAL") == 0 ? HORIZONTAL : VERTICAL);
    }
    if (const TiXmlElement* progress = element->FirstChildElement("Progress"))
    {
        // Starts from the present progress, so that if nothing is read SetProgress sees no change
        // and fires nothing.
        float value = m_progress;
        ReadReal(*progress, "value", value);
        SetProgress(nullptr, value);
    }
    if (const TiXmlElement* step = element->FirstChildElement("ProgressStep"))
        ReadReal(*step, "value", m_step);
    return true;
}
}
