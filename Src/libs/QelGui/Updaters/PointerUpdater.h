#pragma once  // Src/libs/QelGui/Updaters/PointerUpdater.h
#include "QelGui/Updaters/ObjUpdater.h"

namespace QelGui
{
// On the late list of an interactive object: each frame, while the owner is visible, hit-tests the owner against
// every pointer that moved and has not found its pointed object yet. Its flag is not consulted. Main thread.
class PointerUpdater : public ObjUpdater
{
public:
    explicit PointerUpdater(BaseObj* owner) : ObjUpdater(owner, true) {}

    void Update() override;
};
}
