#pragma once  // Src/Game/Battle/Unit/IUnitScriptObject.h

// What a unit knows of the script object that stands for it in the script state: the unit holds a raw pointer to
// it, and the two must let go of each other whichever goes first. The script side implements it. Main thread only.
class IUnitScriptObject
{
public:
    // Frees the script state's reference to the object (a replaced wrapper no longer keeps its table alive).
    virtual void ReleaseScriptReference() = 0;
    // The unit is being deleted: the object holds no unit from now on.
    virtual void OnUnitGone() = 0;

protected:
    ~IUnitScriptObject() = default;
};
