#pragma once  // Src/Game/SoundManager/SoundActor.h
#include "Common/Math/LocalVector3.h"

class CSoundManager;

// A game object a sound follows: its world position is read each time the manager needs it. When it goes it
// tells the manager, whose instances and requests then keep its last position. Main thread.
class ISoundActor
{
public:
    virtual Math::LocalVector3 GetSoundPosition() const = 0;

protected:
    ISoundActor() = default;
    ISoundActor(const ISoundActor&) : ISoundActor() {}
    ISoundActor& operator=(const ISoundActor&) { return *this; }
    virtual ~ISoundActor();

private:
    friend class CSoundManager;
    CSoundManager* m_soundManager = nullptr;  // the manager following this actor, told when it goes
};

// "Is this position hidden in the fog of war". Main thread.
class ISoundFog
{
public:
    virtual ~ISoundFog() = default;
    virtual bool IsHidden(const Math::LocalVector3& position) const = 0;
};
