#pragma once  // Src/Game/SoundManager/SoundParams.h
#include <cstdint>

class DataSheet_Sound;

// How one sound plays: filled from its data sheet, copied whole by value. Plain record; main thread.
struct SoundParams
{
    // Flag bits beyond the library's (Sdk::MODE_*): a 2D sound from a sheet, a file loaded while the manager was
    // not initialised, and a file that arrived whole in memory.
    static constexpr std::uint32_t FLAG_2D = 0x1;
    static constexpr std::uint32_t FLAG_UNINITIALISED = 0x10;
    static constexpr std::uint32_t FLAG_MEMORY = 0x40;

    std::uint32_t flags = 0;
    float volume = 1.0f;
    float frequencyMin = -1.0f;  // Hz; a random start frequency when both ends are above 0
    float frequencyMax = -1.0f;
    float distanceMin = 1.0f;    // 3D: full volume up to here
    float distanceMax = 10000.0f;  // 3D: silent from here on
    float fadeIn = 0.0f;         // seconds
    float fadeOut = 0.0f;
    float startDelay = 0.0f;     // seconds the channel stays paused
    float stopDelay = 0.0f;      // seconds a stop waits before fading out
    std::int32_t priority = 128;
    std::uint32_t maxInstances = 64;  // per sound group
    std::uint32_t maxWait = 0;        // milliseconds
    std::uint32_t minWait = 0;        // milliseconds; 0: no wait between starts
    std::int32_t listMode = 2;        // 1 sequence, 2 random, 3 random pool
    std::int32_t category = 1;        // SoundCategory
    bool loop = false;
    bool stepLoop = false;
    bool playInFog = false;
    std::uint32_t lastStart = 0;  // the manager's total time at the last start (ms)

    bool Is3D() const { return (flags & 0x2) != 0; }
};

// Channel-group index of a sound's category.
enum SoundCategory : std::int32_t
{
    SOUND_CATEGORY_MUSIC = 0,
    SOUND_CATEGORY_FX = 1,
    SOUND_CATEGORY_VOICE = 2,
    SOUND_CATEGORY_SPEAKER = 3,
    SOUND_CATEGORY_GLOBAL = 4,
    SOUND_CATEGORY_COUNT = 5,
};

// Overwrites what a sheet defines (flags, volume, distances, fades, priority, instances, list mode, category,
// loop flags, waits); frequencies, delays and the last start keep their values. Nothing for a null sheet.
void ApplySoundSheet(const DataSheet_Sound* sheet, SoundParams& params);
