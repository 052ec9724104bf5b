#pragma once  // Src/Game/Battle/IUnitGoneListener.h

class CActorUnit;

// Told by the battle about every unit that is about to be deleted, so that a screen holding raw unit pointers can
// forget it. The battle holds one listener, not owned. Main thread.
class IUnitGoneListener
{
public:
    // gone is still alive during the call; it must not be kept.
    virtual void OnUnitGone(const CActorUnit* gone) = 0;

protected:
    ~IUnitGoneListener() = default;
};
