#pragma once  // Src/libs/QelGui/Widgets/ComboboxObj.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"

namespace QelGui
{
class ButtonObj;
class LabelObj;
class ListboxObj;

// A closed list: a field ("Editbox__auto__", a label) showing the chosen entry, a drop button and a drop list
// that a click on the field or the button opens and closes. While open, the up and down keys move the list's
// selection and copy each entry's text into the field; a click on an entry or KeyAccept accepts it, closing the
// list with "SelectionChangedEvent". Losing the focus closes the list. Main thread.
class ComboboxObj : public BaseObj
{
public:
    static const char* const FIELD;
    static const char* const DROP_LIST;
    static const char* const DROP_BUTTON;
    static const char* const TEXT_ACCEPTED_EVENT;
    static const char* const SELECTION_CHANGED_EVENT;
    static const char* const DROP_LIST_DISPLAYED_EVENT;
    static const char* const DROP_LIST_HIDDEN_EVENT;

    ComboboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static ComboboxObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ComboboxObj"; }
    // Without a source: the field, the drop list and the drop button.
    void CopyFrom(const BaseObj* source) override;
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    bool OnPointerScrolled(PointerEventArgs& args) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    bool OnButtonReleased(PointerEventArgs& args) override;
    bool OnFocusLost(ObjEventArgs& args) override;
    virtual bool OnFieldPressed(EventArgs& args);
    virtual bool AcceptSelection(EventArgs& args);
    virtual bool OnDropButtonClicked(EventArgs& args);

    // Opening brings the list's selected entry into view; either way fires "DropListDisplayedEvent" or
    // "DropListHiddenEvent" with args (or arguments naming this combo box). Nothing on no change.
    void SetDropListVisible(bool visible, EventArgs* args);
    bool IsDropListVisible() const;

    LabelObj* GetField() const { return m_field; }
    ListboxObj* GetDropList() const { return m_dropList; }
    ButtonObj* GetDropButton() const { return m_dropButton; }

private:
    bool IsPointedByEventPointer(const PointerEventArgs& args, const BaseObj* object) const;
    void Unsubscribe(BaseObj* child);

    LabelObj* m_field = nullptr;
    ListboxObj* m_dropList = nullptr;
    ButtonObj* m_dropButton = nullptr;
    EventCallbackFunctorMember<ComboboxObj> m_fieldCallback{&ComboboxObj::OnFieldPressed, this};
    EventCallbackFunctorMember<ComboboxObj> m_selectionCallback{&ComboboxObj::AcceptSelection, this};
    EventCallbackFunctorMember<ComboboxObj> m_buttonCallback{&ComboboxObj::OnDropButtonClicked, this};
};
}
