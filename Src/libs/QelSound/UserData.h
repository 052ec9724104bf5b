#pragma once  // Src/libs/QelSound/UserData.h

namespace QelSound
{
// What a library channel points back to (the game's channel adapter). The library calls Detach when it takes
// the channel back into its pool, under the channel's lock, on the sound thread or the main thread; afterwards
// the holder must not use the channel.
class UserData
{
public:
    virtual ~UserData() = default;
    virtual void Detach() = 0;
};
}
