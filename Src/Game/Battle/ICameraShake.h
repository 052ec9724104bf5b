#pragma once  // Src/Game/Battle/ICameraShake.h

// What a heavy blow or a skill asks of the camera: a shake along the curve of the given file. The camera keeps the
// first curve it loads; later calls reuse it whatever file they name. False when no curve could be had (nothing
// shakes). Main thread.
class ICameraShake
{
public:
    virtual ~ICameraShake() = default;
    virtual bool Shake(const char* curveFile) = 0;
};
