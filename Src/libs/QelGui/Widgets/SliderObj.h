#pragma once  // Src/libs/QelGui/Widgets/SliderObj.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"

#include <memory>

namespace QelGui
{
class ButtonObj;
class EditboxObj;
class ImageObj;
class LabelObj;
template <typename T>
class FctUpdater;

// A value between Mini and Maxi chosen with a thumb along a horizontal track: held as the fraction current, the
// value is Mini + (Maxi - Mini) x current. A click on the track, dragging the thumb, the arrow buttons, the left
// and right keys and the wheel change it; every change fires "ProgressChangedEvent" and shows the value in the
// edit box. Its parts (background, arrows, thumb, edit box, label) are automatic children. A range of 0 keeps
// current and step at 0, and a track without length leaves current as it is on a click or drag. Main thread.
class SliderObj : public BaseObj
{
public:
    static const char* const INCREASE_BUTTON;
    static const char* const DECREASE_BUTTON;
    static const char* const THUMB;
    static const char* const BACKGROUND;
    static const char* const EDIT_BOX;
    static const char* const LABEL;
    static const char* const PROGRESS_CHANGED_EVENT;
    static const char* const THUMB_RELEASED_EVENT;

    SliderObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);
    ~SliderObj() override;

    static SliderObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "SliderObj"; }
    // With a source: its range, track, step and value. Without: the six automatic children.
    void CopyFrom(const BaseObj* source) override;
    void InvalidateSize() override;
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    bool OnPointerScrolled(PointerEventArgs& args) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    // After the base's: "TrackStart", "TrackEnd" and "Param" ("Mini", "Maxi", "Current", "Step"; a missing
    // attribute keeps that value).
    bool SerializeProperties(TiXmlElement* element, bool save) override;

    // Clamped to 0 ... 1; a change fires "ProgressChangedEvent" with args (or arguments naming this slider).
    void SetCurrent(float fraction, EventArgs* args);
    // Clamped to Mini ... Maxi.
    void SetValue(float value);
    // A step of the value, at most the range.
    void SetStep(float valueStep);
    void SetTrackStart(const UDim& value);
    void SetTrackEnd(const UDim& value);
    void SetEditText(const char* text);

    float GetValue() const { return m_mini + (m_maxi - m_mini) * m_current; }
    float GetCurrent() const { return m_current; }
    float GetStep() const { return m_step; }
    const UDim& GetTrackStart() const { return m_trackStart; }
    const UDim& GetTrackEnd() const { return m_trackEnd; }
    bool IsDragging() const { return m_dragging; }
    ButtonObj* GetIncreaseButton() const { return m_increaseButton; }
    ButtonObj* GetDecreaseButton() const { return m_decreaseButton; }
    ButtonObj* GetThumb() const { return m_thumb; }
    ImageObj* GetBackground() const { return m_background; }
    EditboxObj* GetEditBox() const { return m_editBox; }
    LabelObj* GetLabel() const { return m_label; }

    float m_mini = 0.0f;
    float m_maxi = 1.0f;

private:
    void PlaceThumb();
    bool OnStep(EventArgs& args);
    bool OnThumbPressed(EventArgs& args);
    bool OnThumbReleased(EventArgs& args);
    bool OnThumbMoved(EventArgs& args);
    float TrackPixel(const UDim& value);
    // The fraction of the track at numerator pixels from its start, or current when it has no length.
    float AlongTrack(float numerator);

    bool m_dragging = false;
    ButtonObj* m_increaseButton = nullptr;
    ButtonObj* m_decreaseButton = nullptr;
    ButtonObj* m_thumb = nullptr;
    ImageObj* m_background = nullptr;
    EditboxObj* m_editBox = nullptr;
    LabelObj* m_label = nullptr;
    EventCallbackFunctorMember<SliderObj> m_stepCallback{&SliderObj::OnStep, this};
    EventCallbackFunctorMember<SliderObj> m_thumbPressCallback{&SliderObj::OnThumbPressed, this};
    EventCallbackFunctorMember<SliderObj> m_thumbReleaseCallback{&SliderObj::OnThumbReleased, this};
    EventCallbackFunctorMember<SliderObj> m_thumbMoveCallback{&SliderObj::OnThumbMoved, this};
    UDim m_trackStart{0.0f, 0.0f};
    UDim m_trackEnd{1.0f, 0.0f};
    float m_current = 0.0f;
    float m_step = 0.05f;
    float m_grabOffset = 0.0f;
    std::unique_ptr<FctUpdater<SliderObj>> m_thumbUpdater;
};
}
