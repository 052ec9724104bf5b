#include "QelGui/Widgets/ListboxObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/Input/Key.h"
#include "QelGui/Updaters/FctUpdater.h"
#include "QelGui/Widgets/AutoParts.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/ScrollbarObj.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace QelGui
{
const char* const ListboxObj::CONTAINER = "ItemsContainer__auto__";
const char* const ListboxObj::ITEM_REFERENCE = "ItemReference__auto__";
const char* const ListboxObj::VERTICAL_BAR = "VerticalScrollbar__auto__";
const char* const ListboxObj::HORIZONTAL_BAR = "HorizontalScrollbar__auto__";
const char* const ListboxObj::BACKGROUND = "BackgroundImage__auto__";
const char* const ListboxObj::ITEM_NAME = "Item__auto__";
const char* const ListboxObj::SELECTION_CHANGED_EVENT = "SelectionChangedEvent";

namespace
{
// An area in pixels of a box of that size.
Math::ScreenRect AreaPixels(const URect& area, const Vector2& size)
{
    Math::ScreenRect rect;
    rect.left = RoundPixel(area.min.xScale * size.x) + area.min.xOffset;
    rect.right = RoundPixel(area.max.xScale * size.x) + area.max.xOffset;
    rect.top = RoundPixel(area.min.yScale * size.y) + area.min.yOffset;
    rect.bottom = RoundPixel(area.max.yScale * size.y) + area.max.yOffset;
    return rect;
}

void SerializeArea(TiXmlElement* element, const char* name, URect& area, bool save)
{
    if (save)
    {
        TiXmlElement areaElement(name);
        UDim2 size = area.GetSize();
        SerializeUDim2(&areaElement, "Position", area.min, true);
        SerializeUDim2(&areaElement, "Size", size, true);
        element->InsertEndChild(areaElement);
        return;
    }
    TiXmlElement* areaElement = element->FirstChildElement(name);
    if (areaElement == nullptr)
        return;
    UDim2 position = area.min;
    UDim2 size = area.GetSize();
    SerializeUDim2(areaElement, "Position", position, false);
    SerializeUDim2(areaElement, "Size", size, false);
    area.min = position;
    area.SetSize(size);
}
}

ListboxObj::ListboxObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName),
      m_layoutUpdater(std::make_unique<FctUpdater<ListboxObj>>(this, this, &ListboxObj::Layout)),
      m_revealUpdater(std::make_unique<FctUpdater<ListboxObj>>(this, this, &ListboxObj::Reveal))
{
    m_revealUpdater->SetFlag(false);
    RegisterKnownEvent(SELECTION_CHANGED_EVENT);
    for (const char* part : {CONTAINER, ITEM_REFERENCE, VERTICAL_BAR, HORIZONTAL_BAR, BACKGROUND})
        RegisterAutoChild(part);
    AddEarlyUpdater(m_layoutUpdater.get());
    AddEarlyUpdater(m_revealUpdater.get());
    SetInteractEnabled(true);
    m_focusKept = true;
    SetFocusable(true);
    SetAutoRepeatPressEnabled(true);
    m_stopRepeatOnLeave = false;
}

ListboxObj::~ListboxObj()
{
    RemoveUpdater(m_layoutUpdater.get());
    RemoveUpdater(m_revealUpdater.get());
}

ListboxObj* ListboxObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ListboxObj>(parent, name, registry, "ListboxObj::Create");
}

ObjUpdater& ListboxObj::GetLayoutUpdater()
{
    return *m_layoutUpdater;
}

ObjUpdater& ListboxObj::GetRevealUpdater()
{
    return *m_revealUpdater;
}

void ListboxObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (const auto* list = dynamic_cast<const ListboxObj*>(source))
    {
        SetItemsAreaNoScrollbar(list->m_areaNoBar);
        SetItemsAreaScrollbar(list->m_areaBar);
        SetVerticalScrollbarForced(list->m_verticalForced);
        SetHorizontalScrollbarForced(list->m_horizontalForced);
        if (m_container == nullptr)
            return;
        // The source's items were cloned under this list's container with their names.
        for (std::uint32_t i = 0; i < list->m_pooled.Count(); ++i)
        {
            if (auto* item = dynamic_cast<ItemListboxObj*>(m_container->FindChild(list->m_pooled.At(i)->GetName())))
                Pool(item);
        }
        for (std::uint32_t i = 0; i < list->m_items.Count(); ++i)
        {
            auto* item = dynamic_cast<ItemListboxObj*>(m_container->FindChild(list->m_items.At(i)->GetName()));
            const auto index = static_cast<std::int32_t>(m_items.Count());
            if (item == nullptr || !m_items.InsertAt(m_items.Count(), item))
                continue;
            item->m_ownerList = this;
            item->m_index = index;
        }
        m_layoutUpdater->Invalidate();
        return;
    }
    if (source != nullptr)
        return;
    ObjectRegistry* registry = GuiSystem::Current() != nullptr ? GuiSystem::Current()->GetRegistry() : nullptr;
    if (FindChild(ITEM_REFERENCE) == nullptr)
        ItemListboxObj::Create(this, ITEM_REFERENCE, registry);
    for (const char* bar : {VERTICAL_BAR, HORIZONTAL_BAR})
    {
        if (FindChild(bar) == nullptr)
            ScrollbarObj::Create(this, bar, registry);
    }
    if (FindChild(BACKGROUND) == nullptr)
        ImageObj::Create(this, BACKGROUND, registry);
}

void ListboxObj::InvalidateSize()
{
    BaseObj::InvalidateSize();
    m_layoutUpdater->Invalidate();
}

void ListboxObj::AttachChild(BaseObj* child)
{
    BaseObj::AttachChild(child);
    if (child == nullptr || child->GetParent() != this)
        return;
    if (TakePart(child, CONTAINER, m_container))
    {
        m_container->SubscribeEvent(CHILD_DETACHED_EVENT, &m_detachCallback);
        m_layoutUpdater->Invalidate();
    }
    else if (TakePart(child, ITEM_REFERENCE, m_itemReference))
    {
        m_itemReference->m_visible = false;
    }
    else if (TakePart(child, VERTICAL_BAR, m_verticalBar) || TakePart(child, HORIZONTAL_BAR, m_horizontalBar))
    {
        auto* bar = static_cast<ScrollbarObj*>(child);
        bar->SetEnabled(false);
        bar->m_focusKept = false;
        bar->SetFocusable(false);
        bar->SubscribeEvent(ScrollbarObj::PROGRESS_CHANGED_EVENT,
                            bar == m_verticalBar ? &m_verticalCallback : &m_horizontalCallback);
        m_layoutUpdater->Invalidate();
    }
    else
    {
        TakePart(child, BACKGROUND, m_background);
    }
}

void ListboxObj::DetachChild(BaseObj* child)
{
    if (child != nullptr && child->GetParent() == this)
    {
        ReleasePart(child, m_container, m_itemReference, m_verticalBar, m_horizontalBar, m_background);
        Unsubscribe(*child, {CHILD_DETACHED_EVENT, ScrollbarObj::PROGRESS_CHANGED_EVENT},
                    {&m_detachCallback, &m_verticalCallback, &m_horizontalCallback});
    }
    BaseObj::DetachChild(child);
}

ItemListboxObj* ListboxObj::GetItem(std::int32_t index) const
{
    return index >= 0 && static_cast<std::uint32_t>(index) < m_items.Count()
               ? m_items.At(static_cast<std::uint32_t>(index))
               : nullptr;
}

