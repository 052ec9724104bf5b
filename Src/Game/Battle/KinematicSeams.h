#pragma once  // Src/Game/Battle/KinematicSeams.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>

class CActorUnit;

// What a cut scene asks of the layers above the battle. Each is optional (a cut scene without one leaves that part
// out); none is owned. Main thread only.

// The screen: its cut-scene state, the play state it returns to, and the full-screen fades.
class IKinematicScreen
{
public:
    virtual bool IsKinematicScreenCurrent() const = 0;
    // A new cut-scene screen made with the data's fade at start, second fade flag, fade at end and fade duration.
    virtual void EnterKinematicScreen(bool fadeAtStart, bool secondFade, bool fadeAtEnd, float fadeSeconds) = 0;
    // A new play screen for the warband.
    virtual void EnterPlayScreen(std::int32_t warband) = 0;
    virtual void FadeToBlack(float seconds) = 0;
    // The fade back from black.
    virtual void SetFade(float seconds) = 0;

protected:
    ~IKinematicScreen() = default;
};

// The scenario's script functions.
class IKinematicScripts
{
public:
    // A global function without arguments; false when it is missing or fails (logged there).
    virtual bool CallFunction(const char* name) = 0;

protected:
    ~IKinematicScripts() = default;
};

// What is drawn for the cut scene: units' overhead attachments and the preview models of the camera tracks.
class IKinematicPresentation
{
public:
    virtual void HideOverheadAttachment(CActorUnit& unit) = 0;
    // The camera track's preview camera at the eye with the rotation, and its target marker at the target, both
    // made on first need.
    virtual void PlacePreviewCamera(std::int32_t cameraTrack, const Math::LocalVector3& eye,
                                    const Math::Quaternion& rotation, const Math::LocalVector3& target) = 0;
    virtual void DeletePreviewModels() = 0;

protected:
    ~IKinematicPresentation() = default;
};
