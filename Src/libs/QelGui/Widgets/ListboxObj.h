#pragma once  // Src/libs/QelGui/Widgets/ListboxObj.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"

#include <memory>

namespace QelGui
{
class ImageObj;
class ItemListboxObj;
class Node;
class ScrollbarObj;
template <typename T>
class FctUpdater;

// A vertical list of items inside an items container ("ItemsContainer__auto__", given by the look or layout),
// with one selection, arrow-key stepping, the wheel, and a vertical and a horizontal scroll bar that show, hide
// or grey out by the content's size. Items are cloned from the hidden item reference, pooled for the list's life
// and reused: removing or clearing only unlinks and hides them. The layout and bringing the selection into view
// run once after each change through their updaters. Main thread.
class ListboxObj : public BaseObj
{
public:
    static constexpr std::uint32_t ITEM_CAPACITY = 512;
    static const char* const CONTAINER;
    static const char* const ITEM_REFERENCE;
    static const char* const VERTICAL_BAR;
    static const char* const HORIZONTAL_BAR;
    static const char* const BACKGROUND;
    static const char* const ITEM_NAME;
    static const char* const SELECTION_CHANGED_EVENT;

    using Items = CBoundedList<ItemListboxObj*, ITEM_CAPACITY>;

    ListboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);
    ~ListboxObj() override;

    static ListboxObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ListboxObj"; }
    // With a source: its areas and forced flags, and its pooled and listed items found by name under this
    // list's container. Without: the automatic children but the container.
    void CopyFrom(const BaseObj* source) override;
    void InvalidateSize() override;
    void AttachChild(BaseObj* child) override;
    void DetachChild(BaseObj* child) override;
    bool OnPointerScrolled(PointerEventArgs& args) override;
    bool OnButtonPressed(PointerEventArgs& args) override;
    // After the base's: "ItemsAreaNoScrollbar", "ItemsAreaScrollbar", "AutoResizeEnabled",
    // "VerticalScrollbarForced" and "HorizontalScrollbarForced".
    bool SerializeProperties(TiXmlElement* element, bool save) override;
    virtual bool OnItemDetached(EventArgs& args);
    virtual bool OnItemSelection(EventArgs& args);
    virtual bool OnVerticalScroll(EventArgs& args);
    virtual bool OnHorizontalScroll(EventArgs& args);

    ItemListboxObj* GetItem(std::int32_t index) const;
    // A free pooled item, or a new one, inserted at index (anything past the end appends). None, with one log
    // line, when no item is free and none can be made: no container, a full pool or a refused clone.
    ItemListboxObj* AddItem(std::int32_t index);
    // Unlinks and hides the item; the selected item, whichever it is, is unselected.
    void RemoveItem(std::int32_t index);
    void Clear();
    // Limited to -1 ... count - 1; the selection changes through the item's events.
    void SetSelectedItemIndex(std::int32_t index);
    void SetItemsAreaNoScrollbar(const URect& area);
    void SetItemsAreaScrollbar(const URect& area);
    void SetVerticalScrollbarForced(bool value);
    void SetHorizontalScrollbarForced(bool value);

    std::uint32_t GetItemCount() const { return m_items.Count(); }
    std::uint32_t GetPooledCount() const { return m_pooled.Count(); }
    std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
    float GetScrollY() const { return m_scrollY; }
    float GetScrollX() const { return m_scrollX; }
    Node* GetContainer() const { return m_container; }
    ItemListboxObj* GetItemReference() const { return m_itemReference; }
    ScrollbarObj* GetVerticalBar() const { return m_verticalBar; }
    ScrollbarObj* GetHorizontalBar() const { return m_horizontalBar; }
    ImageObj* GetBackground() const { return m_background; }
    const URect& GetItemsAreaNoScrollbar() const { return m_areaNoBar; }
    const URect& GetItemsAreaScrollbar() const { return m_areaBar; }
    ObjUpdater& GetLayoutUpdater();
    ObjUpdater& GetRevealUpdater();
    // Scrolls the selected item into view now: bottom to the container's bottom when it is cut there, centred
    // when it is wholly out of view.
    void Reveal();

private:
    void Layout();
    void PlaceItems();
    void Renumber(std::uint32_t from);
    // Lists the item in the pool and follows its selection; false, with nothing changed, when it cannot.
    bool Pool(ItemListboxObj* item);
    bool IsUsable(const ScrollbarObj* bar);

    Items m_items;
    Items m_pooled;
    std::int32_t m_selectedIndex = -1;
    float m_scrollY = 0.0f;
    float m_contentBottom = 0.0f;
    float m_scrollX = 0.0f;
    float m_contentRight = 0.0f;
    Node* m_container = nullptr;
    ItemListboxObj* m_itemReference = nullptr;
    ScrollbarObj* m_verticalBar = nullptr;
    ScrollbarObj* m_horizontalBar = nullptr;
    ImageObj* m_background = nullptr;
    EventCallbackFunctorMember<ListboxObj> m_detachCallback{&ListboxObj::OnItemDetached, this};
    EventCallbackFunctorMember<ListboxObj> m_selectionCallback{&ListboxObj::OnItemSelection, this};
    EventCallbackFunctorMember<ListboxObj> m_verticalCallback{&ListboxObj::OnVerticalScroll, this};
    EventCallbackFunctorMember<ListboxObj> m_horizontalCallback{&ListboxObj::OnHorizontalScroll, this};
    bool m_autoResize = false;
    URect m_areaNoBar{{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.0f}};
    URect m_areaBar{{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 0.0f}};
    bool m_verticalForced = false;
    bool m_horizontalForced = false;
    std::unique_ptr<FctUpdater<ListboxObj>> m_layoutUpdater;
    std::unique_ptr<FctUpdater<ListboxObj>> m_revealUpdater;
};
}
