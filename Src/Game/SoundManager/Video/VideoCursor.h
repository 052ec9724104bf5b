#pragma once  // Src/Game/SoundManager/Video/VideoCursor.h

// The hardware cursor as the video player sees it: hidden while a video plays. Implemented over the game's
// hardware cursor; tests fake it. Main thread.
class IVideoCursor
{
public:
    virtual ~IVideoCursor() = default;
    virtual void Hide() = 0;
    virtual void Show() = 0;
};
