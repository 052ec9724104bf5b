#pragma once  // Src/Game/Config/VideoPresets.h
#include "Config/ConfigSections.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

class CGameConfig;

// The five video presets, "very low" (0) to "very high" (4), and the limits that pick one for a machine on its
// first run, either from the known graphics adapter's score or from a measured bandwidth score.

constexpr int VIDEO_PRESET_COUNT = 5;

struct VideoThreshold
{
    std::uint32_t bandwidthLimit;      // a bandwidth score at most this picks this step (smaller is faster)
    std::uint32_t adapterScoreLimit;   // an adapter score at least this picks this step
};

struct KnownAdapter
{
    std::uint16_t vendorId;  // PCI ids
    std::uint16_t deviceId;
    std::uint32_t score;     // 0 ends the table
    const char* name;        // for people reading the table; never looked at
};

// The presets and thresholds a configuration was started with. The presets are read from
// "Data/DefaultConfigs/Config_00.xml" ... "Config_04.xml" by CGameConfig::Init.
struct VideoPresetTable
{
    static constexpr std::array<VideoThreshold, VIDEO_PRESET_COUNT> BUILT_IN_THRESHOLDS = {
        {{130, 1500}, {200, 1000}, {400, 800}, {600, 600}, {800, 350}}};

    std::array<ConfigVideo, VIDEO_PRESET_COUNT> presets{};
    std::array<VideoThreshold, VIDEO_PRESET_COUNT> thresholds = BUILT_IN_THRESHOLDS;

    // Replaces the thresholds by the first five lines of the file, each two non-negative integers (decimal,
    // "0x" hexadecimal or leading-0 octal, at most 0xFFFFFFFF) "<bandwidth limit> <adapter score limit>".
    // False, with one log line and the thresholds unchanged, when the file is missing, has fewer than five such
    // lines, a line that is not two such integers, or a pair that is 0 in both numbers. Lines past the fifth are
    // not read.
    bool LoadThresholds(const std::string& path);
};

// The known adapters, ended by an entry with score 0 (included in the span).
std::span<const KnownAdapter> GetKnownAdapters();

// First run with a known adapter: the configuration's video section becomes the preset that the adapter's score
// picks, with a zero width or height replaced by the given one and Fullscreen forced on (a windowed choice of the
// user is overwritten), and the configuration is saved. Returns the preset index (0 ... 4), or -1 with nothing
// changed when the adapter is not in the table. A failed save is logged by CGameConfig::Save; the index is
// returned all the same. Main thread.
int ChooseVideoPresetForAdapter(CGameConfig& config, std::uint16_t vendorId, std::uint16_t deviceId, int width,
    int height);

// First run with an unknown adapter: as above, with the preset picked by the measured bandwidth score (smaller is
// faster). Always returns a preset index (0 ... 4).
int ChooseVideoPresetForBandwidth(CGameConfig& config, std::uint32_t bandwidth, int width, int height);

// The index of the first preset equal to the configuration's video settings when Gamma, Fullscreen, VSync and a
// preset's zero width or height are taken from the configuration, or -1 when none is.
int FindMatchingVideoPreset(const CGameConfig& config);

// Copies preset index into the configuration's video section, keeping its Gamma, Fullscreen and VSync, and its
// width and height where the preset has 0. False (one log line, nothing changed) for an index outside 0 ... 4.
bool ApplyVideoPreset(CGameConfig& config, int index);