bool ListboxObj::Pool(ItemListboxObj* item)
{
    if (!m_pooled.InsertAt(m_pooled.Count(), item))
        return false;
    item->SubscribeEvent(ItemListboxObj::SELECTED_EVENT, &m_selectionCallback);
    item->SubscribeEvent(ItemListboxObj::UNSELECTED_EVENT, &m_selectionCallback);
    return true;
}

ItemListboxObj* ListboxObj::AddItem(std::int32_t index)
{
    const auto position = std::min(static_cast<std::uint32_t>(index), m_items.Count());
    ItemListboxObj* item = nullptr;
    for (std::uint32_t i = 0; i < m_pooled.Count() && item == nullptr; ++i)
    {
        if (m_pooled.At(i)->m_ownerList == nullptr)
            item = m_pooled.At(i);
    }
    if (item != nullptr)
    {
        item->SetSelected(false);
    }
    else
    {
        GuiSystem* system = GuiSystem::Current();
        char name[64];
        std::snprintf(name, sizeof(name), "%s%u", ITEM_NAME, m_pooled.Count());
        if (m_container == nullptr || system == nullptr || m_pooled.Count() >= ITEM_CAPACITY)
        {
            Common::DebugPrint("QelGui: list box %s: no item is free and none can be made (%s)\n", GetFullPath(),
                               m_container == nullptr ? "no items container" : "the pool is full");
            return nullptr;
        }
        BaseObj* made = m_itemReference != nullptr
                            ? system->CloneObject(name, system->GetRegistry(), m_container, m_itemReference)
                            : ItemListboxObj::Create(m_container, name, system->GetRegistry());
        item = dynamic_cast<ItemListboxObj*>(made);
        if (item == nullptr || !Pool(item))
        {
            Common::DebugPrint("QelGui: list box %s: the item \"%s\" is not made\n", GetFullPath(), name);
            if (made != nullptr)
                system->DestroyObject(made);
            return nullptr;
        }
    }
    if (!m_items.InsertAt(position, item))
    {
        Common::DebugPrint("QelGui: list box %s: no memory for one more item\n", GetFullPath());
        return nullptr;
    }
    item->m_ownerList = this;
    item->m_index = static_cast<std::int32_t>(position);
    item->m_visible = true;
    Renumber(position + 1);
    m_layoutUpdater->Invalidate();
    return item;
}

void ListboxObj::Renumber(std::uint32_t from)
{
    for (std::uint32_t i = from; i < m_items.Count(); ++i)
        m_items.At(i)->m_index = static_cast<std::int32_t>(i);
}

void ListboxObj::RemoveItem(std::int32_t index)
{
    ItemListboxObj* item = GetItem(index);
    if (item == nullptr)
        return;
    // No item stays selected behind a list that has no selection.
    if (ItemListboxObj* selected = GetItem(m_selectedIndex))
        selected->SetSelected(false);
    item->m_ownerList = nullptr;
    item->m_visible = false;
    m_items.RemoveAt(static_cast<std::uint32_t>(index));
    m_layoutUpdater->Invalidate();
    m_selectedIndex = -1;
    Renumber(static_cast<std::uint32_t>(index));
}

void ListboxObj::Clear()
{
    if (m_items.Count() == 0)
        return;
    SetSelectedItemIndex(-1);
    for (std::uint32_t i = 0; i < m_items.Count(); ++i)
    {
        m_items.At(i)->m_ownerList = nullptr;
        m_items.At(i)->m_visible = false;
    }
    m_items.Clear();
    m_layoutUpdater->Invalidate();
}

void ListboxObj::SetSelectedItemIndex(std::int32_t index)
{
    const std::int32_t target = std::clamp(index, -1, static_cast<std::int32_t>(m_items.Count()) - 1);
    if (target == m_selectedIndex)
        return;
    if (target == -1)
    {
        if (ItemListboxObj* selected = GetItem(m_selectedIndex))
            selected->SetSelected(false);
        return;
    }
    m_items.At(static_cast<std::uint32_t>(target))->SetSelected(true);
}

