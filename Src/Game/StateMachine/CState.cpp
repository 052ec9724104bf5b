/*
 * Gives states empty default hooks; only Step and Update must be written.
 */
#include "StateMachine/CState.h"

CState::~CState() = default;

bool CState::Init()
{
    return true;
}

void CState::Release()
{
}

void CState::Enter(CState* /*previous*/)
{
}

void CState::Exit(CState* /*next*/)
{
}
