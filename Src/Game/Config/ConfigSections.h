#pragma once  // Src/Game/Config/ConfigSections.h
#include <cstdint>
#include <string>

// The sections of the user configuration as plain values. The defaults here are the ones a missing element takes;
// CGameConfig reads, checks and writes them. Plain data: whoever owns the configuration owns these.

// "Resolution": the display and the graphics qualities. Width or height 0 means the desktop size (and, in a
// video preset, "keep the current one").
struct ConfigVideo
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool fullscreen = false;
    bool vsync = false;
    float gamma = 0.5f;               // 0 ... 1
    std::int32_t shadowQuality = 2;    // 0 ... 3
    std::int32_t groundQuality = 1;    // 0 ... 2
    std::int32_t textureQuality = 1;   // 0 ... 2
    std::int32_t landscapeQuality = 1; // 0 or 1
    std::int32_t lightQuality = 1;     // 0 or 1
    std::int32_t maxMipSkip = 0;       // 0 ... 4
    bool waterReflect = true;
    bool fxaa = false;
    bool deferred = true;
    bool softShadow = false;

    bool operator==(const ConfigVideo&) const = default;
};

// One entry of "Keys": a key code of the input system's code space (0 ... 143; 144 is "no key") and the
// modifiers. Only the code is written to the file.
struct KeyBinding
{
    static constexpr std::int32_t CODE_NONE = 144;

    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::int32_t code = CODE_NONE;

    bool operator==(const KeyBinding&) const = default;
};

// "Network". The texts hold at most 127 bytes (they travel in 128-byte fields), cut on a UTF-8 boundary; the
// ports are 1 ... 65535.
struct ConfigNetwork
{
    std::string directIp = "noadress";
    std::string connectivityServerAddress;  // the default server host, set by CGameConfig
    std::int32_t connectivityServerPort = 41005;
    std::int32_t gamePort = 41005;
    std::string lobbyAddress;  // the default server host, set by CGameConfig
    std::int32_t lobbyPort = 8007;
};

// "Sounds": the four volumes.
struct ConfigSounds
{
    float overall = 1.0f;
    float music = 1.0f;
    float fx = 1.0f;
    float narrator = 1.0f;
};

// "Profil". The names hold at most 127 characters (UTF-8).
struct ConfigProfile
{
    bool defaultProfile = false;
    std::string profileName = "Default";
    std::string multiName;
};

// "Game": camera speeds and the expert mode.
struct ConfigGameOptions
{
    float cameraRotation = 0.5f;
    float cameraKeyboard = 0.5f;
    float cameraMouse = 0.5f;
    bool expertMode = false;
};