bool ListboxObj::OnItemSelection(EventArgs& args)
{
    auto* objectArgs = dynamic_cast<ObjEventArgs*>(&args);
    auto* item = objectArgs != nullptr ? dynamic_cast<ItemListboxObj*>(objectArgs->m_object) : nullptr;
    if (item == nullptr)
        return false;
    if (item->IsSelected())
    {
        ItemListboxObj* previous = GetItem(m_selectedIndex);
        if (previous != nullptr && previous != item)
            previous->SetSelected(false);
        m_selectedIndex = item->m_index;
        m_revealUpdater->Invalidate();
    }
    else
    {
        m_selectedIndex = -1;
    }
    FireEvent(SELECTION_CHANGED_EVENT, args);
    return true;
}

bool ListboxObj::OnItemDetached(EventArgs& args)
{
    auto* objectArgs = dynamic_cast<ObjEventArgs*>(&args);
    auto* item = objectArgs != nullptr ? dynamic_cast<ItemListboxObj*>(objectArgs->m_object) : nullptr;
    if (item == nullptr || !m_pooled.Remove(item))
        return false;
    // A free item's index is stale: only an item of this list is taken out of it.
    if (item->m_ownerList == this && GetItem(item->m_index) == item)
        RemoveItem(item->m_index);
    item->m_ownerList = nullptr;
    return true;
}

bool ListboxObj::IsUsable(const ScrollbarObj* bar)
{
    return bar != nullptr && bar->m_visible && const_cast<ScrollbarObj*>(bar)->IsEnabled();
}

bool ListboxObj::OnButtonPressed(PointerEventArgs& args)
{
    if (args.m_key == KeyArrowUp || args.m_key == KeyArrowDown)
    {
        if (args.m_key == KeyArrowUp)
            SetSelectedItemIndex(m_selectedIndex <= 0 ? 0 : m_selectedIndex - 1);
        else
            SetSelectedItemIndex(m_selectedIndex < 0 ? 0 : m_selectedIndex + 1);
        BaseObj::OnButtonPressed(args);
        return true;
    }
    bool handled = false;
    if (IsUsable(m_verticalBar))
        handled = m_verticalBar->OnButtonPressed(args);
    const bool base = BaseObj::OnButtonPressed(args);
    return handled || base;
}

bool ListboxObj::OnPointerScrolled(PointerEventArgs& args)
{
    if (IsUsable(m_verticalBar))
        m_verticalBar->OnPointerScrolled(args);
    FireEvent(POINTER_SCROLLED_EVENT, args);
    return true;
}

bool ListboxObj::OnVerticalScroll(EventArgs&)
{
    if (m_verticalBar == nullptr || !m_verticalBar->IsEnabled() || m_container == nullptr)
        return false;
    const float height = m_container->GetPixelSize().y;
    const float content = m_contentBottom - m_scrollY;
    m_scrollY = (height - content) * m_verticalBar->m_progress;
    m_contentBottom = content + m_scrollY;
    PlaceItems();
    return true;
}

bool ListboxObj::OnHorizontalScroll(EventArgs&)
{
    if (m_horizontalBar == nullptr || !m_horizontalBar->IsEnabled() || m_container == nullptr)
        return false;
    const float width = m_container->GetPixelSize().x;
    const float content = m_contentRight - m_scrollX;
    m_scrollX = (width - content) * m_horizontalBar->m_progress;
    m_contentRight = content + m_scrollX;
    PlaceItems();
    return true;
}

void ListboxObj::PlaceItems()
{
    float y = m_scrollY;
    for (std::uint32_t i = 0; i < m_items.Count(); ++i)
    {
        ItemListboxObj* item = m_items.At(i);
        UDim2 position = item->m_position;
        position.xScale = 0.0f;
        position.xOffset = m_scrollX;
        item->SetPosition(position, 0);
        position.yScale = 0.0f;
        position.yOffset = y;
        item->SetPosition(position, 0);
        y += item->GetPixelSize().y;
    }
}

