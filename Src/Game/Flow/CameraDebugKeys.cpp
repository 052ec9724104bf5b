/*
 * Maps a released key to a debug action of the renderer and reports whether the key was one of its
 * own. The renderer is looked up afresh on each call, so nothing is kept between keys except the
 * renderer's own flags.
 */
#include "Flow/CameraDebugKeys.h"

#include "Common/DebugOutput.h"
#include "Input/KeyCodes.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

namespace
{
// Function key codes are consecutive, so F11 lies 10 after F1 and F12 lies 11 after it.
constexpr std::uint32_t KEY_F11 = KeyCodes::KEY_F1 + 10;
constexpr std::uint32_t KEY_F12 = KeyCodes::KEY_F1 + 11;

// The mode is only set when a shadow context exists, but the line is printed either way.
void SetFlickerMode(std::int32_t mode, const char* line)
{
    CRenderer* renderer = GetCurrentRenderer();
    if (CCSMContext* csm = renderer != nullptr ? renderer->GetCSM() : nullptr)
        csm->SetAntiFlicker(mode);
    Common::DebugPrint("%s", line);
}
}

bool ApplyCameraDebugKey(std::uint32_t keyCode)
{
    CRenderer* renderer = GetCurrentRenderer();
    switch (keyCode)
    {
    case KeyCodes::KEY_0 + 1:
        SetFlickerMode(0, "Flickering = NONE\n");
        return true;
    case KeyCodes::KEY_0 + 2:
        SetFlickerMode(1, "Flickering = EXACT\n");
        return true;
    case KeyCodes::KEY_0 + 3:
        SetFlickerMode(2, "Flickering = APPROXIMATIVE\n");
        return true;
    case KeyCodes::KEY_F1:
        // A one-time copy: the shadow camera does not follow the game camera afterwards.
        if (QelRenderer::CameraPositionVisitor* shadow = GetCSMCameraVisitor(); shadow != nullptr && renderer != nullptr)
        {
            if (const QelRenderer::CameraPositionVisitor* game = renderer->GetGameCamera().visitor)
            {
                shadow->SetPosition(game->position);
                shadow->SetTarget(game->target);
            }
        }
        return true;
    case KEY_F11:
        if (renderer != nullptr)
        {
            // Toggling one view clears the other, so these keys never leave both on. With the
            // shadow view showing, F11 turns it off and the other view on.
            renderer->m_showDebugViews = !renderer->m_showDebugViews;
            renderer->m_showShadowDebugViews = false;
        }
        return true;
    case KEY_F12:
        if (renderer != nullptr)
        {
            renderer->m_showShadowDebugViews = !renderer->m_showShadowDebugViews;
            renderer->m_showDebugViews = false;
        }
        return true;
    default:
        // False tells the caller that the key is still free for its own use.
        return false;
    }
}
