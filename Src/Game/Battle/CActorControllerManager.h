#pragma once  // Src/Game/Battle/CActorControllerManager.h
#include "StateMachine/CActor.h"

#include <cstddef>
#include <vector>

class CActorController;

// The game's list of warband controllers (at most 10, not owned), kept for the network and replay code that
// hands controllers to battles. Main thread.
class CActorControllerManager : public CActor
{
public:
    static constexpr std::size_t CAPACITY = 10;

    // False (nothing added) when 10 are listed or the controller is null.
    bool Add(CActorController* controller);
    void Remove(CActorController* controller);
    std::size_t NumControllers() const { return m_controllers.size(); }

private:
    std::vector<CActorController*> m_controllers;
};