void ListboxObj::Layout()
{
    if (m_container == nullptr)
        return;
    m_contentRight = m_scrollX;
    m_contentBottom = m_scrollY;
    m_container->SetSize(m_areaNoBar.GetSize(), 0);
    for (std::uint32_t i = 0; i < m_items.Count(); ++i)
    {
        const float width = m_items.At(i)->GetPixelSize().x;
        if (width > m_contentRight - m_scrollX)
            m_contentRight = m_scrollX + width;
    }
    float y = m_contentBottom;
    for (std::uint32_t i = 0; i < m_items.Count(); ++i)
    {
        ItemListboxObj* item = m_items.At(i);
        item->SetPosition({0.0f, m_scrollX, 0.0f, y}, 0);
        const float height = item->GetPixelSize().y;
        m_contentBottom += height;
        y += height;
    }
    const float contentHeight = m_contentBottom - m_scrollY;
    const float contentWidth = m_contentRight - m_scrollX;
    if (m_verticalBar != nullptr || m_horizontalBar != nullptr)
    {
        const Vector2 size = GetPixelSize();
        const Math::ScreenRect noBar = AreaPixels(m_areaNoBar, size);
        const Math::ScreenRect withBar = AreaPixels(m_areaBar, size);
        bool v = contentHeight > noBar.bottom - noBar.top;
        bool z = contentWidth > noBar.right - noBar.left;
        if (m_verticalForced || (v && !z))
        {
            z = contentWidth > withBar.right - withBar.left;
            if (z && !v)
                v = contentHeight > withBar.bottom - withBar.top;
        }
        if (m_horizontalForced || (z && !v))
        {
            v = contentHeight > withBar.bottom - withBar.top;
            if (v && !z)
                z = contentWidth > withBar.right - withBar.left;
        }
        auto show = [](ScrollbarObj* bar, bool needed, bool forced)
        {
            if (bar == nullptr)
                return;
            bar->m_visible = needed || forced;
            bar->SetEnabled(needed);
        };
        show(m_verticalBar, v, m_verticalForced);
        show(m_horizontalBar, z, m_horizontalForced);
    }
    const bool verticalShown = m_verticalBar != nullptr && m_verticalBar->m_visible;
    const bool horizontalShown = m_horizontalBar != nullptr && m_horizontalBar->m_visible;
    const URect& across = verticalShown ? m_areaBar : m_areaNoBar;
    const URect& down = horizontalShown ? m_areaBar : m_areaNoBar;
    UDim2 position{across.min.xScale, across.min.xOffset, down.min.yScale, down.min.yOffset};
    UDim2 extent{across.GetSize().xScale, across.GetSize().xOffset, down.GetSize().yScale, down.GetSize().yOffset};
    m_container->SetPosition(position, 0);
    m_container->SetSize(extent, 0);
    if (horizontalShown)
    {
        UDim2 barSize = m_horizontalBar->m_size;
        barSize.xScale = extent.xScale;
        barSize.xOffset = extent.xOffset;
        m_horizontalBar->SetSize(barSize, 0);
    }
    if (verticalShown)
    {
        UDim2 barSize = m_verticalBar->m_size;
        barSize.yScale = extent.yScale;
        barSize.yOffset = extent.yOffset;
        m_verticalBar->SetSize(barSize, 0);
    }
    const Vector2 containerSize = m_container->GetPixelSize();
    auto settle = [](float& scroll, float margin, ScrollbarObj* bar, bool shown)
    {
        if (margin >= 0.0f || scroll > 0.0f)
            scroll = 0.0f;
        else
            scroll = std::clamp(scroll, margin, 0.0f);
        const float ratio = margin != 0.0f ? scroll / margin : 0.0f;
        if (!shown || bar->m_progress == ratio)
            return false;
        bar->SetProgress(nullptr, ratio);
        return true;
    };
    const bool verticalSet = settle(m_scrollY, containerSize.y - contentHeight, m_verticalBar, verticalShown);
    m_contentBottom = m_scrollY + contentHeight;
    const bool horizontalSet = settle(m_scrollX, containerSize.x - contentWidth, m_horizontalBar, horizontalShown);
    m_contentRight = m_scrollX + contentWidth;
    if (!(verticalSet && horizontalSet))
        PlaceItems();
}

