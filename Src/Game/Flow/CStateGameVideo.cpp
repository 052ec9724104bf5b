/*
 * Plays a video and then changes to the state it was given. Update and the Escape key merely set
 * the finished flag; Step acts on it, so the change of state happens in one place.
 */
#include "Flow/CStateGameVideo.h"

#include "Flow/CGameActor.h"
#include "Input/KeyCodes.h"
#include "Rendering/CRenderer.h"
#include "Rendering/CVideoTexture.h"
#include "Rendering/RendererViews.h"
#include "SoundManager/Video/VideoPlayer.h"

#include "QelRenderer/Materials/TextureHolder.h"

// Takes ownership of the next state at once, so it is freed with this one if the change never
// comes.
CStateGameVideo::CStateGameVideo(std::string path, CState* next)
    : CStateGame(KIND_VIDEO), m_path(std::move(path)), m_next(next)
{
    m_layer = 0;
}

CStateGameVideo::~CStateGameVideo() = default;

void CStateGameVideo::Enter(CState*)
{
    // Joined before the player is looked up, so Exit has a matching listener to remove even when
    // there is no player.
    if (CGameControls* controls = GetGameActor().GetServices().controls)
        controls->AddListener(this);
    CRenderer* renderer = GetCurrentRenderer();
    CVideoPlayer* player = renderer != nullptr ? renderer->GetVideoPlayer() : nullptr;
    if (player == nullptr)
        return;
    player->Play(m_path);
    // The player may not have made its texture yet; Update then tries again.
    ShowPicture();
}

void CStateGameVideo::ShowPicture()
{
    CRenderer* renderer = GetCurrentRenderer();
    if (m_pictureShown || renderer == nullptr || renderer->GetRenderThread() == nullptr)
        return;
    QelRenderer::Texture* texture = renderer->GetVideoTexture() != nullptr ? renderer->GetVideoTexture()->GetTexture()
                                                                           : nullptr;
    if (texture == nullptr || renderer->GetVideoTextureHolder() == nullptr)
        return;
    // The holder lives on the render thread: the texture reaches it as posted work.
    QelRenderer::PostSetTexture(renderer->GetVideoTextureHolder(), *renderer->GetRenderThread(),
                                QelRenderer::TextureHolderVisitor(texture), nullptr);
    // Set only after the texture is posted, so a failed attempt is repeated and a successful one
    // is not.
    m_pictureShown = true;
}

// The controls keep a pointer to this state, which would dangle if it were not removed.
void CStateGameVideo::Exit(CState*)
{
    if (CGameControls* controls = GetGameActor().GetServices().controls)
        controls->RemoveListener(this);
}

bool CStateGameVideo::Update(const Common::Dt&)
{
    // Once set, the flag stays set, even if Escape came while the video was still playing.
    if (m_finished)
        return true;
    CRenderer* renderer = GetCurrentRenderer();
    CVideoPlayer* player = renderer != nullptr ? renderer->GetVideoPlayer() : nullptr;
    if (player == nullptr || !player->IsPlaying())
        m_finished = true;
    else
        ShowPicture();
    return true;
}

bool CStateGameVideo::OnKeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode != KeyCodes::KEY_ESCAPE)
        return false;
    m_finished = true;
    return true;
}

bool CStateGameVideo::Step(const Common::Dt&)
{
    // Without a next state the video stays current after its end.
    if (!m_finished || m_next == nullptr)
        return true;
    CRenderer* renderer = GetCurrentRenderer();
    if (CVideoPlayer* player = renderer != nullptr ? renderer->GetVideoPlayer() : nullptr)
        player->Stop();
    // Released before the change, so that destroying this state cannot delete the next one too.
    // After a refusal the pointer belongs to nobody else and is deleted here.
    CState* next = m_next.release();
    if (!GetOwner()->ChangeState(next))
        delete next;
    return true;
}
