#pragma once  // Src/libs/QelGui/Widgets/CheckboxObj.h
#include "QelGui/Widgets/ButtonObj.h"

namespace QelGui
{
// A button with a selected flag that KeyClick released over it (wherever the press began) or KeyImmediateClick
// pressed on it toggles, with a selected look of each button state and a focused look. Main thread.
class CheckboxObj : public ButtonObj
{
public:
    static const char* const SELECTED_ENABLED_STATE;
    static const char* const SELECTED_DISABLED_STATE;
    static const char* const SELECTED_POINTED_STATE;
    static const char* const SELECTED_FOCUSED_STATE;
    static const char* const SELECTED_PUSHED_STATE;
    static const char* const SELECTED_EVENT;
    static const char* const UNSELECTED_EVENT;

    CheckboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static CheckboxObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "CheckboxObj"; }
    // The button's; with a source also its selected flag (through SetSelected).
    void CopyFrom(const BaseObj* source) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    bool OnButtonReleased(PointerEventArgs& args) override;
    const char* GetStateName() override;
    // After the label's: "Selected" with "value" (0 or 1).
    bool SerializeProperties(TiXmlElement* element, bool save) override;
    // Set the flag, take the look and fire "SelectedEvent" / "UnselectedEvent"; true.
    virtual bool Select(ObjEventArgs& args);
    virtual bool Unselect(ObjEventArgs& args);

    // Nothing when unchanged; otherwise Select or Unselect naming this check box.
    void SetSelected(bool value);
    bool IsSelected() const { return m_selected; }

protected:
    // The selected look of the push keeps it too.
    bool IsPushedStateName(const char* name) const override;

private:
    bool Toggle(ObjEventArgs& args) { return m_selected ? Unselect(args) : Select(args); }

    bool m_selected = false;
};
}
