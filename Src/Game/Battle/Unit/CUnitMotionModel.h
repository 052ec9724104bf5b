#pragma once  // Src/Game/Battle/Unit/CUnitMotionModel.h
#include "Combat/IUnitAnimModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Havok
{
class DefaultAnimationControl;
}
class CGameMotionActor;

// A unit's animations played on its motion actor. The unit's animation code reads and writes the controls this
// model gives (fade, speed, local time) as plain fields, while the animation kit steps its own controls during the
// renderer's frame, so each frame SyncControls merges the two: a field the game changed since the last merge goes
// to the kit's control, every other field comes back from it. A control asked for before the actor has loaded is
// bound once it has; until then (or for good when the model has no such animation) its fade is stepped here, so
// the code waiting on a fade sees it end. The actor must outlive the model. Main thread.
class CUnitMotionModel final : public IUnitAnimModel
{
public:
    explicit CUnitMotionModel(CGameMotionActor& actor);
    // Stops the kit controls it still holds while the actor is ready.
    ~CUnitMotionModel() override;
    CUnitMotionModel(const CUnitMotionModel&) = delete;
    CUnitMotionModel& operator=(const CUnitMotionModel&) = delete;

    // [opt] null once the actor is ready and its model has no animation of that key; before it is ready, a control
    // bound at a later SyncControls.
    AnimControl* PlayAnimation(std::uint32_t key, bool loop, float easeInS, float speed) override;
    void StopAnimation(AnimControl* control) override;
    void SyncControls(float seconds) override;

    std::size_t GetControlCount() const { return m_entries.size(); }
    // The controls a kit control stands behind.
    std::size_t GetBoundCount() const;
    // [opt] the kit's control standing behind one of this model's controls; null while unbound.
    Havok::DefaultAnimationControl* GetKitControl(const AnimControl* control) const;

private:
    struct Entry
    {
        AnimControl control;
        AnimControl merged;  // the fields as they stood after the last merge
        Havok::DefaultAnimationControl* kit = nullptr;
        float easeInS = 0.0f;
        bool refused = false;  // the model has no such animation
    };

    // Makes the kit's control for an unbound entry once the actor is ready; the game's fields win.
    void Bind(Entry& entry);
    void Merge(Entry& entry);

    CGameMotionActor& m_actor;
    std::vector<std::unique_ptr<Entry>> m_entries;
};
