#pragma once  // Src/Game/Combat/IUnitAnimModel.h
#include "Battle/Unit/CActorUnitAnim.h"

#include <cstdint>

// One animation playing on a unit's model: its fade, playback speed and local time. Owned by the model.
struct AnimControl
{
    std::uint32_t key = 0;
    bool loop = false;
    AnimationFade fade;
    float speed = 1.0f;
    float localTimeS = 0.0f;
};

// What the animation code asks of a unit's drawn model; the renderer implements it. A unit without a model makes
// no controls, and nothing the rules time depends on one: lengths come from the skin's timing table. Main thread.
class IUnitAnimModel
{
public:
    virtual ~IUnitAnimModel() = default;
    // [opt] none when the model does not play that animation. The control fades in over easeInS.
    virtual AnimControl* PlayAnimation(std::uint32_t key, bool loop, float easeInS, float speed) = 0;
    // Removes the control; the pointer is not used afterwards. Null does nothing.
    virtual void StopAnimation(AnimControl* control) = 0;
    // Once per frame, after the frame's writes to the controls: a model whose controls stand for others hands
    // those writes on and takes back how its own controls moved. seconds is the frame's time. Nothing by default.
    virtual void SyncControls(float /*seconds*/) {}
};
