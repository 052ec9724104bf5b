#pragma once  // Src/libs/QelGui/SoundPlayer.h

namespace QelGui
{
// How the GUI plays its widgets' sounds: by name, through the one player the game installs. Main thread.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // False when the sound cannot be played.
    virtual bool Play(const char* name) = 0;
    // Prepares the sound of name ahead of its first play; nothing in the base.
    virtual void Preload(const char*) {}
};
}
