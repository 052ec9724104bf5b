#pragma once  // Src/libs/QelGui/Widgets/TooltipObj.h
#include "QelGui/Widgets/LabelObj.h"

#include "Common/Math/ScreenRect.h"

#include <cstdint>

namespace QelGui
{
// The label a cursor widget shows as its "Tooltip__auto__" child: how long the pointer must rest before it shows,
// how long it fades in and out, the width its text wraps in, and its offsets from the pointer. Its cursor widget's
// TooltipUpdater shows, places and hides it. Main thread.
class TooltipObj : public LabelObj
{
public:
    TooltipObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static TooltipObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "TooltipObj"; }
    // The label's; with a source also its timing, width and offsets.
    void CopyFrom(const BaseObj* source) override;
    // After the label's: "DelayToDisplay", "TimeFadeIn", "TimeFadeOut" ("value"), "MaxWidth" ("scale", "offset")
    // and "TrackRect" ("left", "top", "right", "bottom").
    bool SerializeProperties(TiXmlElement* element, bool save) override;

    std::uint32_t m_delayToDisplay = 750;  // ms
    std::uint32_t m_timeFadeIn = 200;  // ms; 0 shows at once
    std::uint32_t m_timeFadeOut = 200;  // ms; 0 hides at once
    UDim m_maxWidth{0.2f, 0.0f};
    Math::ScreenRect m_trackRect;  // pixel offsets from the pointer
};
}
