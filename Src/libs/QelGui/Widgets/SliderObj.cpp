/*
 * Holds a horizontal slider's position as a fraction from 0 to 1 and converts it to and from the
 * range Mini to Maxi where values enter or leave. Input handlers and SetValue end in SetCurrent,
 * which clamps, invalidates the thumb updater, rewrites the edit box text and fires the change
 * event; PlaceThumb then runs from the updater. The step is a fraction of the range as well, so
 * the range has to be in place before a value or step is set.
 */
#include "QelGui/Widgets/SliderObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Updaters/FctUpdater.h"
#include "QelGui/Widgets/AutoParts.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QelGui
{
const char* const SliderObj::INCREASE_BUTTON = "IncreaseButton__auto__";
const char* const SliderObj::DECREASE_BUTTON = "DecreaseButton__auto__";
const char* const SliderObj::THUMB = "Thumb__auto__";
const char* const SliderObj::BACKGROUND = "ImgBG__auto__";
const char* const SliderObj::EDIT_BOX = "EditBox__auto__";
const char* const SliderObj::LABEL = "LabelBlock__auto__";
const char* const SliderObj::PROGRESS_CHANGED_EVENT = "ProgressChangedEvent";
const char* const SliderObj::THUMB_RELEASED_EVENT = "ThumbReleasedEvent";

namespace
{
// Joins the type test and the key test: a non-null result is a pointer event whose key is one of
// the two clicks, so callers need no cast of their own.
const PointerEventArgs* ClickArgs(const EventArgs& args)
{
    const auto* pointer = dynamic_cast<const PointerEventArgs*>(&args);
    return pointer != nullptr && (pointer->m_key == KeyImmediateClick || pointer->m_key == KeyClick) ? pointer
                                                                                                        : nullptr;
}

float PointerX(const PointerEventArgs& args)
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (args.m_pointer != nullptr)
        args.m_pointer->GetIntPosition(x, y);
    return static_cast<float>(x);
}
}

SliderObj::SliderObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName),
      m_thumbUpdater(std::make_unique<FctUpdater<SliderObj>>(this, this, &SliderObj::PlaceThumb))
{
    AddEarlyUpdater(m_thumbUpdater.get());
    SetInteractEnabled(true);
    m_focusKept = false;
    SetFocusable(true);
    SetAutoRepeatPressEnabled(true);
    m_stopRepeatOnLeave = false;
    RegisterKnownEvent(PROGRESS_CHANGED_EVENT);
    RegisterKnownEvent(THUMB_RELEASED_EVENT);
    for (const char* part : {INCREASE_BUTTON, DECREASE_BUTTON, THUMB, BACKGROUND, EDIT_BOX, LABEL})
        RegisterAutoChild(part);
}

SliderObj::~SliderObj()
{
    // Has to precede the destruction of the owned updater, which the base knows only by raw
    // pointer.
    RemoveUpdater(m_thumbUpdater.get());
}

SliderObj* SliderObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<SliderObj>(parent, name, registry, "SliderObj::Create");
}

void SliderObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (const auto* slider = dynamic_cast<const SliderObj*>(source))
    {
        // The range goes first, because SetStep and SetValue divide by it. The step travels in
        // value units: 0.05 of a range of 200 is passed as 10 and becomes 0.05 again.
        m_mini = slider->m_mini;
        m_maxi = slider->m_maxi;
        SetTrackStart(slider->m_trackStart);
        SetTrackEnd(slider->m_trackEnd);
        SetStep(slider->m_step * (slider->m_maxi - slider->m_mini));
        SetValue(slider->GetValue());
        return;
    }
    if (source != nullptr)
        return;
    ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
    ImageObj::Create(this, BACKGROUND, registry);
    for (const char* button : {INCREASE_BUTTON, DECREASE_BUTTON, THUMB})
        ButtonObj::Create(this, button, registry);
    EditboxObj::Create(this, EDIT_BOX, registry);
    LabelObj::Create(this, LABEL, registry);
}

void SliderObj::InvalidateSize()
{
    BaseObj::InvalidateSize();
    m_thumbUpdater->Invalidate();
}

void SliderObj::AttachChild(BaseObj* child)
{
    BaseObj::AttachChild(child);
    if (child == nullptr || child->GetParent() != this)
        return;
    if (TakePart(child, EDIT_BOX, m_editBox))
    {
        // Stands only until SetCurrent takes a new fraction, or until SetEditText or loading
        // writes a text.
        m_editBox->SetText("Init");
        return;
    }
    // Parts other than the thumb end here; only a child taken as the thumb goes on to the
    // subscriptions below.
    if (TakePart(child, BACKGROUND, m_background) || TakePart(child, LABEL, m_label) ||
        TakeStepButton(child, INCREASE_BUTTON, m_increaseButton, m_stepCallback) ||
        TakeStepButton(child, DECREASE_BUTTON, m_decreaseButton, m_stepCallback) || !TakePart(child, THUMB, m_thumb))
        return;
    m_thumb->SetFocusable(false);
    m_thumb->SubscribeEvent(BUTTON_PRESSED_EVENT, &m_thumbPressCallback);
    m_thumb->SubscribeEvent(BUTTON_RELEASED_EVENT, &m_thumbReleaseCallback);
    m_thumb->SubscribeEvent(POINTER_MOVED_EVENT, &m_thumbMoveCallback);
    m_thumbUpdater->Invalidate();
}

