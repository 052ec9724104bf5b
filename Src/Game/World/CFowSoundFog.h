#pragma once  // Src/Game/World/CFowSoundFog.h
#include "SoundManager/SoundActor.h"

struct CFowInfo;

// The world's fog of war as the sound manager asks it: a sound is hidden where no reveal circle covers its
// ground position. Reads the reveal set it was made over, which must outlive it. Main thread.
class CFowSoundFog final : public ISoundFog
{
public:
    explicit CFowSoundFog(const CFowInfo& fow) : m_fow(fow) {}
    bool IsHidden(const Math::LocalVector3& position) const override;

private:
    const CFowInfo& m_fow;
};