void ListboxObj::Reveal()
{
    ItemListboxObj* item = GetItem(m_selectedIndex);
    if (item == nullptr || m_container == nullptr)
        return;
    const float top = std::trunc(item->m_position.yOffset);
    const float bottom = top + std::trunc(item->GetPixelSize().y);
    const float height = std::trunc(m_container->GetPixelSize().y);
    if (top >= 0.0f && bottom <= height)
        return;
    float scroll = m_scrollY - top;
    if (bottom < 0.0f || top > height)
        scroll = m_scrollY - top + (height - (bottom - top)) * 0.5f;
    else if (bottom > height)
        scroll = m_scrollY - top + height - (bottom - top);
    const float content = m_contentBottom - m_scrollY;
    if (m_verticalBar != nullptr)
    {
        // Content exactly as high as the container has nothing to scroll: the progress stays.
        if (height - content != 0.0f)
            m_verticalBar->SetProgress(nullptr, scroll / (height - content));
        return;
    }
    m_scrollY = std::max(std::min(scroll, 0.0f), height - content);
    m_contentBottom = m_scrollY + content;
    PlaceItems();
}

void ListboxObj::SetItemsAreaNoScrollbar(const URect& area)
{
    if (area == m_areaNoBar)
        return;
    m_areaNoBar = area;
    m_layoutUpdater->Invalidate();
}

void ListboxObj::SetItemsAreaScrollbar(const URect& area)
{
    if (area == m_areaBar)
        return;
    m_areaBar = area;
    m_layoutUpdater->Invalidate();
}

void ListboxObj::SetVerticalScrollbarForced(bool value)
{
    if (value == m_verticalForced)
        return;
    m_verticalForced = value;
    m_layoutUpdater->Invalidate();
}

void ListboxObj::SetHorizontalScrollbarForced(bool value)
{
    if (value == m_horizontalForced)
        return;
    m_horizontalForced = value;
    m_layoutUpdater->Invalidate();
}

bool ListboxObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (save)
    {
        SerializeArea(element, "ItemsAreaNoScrollbar", m_areaNoBar, true);
        SerializeArea(element, "ItemsAreaScrollbar", m_areaBar, true);
        for (const auto& [name, value] : {std::pair{"AutoResizeEnabled", m_autoResize},
                 std::pair{"VerticalScrollbarForced", m_verticalForced},
                 std::pair{"HorizontalScrollbarForced", m_horizontalForced}})
        {
            TiXmlElement flag(name);
            flag.SetAttribute("value", value ? 1 : 0);
            element->InsertEndChild(flag);
        }
        return true;
    }
    URect area = m_areaNoBar;
    SerializeArea(element, "ItemsAreaNoScrollbar", area, false);
    SetItemsAreaNoScrollbar(area);
    area = m_areaBar;
    SerializeArea(element, "ItemsAreaScrollbar", area, false);
    SetItemsAreaScrollbar(area);
    int value = 0;
    if (const TiXmlElement* forced = element->FirstChildElement("VerticalScrollbarForced");
        forced != nullptr && forced->QueryIntAttribute("value", &value) == TIXML_SUCCESS)
        SetVerticalScrollbarForced(value != 0);
    if (const TiXmlElement* forced = element->FirstChildElement("HorizontalScrollbarForced");
        forced != nullptr && forced->QueryIntAttribute("value", &value) == TIXML_SUCCESS)
        SetHorizontalScrollbarForced(value != 0);
    return true;
}
}