void SliderObj::DetachChild(BaseObj* child)
{
    if (child != nullptr && child->GetParent() == this)
    {
        ReleasePart(child, m_increaseButton, m_decreaseButton, m_thumb, m_background, m_editBox, m_label);
        // Takes this slider's callbacks off the child before the base cuts the parent link,
        // whichever part the child was.
        Unsubscribe(*child, {BUTTON_PRESSED_EVENT, BUTTON_RELEASED_EVENT, POINTER_MOVED_EVENT},
                    {&m_stepCallback, &m_thumbPressCallback, &m_thumbReleaseCallback, &m_thumbMoveCallback});
    }
    BaseObj::DetachChild(child);
}

void SliderObj::SetCurrent(float fraction, EventArgs* args)
{
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // An unchanged fraction ends here, with no text written and no event fired. This also covers
    // input that pushes against an end, since the clamp came first.
    if (fraction == m_current)
        return;
    // Must precede the text below, which shows the value belonging to the new fraction.
    m_current = fraction;
    m_thumbUpdater->Invalidate();
    if (m_editBox != nullptr)
    {
        char text[64];
        // Six decimals, as in "2.500000". Even the largest finite float needs 39 digits, a sign, a
        // point and six decimals, 47 characters in all, so 64 bytes hold it.
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(GetValue()));
        m_editBox->SetText(text);
    }
    ObjEventArgs own(this);
    FireEvent(PROGRESS_CHANGED_EVENT, args != nullptr ? *args : own);
}

void SliderObj::SetValue(float value)
{
    const float range = m_maxi - m_mini;
    // Without a range every value is Mini: current 0, never a quotient by zero.
    if (range == 0.0f)
    {
        SetCurrent(0.0f, nullptr);
        return;
    }
    // The bounds are sorted because Mini may be above Maxi, and std::clamp needs them in order.
    // With Mini 10 and Maxi 0, the value 7 gives (7 - 10) / -10 = 0.3.
    value = std::clamp(value, std::min(m_mini, m_maxi), std::max(m_mini, m_maxi));
    SetCurrent((value - m_mini) / range, nullptr);
}

// Takes the step in value units and stores it as a fraction. In a range of 200, a step of 10 is
// stored as 0.05 and one of 500 is cut to the range, giving 1. Without a range the step is 0.
void SliderObj::SetStep(float valueStep)
{
    const float range = m_maxi - m_mini;
    m_step = range != 0.0f ? std::min(valueStep, range) / range : 0.0f;
}

void SliderObj::SetTrackStart(const UDim& value)
{
    if (value == m_trackStart)
        return;
    m_trackStart = value;
    m_thumbUpdater->Invalidate();
}

void SliderObj::SetTrackEnd(const UDim& value)
{
    if (value == m_trackEnd)
        return;
    m_trackEnd = value;
    m_thumbUpdater->Invalidate();
}

// Changes only the shown text; the slider's value stays as it is, and the next change of the
// fraction overwrites the text.
void SliderObj::SetEditText(const char* text)
{
    if (m_editBox != nullptr)
        m_editBox->SetText(text);
}

void SliderObj::PlaceThumb()
{
    if (m_thumb == nullptr)
        return;
    const float width = GetPixelSize().x;
    // The track ends as fractions of the width: at width 400, a start of scale 0 and offset 40 is
    // 0.1, an end of scale 1 and offset -80 is 0.8, and a current of 0.5 places the thumb at 0.1 +
    // 0.7 * 0.5 = 0.45. At zero width the offsets are ignored.
    const float s = m_trackStart.scale + (width != 0.0f ? m_trackStart.offset / width : 0.0f);
    const float e = m_trackEnd.scale + (width != 0.0f ? m_trackEnd.offset / width : 0.0f);
    UDim2 position = m_thumb->m_position;
    position.xScale = s + (e - s) * m_current;
    // With an offset on the track start, the thumb keeps the horizontal offset it already has.
    if (m_trackStart.offset == 0.0f)
        position.xOffset = 0.0f;
    m_thumb->SetPosition(position, 0);
}

float SliderObj::TrackPixel(const UDim& value)
{
    return RoundPixel(value.scale * GetPixelSize().x) + value.offset + GetPixelPosition().x;
}

float SliderObj::AlongTrack(float numerator)
{
    const float length = TrackPixel(m_trackEnd) - TrackPixel(m_trackStart);
    // For a track without length the present fraction is returned, which SetCurrent then drops as
    // unchanged.
    return length != 0.0f ? numerator / length : m_current;
}

