/*
 * Frames a cut scene with two black bands and picks one of three openings: a fade to black, bands
 * shown at once, or bands easing in. The fade runs on after Enter returns, so Enter leaves a
 * callback on the fade object's end-of-ease event and OnFadedToBlack completes the opening later.
 * That callback, Exit and Release all go through Unsubscribe, where m_subscribed makes every call
 * after the first do nothing. The bands stay in the GUI after the state has gone, so a later cut
 * scene finds them by path and has to put them back in place.
 */
#include "Flow/CStateGuiKinematic.h"

#include "Flow/CActorGui.h"

#include "Common/DebugOutput.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Widgets/ImageObj.h"

const char* const CStateGuiKinematic::TOP_BAND_PATH = "DrawnObjRoot/TopBorder";
const char* const CStateGuiKinematic::BOTTOM_BAND_PATH = "DrawnObjRoot/BottomBorder";

namespace
{
const char* const BAND_LOOK = "GuiEditorProject";
const char* const BAND_PROTOTYPE = "BaseImage";
const char* const BAND_IMAGE = "BlackBG";
}

CStateGuiKinematic::CStateGuiKinematic(bool fadeIn, bool bandsAtOnce, bool fadeOut, float fadeSeconds)
    : CStateGui(KIND_KINEMATIC), m_fadeIn(fadeIn), m_bandsAtOnce(bandsAtOnce), m_fadeOut(fadeOut),
      m_fadeDuration(fadeSeconds)
{
}

CActorGui* CStateGuiKinematic::GetGui() const
{
    // Null both without an owner and for an owner of another type; callers treat the two alike.
    return dynamic_cast<CActorGui*>(GetOwner());
}

QelGui::BaseObj* CStateGuiKinematic::FindOrMakeBand(CActorGui& gui, const char* path, const char* name) const
{
    QelGui::GuiSystem* system = QelGui::GuiSystem::Current();
    if (system == nullptr)
        return nullptr;
    // A band left by an earlier cut scene is used again as it is; size, image and stacking are set
    // only on creation.
    if (QelGui::BaseObj* band = system->FindObject(path))
        return band;
    QelGui::BaseObj* root = system->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    QelGui::BaseObj* band = system->CreateFromLook(BAND_LOOK, system->GetRegistry(), name, root, BAND_PROTOTYPE);
    if (band == nullptr)
    {
        Common::DebugPrint("CStateGuiKinematic: \"%s\" of the look \"%s\" cannot be cloned as \"%s\"\n",
                           BAND_PROTOTYPE, BAND_LOOK, name);
        return nullptr;
    }
    // Scale and pixel offset alternate, x before y: the full width and 0.1 of the height, with no
    // pixels added.
    band->SetSize({1.0f, 0.0f, BAND_HEIGHT, 0.0f}, 0);
    gui.SetImageFromImagesets(nullptr, band, BAND_IMAGE);
    band->SetAlwaysOnTop(true);
    if (QelGui::BaseObj* parent = band->GetParent())
        parent->MoveChildToFront(band);
    return band;
}

void CStateGuiKinematic::Enter(CState* /*previous*/)
{
    // Comes before the test for a GUI actor, so the minimap is hidden even when no band can be
    // shown.
    if (m_hideMiniMap)
        m_hideMiniMap();
    CActorGui* gui = GetGui();
    if (gui == nullptr)
        return;
    m_topBand = FindOrMakeBand(*gui, TOP_BAND_PATH, "TopBorder");
    m_bottomBand = FindOrMakeBand(*gui, BOTTOM_BAND_PATH, "BottomBorder");
    if (m_topBand != nullptr)
    {
        // Reused bands come back as Exit left them, moved off the screen, so both are hidden and
        // placed again before an opening is chosen.
        m_topBand->m_visible = false;
        m_topBand->SetPosition({0.0f, 0.0f, 0.0f, 0.0f}, 0);
    }
    if (m_bottomBand != nullptr)
    {
        m_bottomBand->m_visible = false;
        // The position is the band's top edge: 1.0 - 0.1 = 0.9, so it fills 0.9 to 1.0 of the
        // height.
        m_bottomBand->SetPosition({0.0f, 0.0f, 1.0f - BAND_HEIGHT, 0.0f}, 0);
    }

    QelGui::ImageObj* fade = gui->GetFadeObject();
    if (m_fadeIn)
    {
        // Only the alpha is raised here; the bands stay invisible during the fade until
        // OnFadedToBlack shows them.
        for (QelGui::BaseObj* band : {m_topBand, m_bottomBand})
        {
            if (band != nullptr)
                band->SetAlpha(1.0f);
        }
        gui->FadeToBlack(m_fadeDuration);
        // A fade of no time ends at once and sends no "EndEase": go on from black straight away.
        if (m_fadeDuration <= 0.0f || fade == nullptr)
        {
            QelGui::EventArgs args;
            OnFadedToBlack(args);
            return;
        }
        auto* functor = new QelGui::EventCallbackFunctorMember<CStateGuiKinematic>(
            &CStateGuiKinematic::OnFadedToBlack, this);
        // The state's callback list takes the handle over before the event gets the functor; only
        // a handle the list refuses is deleted here.
        m_endOfFade = new QelGui::EventCallbackHandle(functor);
        if (!AddCallback(m_endOfFade))
        {
            delete m_endOfFade;
            m_endOfFade = nullptr;
            return;
        }
        m_subscribed = fade->SubscribeEvent(QelGui::BaseObj::END_EASE_EVENT, functor);
        return;
    }
    if (m_bandsAtOnce)
    {
        ShowBands(1.0f);
        ClearFade(*gui);
        return;
    }
    // Visible but fully transparent, so that the ease below has a starting point of 0 to rise
    // from.
    ShowBands(0.0f);
    for (QelGui::BaseObj* band : {m_topBand, m_bottomBand})
    {
        if (band != nullptr)
            band->EaseAlpha(1.0f, BAND_EASE_SECONDS, &QelGui::BackEase::Get(), QelGui::EASE_IN);
    }
    if (fade != nullptr)
        fade->SetAlpha(0.0f);
}

