#pragma once  // Src/libs/QelGui/Widgets/PointerObj.h
#include "QelGui/Widgets/ImageObj.h"

#include <cstdint>
#include <memory>

namespace QelGui
{
class Pointer;
class TooltipObj;
class TooltipUpdater;

// The cursor widget: an image that follows one input pointer (Pointer::LinkPointerObj links both ways), takes
// the look state an entered object asks for and its default state again on leaving, and carries the tooltip
// child "Tooltip__auto__" that its TooltipUpdater drives. It belongs under "PointerObjRoot", whose trees the GUI
// system updates after the drawn tree. Main thread.
class PointerObj : public ImageObj
{
public:
    static constexpr std::uint32_t DEFAULT_POINTER_STATE_SIZE = 64;
    static const char* const TOOLTIP;

    PointerObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);
    ~PointerObj() override;

    static PointerObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "PointerObj"; }
    // The image object's; without a source also a fresh tooltip child, with one its DefaultPointerState.
    void CopyFrom(const BaseObj* source) override;
    // The base's; the tooltip follows the move at the next update.
    void InvalidatePosition() override;
    // The base's; a child named "Tooltip__auto__" becomes the tooltip when it is a TooltipObj, and none otherwise.
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    // After the image object's: "DefaultPointerState" with "name".
    bool SerializeProperties(TiXmlElement* element, bool save) override;

    // A name of over 63 characters is refused (logged).
    void SetDefaultPointerState(const char* name);
    const char* GetDefaultPointerState() const { return m_defaultPointerState; }
    // Set with the pointer's own link (Pointer::LinkPointerObj).
    void SetPointer(Pointer* pointer) { m_pointer = pointer; }
    Pointer* GetPointer() const { return m_pointer; }
    TooltipObj* GetTooltip() const { return m_tooltip; }
    TooltipUpdater& GetTooltipUpdater() { return *m_tooltipUpdater; }

private:
    Pointer* m_pointer = nullptr;
    char m_defaultPointerState[DEFAULT_POINTER_STATE_SIZE] = {};
    TooltipObj* m_tooltip = nullptr;
    std::unique_ptr<TooltipUpdater> m_tooltipUpdater;
};
}
