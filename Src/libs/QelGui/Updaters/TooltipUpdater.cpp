#include "QelGui/Updaters/TooltipUpdater.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/PointerObj.h"
#include "QelGui/Widgets/TooltipObj.h"

namespace QelGui
{
TooltipUpdater::TooltipUpdater(PointerObj* pointerObj) : ObjUpdater(pointerObj, true), m_pointerObj(pointerObj)
{
}

void TooltipUpdater::SetTooltip(TooltipObj* tooltip)
{
    m_tooltip = tooltip;
    if (tooltip == nullptr)
        m_state = HIDDEN;
}

void TooltipUpdater::ShowTooltip(const char* text)
{
    if (m_tooltip == nullptr)
        return;
    m_tooltip->SetText(text);
    // The text wraps within MaxWidth when it is laid out after the delay.
    const UDim& width = m_tooltip->m_maxWidth;
    m_tooltip->SetSize({width.scale, width.offset, m_tooltip->m_size.yScale, m_tooltip->m_size.yOffset}, 0);
    m_tooltip->m_visible = false;
    m_timer = m_state == FADING_OUT ? m_tooltip->m_delayToDisplay : 0;
    m_state = WAITING;
    m_flag = true;
}

void TooltipUpdater::HideTooltip()
{
    if (m_tooltip == nullptr)
        return;
    if (m_tooltip->m_timeFadeOut == 0)
    {
        m_tooltip->SetAlpha(0.0f);
        m_tooltip->m_visible = false;
        m_state = HIDDEN;
        m_flag = false;
        return;
    }
    m_state = FADING_OUT;
    m_rate = -1.0f / static_cast<float>(m_tooltip->m_timeFadeOut);
    m_flag = true;
}

void TooltipUpdater::ResetTooltip()
{
    if (m_tooltip == nullptr)
        return;
    m_tooltip->SetClippedByParent(false);
    m_tooltip->SetAlpha(0.0f);
    m_tooltip->m_visible = false;
    m_state = HIDDEN;
}

void TooltipUpdater::Update()
{
    if (!m_flag || m_tooltip == nullptr)
        return;
    const GuiSystem* system = GuiSystem::Current();
    const std::uint32_t frameTime = system != nullptr ? system->GetDrawContext().m_frameTime : 0;
    const float elapsed = static_cast<float>(frameTime);
    switch (m_state)
    {
    case WAITING:
    {
        m_timer += frameTime;
        TextSubObj* text = m_tooltip->GetTextPart();
        if (m_timer < m_tooltip->m_delayToDisplay || text == nullptr)
            return;
        text->Layout();
        m_tooltip->SetSize({0.0f, text->GetTextWidth() + text->m_marginLeft + text->m_marginRight, 0.0f,
                               text->GetTextHeight() + text->m_marginTop + text->m_marginBottom},
                           0);
        m_tooltip->m_visible = true;
        m_tooltip->InvalidateRedraw();
        PlaceTooltip();
        if (m_tooltip->m_timeFadeIn == 0)
        {
            m_tooltip->SetAlpha(1.0f);
            m_state = SHOWN;
            m_flag = false;
        }
        else
        {
            m_state = FADING_IN;
            m_rate = 1.0f / static_cast<float>(m_tooltip->m_timeFadeIn);
        }
        return;
    }
    case FADING_IN:
    case FADING_OUT:
    {
        const float alpha = elapsed * m_rate + m_tooltip->m_alpha;
        m_tooltip->SetAlpha(alpha);
        PlaceTooltip();
        if (m_state == FADING_IN && alpha > 1.0f)
        {
            m_flag = false;
            m_state = SHOWN;
        }
        else if (m_state == FADING_OUT && alpha < 0.0f)
        {
            // It stays visible at alpha 0.
            m_flag = false;
            m_state = HIDDEN;
        }
        return;
    }
    case SHOWN:
        PlaceTooltip();
        return;
    default:
        return;
    }
}

void TooltipUpdater::PlaceTooltip()
{
    if (m_tooltip == nullptr)
        return;
    const Vector2 size = m_tooltip->GetPixelSize();
    const Vector2 pointer = m_pointerObj->GetPixelPosition();
    BaseObj* parent = m_pointerObj->GetParent();
    const Math::ScreenRect clip = parent != nullptr ? parent->GetScreenClip() : Math::ScreenRect{};
    const Math::ScreenRect& track = m_tooltip->m_trackRect;
    const bool fitsAcross = size.x <= clip.right - pointer.x - track.right;
    const float x = fitsAcross ? track.right : clip.right - size.x - pointer.x;
    float y = track.bottom;
    if (size.y > clip.bottom - pointer.y - track.bottom)
        y = fitsAcross ? clip.bottom - size.y - pointer.y : track.top - size.y;
    m_tooltip->SetPosition({0.0f, x, 0.0f, y}, 0);
}
}
