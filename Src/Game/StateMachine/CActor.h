#pragma once  // Src/Game/StateMachine/CActor.h
#include "StateMachine/CFSM.h"

// Base of every game actor: a state machine whose fixed step and frame update always report success, whatever its
// current state answers. Non-copyable through CFSM. Clear is the machine's. Main thread only.
class CActor : public CFSM
{
public:
    CActor() = default;
    // Clears the machine (states exited, released and deleted) before the machine itself goes.
    ~CActor() override;

    // The machine's Step (retired states deleted, current state stepped); always true.
    bool Step(const Common::Dt& dt) override;
    // The current state's Update, if there is one; always true.
    bool Update(const Common::Dt& dt) override;

    // Actors are initialised through this after construction; false reports a failed set-up. Base: true.
    virtual bool Init();
    // Two notification hooks with one argument each that do nothing here. No actor overrides them; they stay so that
    // derived actors' own operations follow them.
    virtual void OnNotify(int code);
    virtual void OnEvent(int eventId);
};