bool SliderObj::OnButtonPressed(PointerEventArgs& args)
{
    bool handled = false;
    // Clicks and arrow keys count only while the pointer's focus is on this slider itself; other
    // presses go to the base alone.
    if (args.m_pointer != nullptr && args.m_pointer->GetFocused() == this &&
        (args.m_key == KeyClick || args.m_key == KeyArrowLeft || args.m_key == KeyArrowRight))
    {
        float fraction = m_current;
        if (args.m_key == KeyClick)
        {
            const float thumbWidth = m_thumb != nullptr ? m_thumb->GetPixelSize().x : 0.0f;
            // The whole thumb width is taken off: on a track from 50 to 350 with a thumb 30 wide,
            // a press at 170 gives (170 - 50 - 30) / 300 = 0.3.
            fraction = AlongTrack(PointerX(args) - TrackPixel(m_trackStart) - thumbWidth);
        }
        else
        {
            fraction = args.m_key == KeyArrowLeft ? m_current - m_step : m_current + m_step;
        }
        SetCurrent(fraction, &args);
        handled = true;
    }
    // Runs for handled presses too, and after the change, so the base acts on a slider that
    // already has its new fraction.
    const bool base = BaseObj::OnButtonPressed(args);
    return base || handled;
}

bool SliderObj::OnPointerScrolled(PointerEventArgs& args)
{
    // Scrolling with a positive wheel value moves towards Mini. Listeners get the change event, if
    // there is one, before the scroll event.
    SetCurrent(m_current - m_step * args.m_wheel, &args);
    FireEvent(POINTER_SCROLLED_EVENT, args);
    return true;
}

bool SliderObj::OnStep(EventArgs& args)
{
    const PointerEventArgs* pointer = ClickArgs(args);
    if (pointer == nullptr)
        return false;
    // An event without an object must not match an absent button, hence the null checks.
    if (pointer->m_object == m_increaseButton && m_increaseButton != nullptr)
        SetCurrent(m_current + m_step, &args);
    else if (pointer->m_object == m_decreaseButton && m_decreaseButton != nullptr)
        SetCurrent(m_current - m_step, &args);
    else
        return false;
    return true;
}

bool SliderObj::OnThumbPressed(EventArgs& args)
{
    const PointerEventArgs* pointer = ClickArgs(args);
    if (pointer == nullptr || m_thumb == nullptr)
        return false;
    // The distance from the thumb's left edge to the pointer, which OnThumbMoved subtracts so that
    // the grabbed spot is taken into account.
    m_grabOffset = PointerX(*pointer) - m_thumb->GetPixelPosition().x;
    m_dragging = true;
    return true;
}

bool SliderObj::OnThumbReleased(EventArgs& args)
{
    // Forwarded for whichever key was released, before the click test, so listeners run while
    // m_dragging still has its old value.
    FireEvent(THUMB_RELEASED_EVENT, args);
    if (ClickArgs(args) == nullptr)
        return false;
    m_dragging = false;
    return true;
}

bool SliderObj::OnThumbMoved(EventArgs& args)
{
    const PointerEventArgs* pointer = ClickArgs(args);
    if (pointer == nullptr || pointer->m_pointer == nullptr || pointer->m_dx == 0.0f)
        return false;
    // Half the track start's offset is added back, as the slider always did.
    const float start = TrackPixel(m_trackStart);
    // With a track start of scale 0 and offset 20 at pixel 120, a track end at 400, a grab offset
    // of 5 and the pointer at 185, this is (185 - 5 - 120 + 10) / 280 = 0.25.
    SetCurrent(AlongTrack(PointerX(*pointer) - m_grabOffset - start + 0.5f * m_trackStart.offset), &args);
    return true;
}

bool SliderObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (save)
    {
        SerializeUDim(element, "TrackStart", m_trackStart, true);
        SerializeUDim(element, "TrackEnd", m_trackEnd, true);
        TiXmlElement param("Param");
        WriteReal(param, "Mini", m_mini);
        WriteReal(param, "Maxi", m_maxi);
        WriteReal(param, "Current", GetValue());
        // Current and Step are written in value units, not as the fractions held in memory, so the
        // loader has to convert them back with the range.
        WriteReal(param, "Step", (m_maxi - m_mini) * m_step);
        element->InsertEndChild(param);
        return true;
    }
    UDim track = m_trackStart;
    if (SerializeUDim(element, "TrackStart", track, false))
        SetTrackStart(track);
    track = m_trackEnd;
    if (SerializeUDim(element, "TrackEnd", track, false))
        SetTrackEnd(track);
    if (const TiXmlElement* param = element->FirstChildElement("Param"))
    {
        // Taken before Mini and Maxi are overwritten, so that the fallbacks are values of the old
        // range. If only Maxi changes, from 10 to 20 with Mini 0, a value of 5 stays 5 and its
        // fraction goes from 0.5 to 0.25.
        float value = GetValue();
        float step = (m_maxi - m_mini) * m_step;
        ReadReal(*param, "Mini", m_mini);
        ReadReal(*param, "Maxi", m_maxi);
        ReadReal(*param, "Current", value);
        ReadReal(*param, "Step", step);
        // Follows the reading of the range, which it needs for the clamp and the conversion.
        SetValue(value);
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(GetValue()));
        // Written explicitly because SetCurrent leaves the text alone when the fraction did not
        // change, although a new range may have changed the value.
        SetEditText(text);
        SetStep(step);
    }
    return true;
}
}
