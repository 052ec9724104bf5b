/*
 * Forwards stepping, updating and clearing to the state machine and drops the current state's
 * answer on the way.
 */
#include "StateMachine/CActor.h"

CActor::~CActor()
{
    CFSM::Clear();
}

bool CActor::Step(const Common::Dt& dt)
{
    CFSM::Step(dt);
    return true;
}

bool CActor::Update(const Common::Dt& dt)
{
    CFSM::Update(dt);
    return true;
}

bool CActor::Init()
{
    return true;
}

void CActor::OnNotify(int /*code*/)
{
}

void CActor::OnEvent(int /*eventId*/)
{
}
