#pragma once  // Src/libs/QelGui/Widgets/ScrollbarObj.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"

#include <memory>

namespace QelGui
{
class ButtonObj;
class ImageObj;
template <typename T>
class FctUpdater;

// A progress between 0 and 1 shown as a thumb along a track, with increase and decrease buttons and a
// background image as automatic children. The buttons step it, the wheel and the arrow keys of its direction
// move it, a click on the bar places it and dragging the thumb follows the pointer; every change fires
// "ProgressChangedEvent". The thumb is placed by an updater once after each change of what it depends on.
// A track whose end equals its start leaves the progress as it is on a click or drag. Main thread.
class ScrollbarObj : public BaseObj
{
public:
    static constexpr std::int32_t HORIZONTAL = 0;
    static constexpr std::int32_t VERTICAL = 1;
    static const char* const INCREASE_BUTTON;
    static const char* const DECREASE_BUTTON;
    static const char* const THUMB;
    static const char* const BACKGROUND;
    static const char* const PROGRESS_CHANGED_EVENT;

    ScrollbarObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);
    ~ScrollbarObj() override;

    static ScrollbarObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ScrollbarObj"; }
    // With a source: its track, direction, progress and step. Without: the automatic children it lacks.
    void CopyFrom(const BaseObj* source) override;
    void InvalidateSize() override;
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    bool OnPointerScrolled(PointerEventArgs& args) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    // After the base's: "TrackStart", "TrackEnd", "ScrollDirection", "Progress" and "ProgressStep".
    bool SerializeProperties(TiXmlElement* element, bool save) override;

    // Clamped to 0 ... 1; a change fires "ProgressChangedEvent" with args (or arguments naming this bar).
    void SetProgress(EventArgs* args, float value);
    void SetTrackStart(const UDim& value);
    void SetTrackEnd(const UDim& value);
    // 0 HORIZONTAL or 1 VERTICAL; anything else is ignored.
    void SetDirection(std::int32_t value);

    float GetProgress() const { return m_progress; }
    const UDim& GetTrackStart() const { return m_trackStart; }
    const UDim& GetTrackEnd() const { return m_trackEnd; }
    std::int32_t GetDirection() const { return m_direction; }
    ButtonObj* GetIncreaseButton() const { return m_increaseButton; }
    ButtonObj* GetDecreaseButton() const { return m_decreaseButton; }
    ButtonObj* GetThumb() const { return m_thumb; }
    ImageObj* GetBackground() const { return m_background; }
    ObjUpdater& GetThumbUpdater();

    float m_progress = 0.0f;
    float m_step = 0.05f;

private:
    void PlaceThumb();
    bool OnStep(EventArgs& args);
    bool OnGrab(EventArgs& args);
    bool OnDrag(EventArgs& args);
    // The pointer's and the track's pixels along the direction.
    float PointerCoordinate(const PointerEventArgs& args) const;
    float TrackPixel(const UDim& value);
    // (numerator) / (E - S), or the progress itself when the track has no length.
    float AlongTrack(float numerator);

    ButtonObj* m_increaseButton = nullptr;
    ButtonObj* m_decreaseButton = nullptr;
    ButtonObj* m_thumb = nullptr;
    ImageObj* m_background = nullptr;
    EventCallbackFunctorMember<ScrollbarObj> m_stepCallback{&ScrollbarObj::OnStep, this};
    EventCallbackFunctorMember<ScrollbarObj> m_grabCallback{&ScrollbarObj::OnGrab, this};
    EventCallbackFunctorMember<ScrollbarObj> m_dragCallback{&ScrollbarObj::OnDrag, this};
    UDim m_trackStart{0.0f, 0.0f};
    UDim m_trackEnd{1.0f, 0.0f};
    std::int32_t m_direction = VERTICAL;
    float m_grabOffset = 0.0f;
    std::unique_ptr<FctUpdater<ScrollbarObj>> m_thumbUpdater;
};
}
