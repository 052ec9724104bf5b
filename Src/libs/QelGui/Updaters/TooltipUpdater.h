#pragma once  // Src/libs/QelGui/Updaters/TooltipUpdater.h
#include "QelGui/Updaters/ObjUpdater.h"

#include <cstdint>

namespace QelGui
{
class PointerObj;
class TooltipObj;

// The tooltip of one cursor widget: waits while the pointer rests, fades the tooltip in, keeps it beside the
// pointer and fades it out. Runs in the early pass while dirty; the cursor widget's moves make it dirty again.
// Main thread.
class TooltipUpdater : public virtual ObjUpdater
{
public:
    enum State : std::int32_t
    {
        WAITING = 0,
        FADING_IN = 1,
        FADING_OUT = 2,
        SHOWN = 3,
        HIDDEN = 4,
    };

    explicit TooltipUpdater(PointerObj* pointerObj);

    void Update() override;

    // Nothing without a tooltip. Wraps the text in MaxWidth and waits again; one still fading out comes back
    // without the delay.
    void ShowTooltip(const char* text);
    // Nothing without a tooltip. Fades out from the current alpha, or hides at once with TimeFadeOut 0.
    void HideTooltip();
    // A tooltip just attached: never clipped to the cursor widget, hidden at alpha 0.
    void ResetTooltip();
    // Beside the pointer, pushed inside the right and bottom clip edges of the cursor widget's parent, or above
    // the pointer near the bottom-right corner.
    void PlaceTooltip();

    // The tooltip follows: none sets the state to hidden.
    void SetTooltip(TooltipObj* tooltip);
    TooltipObj* GetTooltip() const { return m_tooltip; }
    std::int32_t GetState() const { return m_state; }

private:
    PointerObj* m_pointerObj;
    TooltipObj* m_tooltip = nullptr;
    std::uint32_t m_timer = 0;  // ms waited
    float m_rate = 0.0f;  // alpha per ms
    std::int32_t m_state = HIDDEN;
};
}