bool CStateGuiKinematic::OnFadedToBlack(QelGui::EventArgs& /*args*/)
{
    // Must come before ClearFade, which can start a new fade on the same object, whose end would
    // otherwise call this method again. The handle stays on the state's list, so the running
    // functor is not deleted.
    Unsubscribe();
    if (CActorGui* gui = GetGui())
        ClearFade(*gui);
    ShowBands(1.0f);
    return true;
}

void CStateGuiKinematic::Exit(CState* /*next*/)
{
    // The cut scene may be left while the fade to black is still running; its end must not show
    // the bands again.
    Unsubscribe();
    const QelGui::EaseFunction* ease = &QelGui::BackEase::Get();
    if (m_topBand != nullptr)
    {
        m_topBand->EaseAlpha(0.0f, BAND_EASE_SECONDS, ease, QelGui::EASE_OUT);
        // A top edge at -0.1 with a height of 0.1 ends exactly at the upper screen edge; the lower
        // band goes to 1.0, just below the screen.
        m_topBand->EasePosition({0.0f, 0.0f, -BAND_HEIGHT, 0.0f}, BAND_EASE_SECONDS, ease, QelGui::EASE_OUT);
    }
    if (m_bottomBand != nullptr)
    {
        m_bottomBand->EaseAlpha(0.0f, BAND_EASE_SECONDS, ease, QelGui::EASE_OUT);
        m_bottomBand->EasePosition({0.0f, 0.0f, 1.0f, 0.0f}, BAND_EASE_SECONDS, ease, QelGui::EASE_OUT);
    }
}

void CStateGuiKinematic::Release()
{
    Unsubscribe();
    m_endOfFade = nullptr;  // deleted with the list below
    CStateGui::Release();
}

// The fade object outlives this state, which deletes the callback at Release: it must be off the list by then.
void CStateGuiKinematic::Unsubscribe()
{
    if (!m_subscribed)
        return;
    m_subscribed = false;
    CActorGui* gui = GetGui();
    QelGui::ImageObj* fade = gui != nullptr ? gui->GetFadeObject() : nullptr;
    QelGui::BaseObj::Callbacks* callbacks =
        fade != nullptr ? fade->FindEvent(QelGui::BaseObj::END_EASE_EVENT) : nullptr;
    if (callbacks != nullptr && m_endOfFade != nullptr)
        callbacks->Remove(m_endOfFade->Get());
}

void CStateGuiKinematic::ClearFade(CActorGui& gui) const
{
    // SetFade brings the picture back over time; with a duration of 0 the alpha is set directly
    // instead.
    if (m_fadeDuration > 0.0f)
    {
        gui.SetFade(m_fadeDuration);
        return;
    }
    if (QelGui::ImageObj* fade = gui.GetFadeObject())
        fade->SetAlpha(0.0f);
}

void CStateGuiKinematic::ShowBands(float alpha) const
{
    for (QelGui::BaseObj* band : {m_topBand, m_bottomBand})
    {
        if (band == nullptr)
            continue;
        band->m_visible = true;
        band->SetAlpha(alpha);
    }
}
