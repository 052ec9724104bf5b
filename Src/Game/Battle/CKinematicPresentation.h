#pragma once  // Src/Game/Battle/CKinematicPresentation.h
#include "Battle/KinematicSeams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CGameMotionActor;

// What a cut scene shows of itself: units' overhead attachments hidden, and while a camera track is previewed a
// camera model ("3D/Skins/Camera.fbx") at the eye and a small box at the target, one pair per track, made on first
// use. Without a render scene (headless) nothing is made. Main thread.
class CKinematicPresentation final : public IKinematicPresentation
{
public:
    static constexpr float TARGET_SIZE = 0.1f;

    CKinematicPresentation() = default;
    ~CKinematicPresentation();
    CKinematicPresentation(const CKinematicPresentation&) = delete;
    CKinematicPresentation& operator=(const CKinematicPresentation&) = delete;

    void HideOverheadAttachment(CActorUnit& unit) override;
    void PlacePreviewCamera(std::int32_t cameraTrack, const Math::LocalVector3& eye, const Math::Quaternion& rotation,
                            const Math::LocalVector3& target) override;
    void DeletePreviewModels() override;

    std::size_t NumPreviews() const { return m_previews.size(); }
    // [opt] the track's camera model and target box.
    CGameMotionActor* GetPreviewCamera(std::int32_t cameraTrack) const;
    CGameMotionActor* GetPreviewTarget(std::int32_t cameraTrack) const;

private:
    struct Preview
    {
        std::int32_t track = -1;
        CGameMotionActor* camera = nullptr;  // owned
        CGameMotionActor* target = nullptr;  // owned
    };
    const Preview* Find(std::int32_t cameraTrack) const;

    std::vector<Preview> m_previews;
};
