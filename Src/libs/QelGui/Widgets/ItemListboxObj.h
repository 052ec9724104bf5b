#pragma once  // Src/libs/QelGui/Widgets/ItemListboxObj.h
#include "QelGui/Core/BaseObj.h"

namespace QelGui
{
class ImgSubObj;
class LabelObj;
class ListboxObj;

// One item of a list box: a label ("Label__auto__"), a free content child ("Item__auto__") and an image part;
// when Selectable, a click selects it (again, firing "SelectedEvent" each time). The list box it belongs to
// gathers the items' selections into one. Main thread.
class ItemListboxObj : public BaseObj
{
public:
    static const char* const LABEL_PART;
    static const char* const CONTENT_PART;
    static const char* const IMAGE_PART;
    static const char* const SELECTED_STATE;
    static const char* const PUSHED_STATE;
    static const char* const SELECTED_EVENT;
    static const char* const UNSELECTED_EVENT;

    ItemListboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static ItemListboxObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ItemListboxObj"; }
    // With a source: its Selectable flag (a source that is not deselects first). Without: the three parts.
    void CopyFrom(const BaseObj* source) override;
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    void AttachSubObj(SubObj* subObj) override;
    void DetachSubObj(SubObj* subObj, bool deleteIt) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    bool OnButtonReleased(PointerEventArgs& args) override;
    // "DisabledState", "SelectedState", "PushedState", "PointedState", "FocusedState" or "EnabledState".
    const char* GetStateName() override;
    // After the base's: "Selectable".
    bool SerializeProperties(TiXmlElement* element, bool save) override;
    void RemoveSubObj(SubObj* subObj) { DetachSubObj(subObj, true); }
    virtual bool Select(ObjEventArgs& args);
    virtual bool Unselect(ObjEventArgs& args);
    // Only while Selectable and on a change.
    virtual void SetSelected(bool value);

    // Deselects first when turned off.
    void SetSelectable(bool value);
    bool IsSelectable() const { return m_selectable; }
    bool IsSelected() const { return m_selected; }
    bool IsPushed() const { return m_pushed; }
    LabelObj* GetLabel() const { return m_label; }
    BaseObj* GetContent() const { return m_content; }
    ImgSubObj* GetImagePart() const { return m_imagePart; }

    // Set by the list box that holds the item.
    ListboxObj* m_ownerList = nullptr;
    std::int32_t m_index = 0;

private:
    LabelObj* m_label = nullptr;
    BaseObj* m_content = nullptr;
    ImgSubObj* m_imagePart = nullptr;
    bool m_selectable = false;
    bool m_selected = false;
    bool m_pushed = false;
};
}
