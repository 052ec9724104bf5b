/*
 * Shows camera tracks in the scene by means of a camera model and a target box for each, and
 * passes the hiding of overhead attachments on to the unit. PlacePreviewCamera looks the track up,
 * makes its pair when there is none, then moves both, so it can be called repeatedly as the camera
 * travels. The pairs live in one vector of raw pointers until DeletePreviewModels, which the
 * destructor also runs.
 */
#include "Battle/CKinematicPresentation.h"

#include "Battle/Unit/CActorUnit.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"

#include <algorithm>

CKinematicPresentation::~CKinematicPresentation()
{
    DeletePreviewModels();
}

void CKinematicPresentation::HideOverheadAttachment(CActorUnit& unit)
{
    unit.HideOverheadAttachment();
}

void CKinematicPresentation::PlacePreviewCamera(std::int32_t cameraTrack, const Math::LocalVector3& eye,
                                                const Math::Quaternion& rotation, const Math::LocalVector3& target)
{
    const Preview* found = Find(cameraTrack);
    if (found == nullptr)
    {
        // Nothing is recorded in this case, so a later call with a render scene can still make the
        // pair.
        if (!CGameMotionActor::HasRenderScene())
            return;
        Preview preview;
        preview.track = cameraTrack;
        MotionActorDesc camera;
        CopyActorText(camera.modelPath, sizeof(camera.modelPath), "3D/Skins/Camera.fbx");
        camera.position = Math::FixedVector3::FromLocal(eye);
        preview.camera = CGameMotionActor::Create(camera);
        MotionActorDesc box;
        box.kind = MotionActorDesc::KIND_BOUNDS_BOX;
        box.size = TARGET_SIZE;
        box.position = Math::FixedVector3::FromLocal(target);
        preview.target = CGameMotionActor::Create(box);
        // The pair is stored even if an actor could not be made, so creation is not tried again on
        // each call; the null tests below cover that.
        m_previews.push_back(preview);
        // This pointer into the vector holds only until the next push_back or clear, so it must
        // not be kept beyond the call.
        found = &m_previews.back();
    }
    if (found->camera != nullptr && found->camera->GetLink() != nullptr)
    {
        found->camera->GetLink()->SetPosition(Math::FixedVector3::FromLocal(eye));
        // A new camera passes through here too, as its description carried the eye but no
        // rotation.
        found->camera->GetLink()->SetRotation(rotation);
    }
    if (found->target != nullptr && found->target->GetLink() != nullptr)
        found->target->GetLink()->SetPosition(Math::FixedVector3::FromLocal(target));
}

void CKinematicPresentation::DeletePreviewModels()
{
    for (Preview& preview : m_previews)
    {
        // Preview has no destructor that frees its actors, so they must be deleted before the
        // vector is cleared.
        CGameMotionActor::Delete(preview.camera);
        CGameMotionActor::Delete(preview.target);
    }
    m_previews.clear();
}

const CKinematicPresentation::Preview* CKinematicPresentation::Find(std::int32_t cameraTrack) const
{
    const auto found = std::find_if(m_previews.begin(), m_previews.end(),
                                    [cameraTrack](const Preview& preview) { return preview.track == cameraTrack; });
    return found != m_previews.end() ? &*found : nullptr;
}

CGameMotionActor* CKinematicPresentation::GetPreviewCamera(std::int32_t cameraTrack) const
{
    const Preview* preview = Find(cameraTrack);
    return preview != nullptr ? preview->camera : nullptr;
}

CGameMotionActor* CKinematicPresentation::GetPreviewTarget(std::int32_t cameraTrack) const
{
    const Preview* preview = Find(cameraTrack);
    return preview != nullptr ? preview->target : nullptr;
}
