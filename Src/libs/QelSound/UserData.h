#pragma once  // Src/libs/QelSound/UserData.h

namespace QelSound
{
class CSoundChannelXAudio;

// What a library channel points back to (the game's channel adapter). The library calls Attach when it takes a
// channel for the holder, before any other thread can reach the channel, and Detach when it takes the channel
// back into its pool; both under the channel's lock, Detach on the sound thread or the main thread. After
// Detach the holder must not use the channel.
class UserData
{
public:
    virtual ~UserData() = default;
    virtual void Attach(CSoundChannelXAudio& channel) = 0;
    virtual void Detach() = 0;
};
}
