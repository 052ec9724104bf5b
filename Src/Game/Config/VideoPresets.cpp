/*
 * Turns measurements of the graphics hardware into one of the video presets and copies presets
 * into a configuration. Two choosers, one going by adapter identity and one by bandwidth, walk the
 * threshold rows from the first, turn the row they stop at into a preset index and hand it to a
 * common step that fills in the screen size and saves. LoadThresholds can replace those rows and
 * has to run before a choice to affect it. The last two functions serve a later change of
 * settings: one finds the preset that the current settings equal, the other applies a preset by
 * index without saving.
 */
#include "Config/VideoPresets.h"

#include "Common/DebugOutput.h"
#include "Common/NumberText.h"
#include "Platform/Win32/Files.h"
#include "Config/CGameConfig.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace
{
// Scores on one scale with the thresholds: 1500 and more is "very high", under 350 nothing runs well. The first
// four are published examples; the others are the project's own, placed at the edges of the steps.
constexpr KnownAdapter KNOWN_ADAPTERS[] = {
    {0x1002, 0x3151, 50, "published example 1"},
    {0x1002, 0x4B4B, 826, "published example 2"},
    {0x1002, 0x4E4A, 313, "published example 3"},
    {0x8086, 0xD133, 639, "published example 4"},
    {0x10DE, 0x0A20, 120, "entry-level adapter A"},
    {0x10DE, 0x0DE1, 799, "mid-range adapter A"},
    {0x10DE, 0x0E22, 800, "mid-range adapter B"},
    {0x10DE, 0x1184, 1499, "upper adapter A"},
    {0x10DE, 0x1180, 1500, "upper adapter B"},
    {0x10DE, 0x1B80, 3908, "top adapter A"},
    {0x1002, 0x6819, 999, "mid-range adapter C"},
    {0x1002, 0x6798, 1000, "upper adapter C"},
    {0x1002, 0x68BE, 599, "low adapter A"},
    {0x1002, 0x9498, 600, "low adapter B"},
    {0x8086, 0x0412, 350, "integrated adapter A"},
    {0x8086, 0x0162, 17, "integrated adapter B"},
    {0, 0, 0, "end"},
};

// Splits one line into exactly two blank-separated numbers.
bool ParseThresholdLine(std::string_view line, VideoThreshold& out)
{
    // Counting '\r' as blank lets files with Windows line endings parse, since lines are cut at
    // '\n' only.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::string_view words[3];
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start)
        {
            if (count == 3)
                return false;
            words[count++] = line.substr(start, i - start);
        }
    }
    // An empty line gives 0 words and fails here, as do one word or three; a fourth word has
    // already failed inside the loop.
    if (count != 2)
        return false;
    const auto bandwidth = Common::ParseUnsignedAutoBase(words[0]);
    const auto score = Common::ParseUnsignedAutoBase(words[1]);
    if (!bandwidth || !score)
        return false;
    out = {*bandwidth, *score};
    return true;
}

// Replaces the whole video section, gamma and vsync included, then forces fullscreen and writes
// the file. The index is not checked here; both callers pass 0 ... VIDEO_PRESET_COUNT - 1. A
// preset width of 0 takes the caller's width, so 0 with 1280 passed in gives 1280, and height
// works alike.
int FinishChoice(CGameConfig& config, int index, int width, int height)
{
    config.m_video = config.GetVideoPresets().presets[static_cast<std::size_t>(index)];
    if (config.m_video.width == 0)
        config.m_video.width = width;
    if (config.m_video.height == 0)
        config.m_video.height = height;
    config.m_video.fullscreen = true;
    config.Save();
    return index;
}
}

bool VideoPresetTable::LoadThresholds(const std::string& path)
{
    constexpr std::size_t MAX_BYTES = 4096;  // far more than five lines; the rest is never read
    // The deleter closes the file on every return path below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
    {
        Common::DebugPrint("Video thresholds: %s not found, built-in values kept\n", path.c_str());
        return false;
    }
    char bytes[MAX_BYTES];
    const std::size_t size = std::fread(bytes, 1, sizeof(bytes), file.get());
    std::string_view text(bytes, size);

    // Rows are gathered in a local array, so a bad line halfway through leaves the current
    // thresholds whole instead of mixing old and new rows.
    std::array<VideoThreshold, VIDEO_PRESET_COUNT> loaded{};
    for (std::size_t line = 0; line < loaded.size(); ++line)
    {
        const std::size_t end = text.find('\n');
        // Reached when the file has too few lines. A newline after the last line adds no further
        // line, because nothing is left behind it.
        if (text.empty())
        {
            Common::DebugPrint("Video thresholds: %s has %zu of %d lines, built-in values kept\n", path.c_str(),
                line, VIDEO_PRESET_COUNT);
            return false;
        }
        if (!ParseThresholdLine(text.substr(0, end), loaded[line]))
        {
            Common::DebugPrint("Video thresholds: %s line %zu is not two numbers 0 ... 4294967295, built-in values "
                               "kept\n", path.c_str(), line + 1);
            return false;
        }
        // Only a row with both numbers 0 is refused; a single 0 is accepted.
        if (loaded[line].bandwidthLimit == 0 && loaded[line].adapterScoreLimit == 0)
        {
            Common::DebugPrint("Video thresholds: %s line %zu is 0 0, built-in values kept\n", path.c_str(), line + 1);
            return false;
        }
        // A last line without a newline has end at npos, where end + 1 would wrap to 0 and remove
        // nothing, so the whole rest is dropped instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    thresholds = loaded;
    return true;
}

// The span includes the closing entry with score 0, so a caller walking it has to stop there.
std::span<const KnownAdapter> GetKnownAdapters()
{
    return KNOWN_ADAPTERS;
}

int ChooseVideoPresetForAdapter(CGameConfig& config, std::uint16_t vendorId, std::uint16_t deviceId, int width,
    int height)
{
    const KnownAdapter* found = nullptr;
    for (const KnownAdapter& adapter : KNOWN_ADAPTERS)
    {
        if (adapter.score == 0)
            break;
        if (adapter.vendorId == vendorId && adapter.deviceId == deviceId)
        {
            found = &adapter;
            break;
        }
    }
    // An unknown adapter leaves the configuration unchanged and unsaved, and -1 tells the caller
    // that no choice was made.
    if (found == nullptr)
        return -1;
    const auto& thresholds = config.GetVideoPresets().thresholds;
    // The last row is the fallback and its limit is never compared, so a score below all the other
    // limits still gets a preset, index 0.
    int step = VIDEO_PRESET_COUNT - 1;
    for (int i = 0; i < VIDEO_PRESET_COUNT - 1; ++i)
    {
        if (thresholds[static_cast<std::size_t>(i)].adapterScoreLimit <= found->score)
        {
            step = i;
            break;
        }
    }
    // Rows and presets run in opposite order: with five of each, stopping at row 1 gives preset 5
    // - 1 - 1 = 3.
    return FinishChoice(config, VIDEO_PRESET_COUNT - 1 - step, width, height);
}

int ChooseVideoPresetForBandwidth(CGameConfig& config, std::uint32_t bandwidth, int width, int height)
{
    const auto& thresholds = config.GetVideoPresets().thresholds;
    int step = VIDEO_PRESET_COUNT - 1;
    for (int i = 0; i < VIDEO_PRESET_COUNT - 1; ++i)
    {
        if (thresholds[static_cast<std::size_t>(i)].bandwidthLimit >= bandwidth)
        {
            step = i;
            break;
        }
    }
    return FinishChoice(config, VIDEO_PRESET_COUNT - 1 - step, width, height);
}

int FindMatchingVideoPreset(const CGameConfig& config)
{
    const ConfigVideo& current = config.m_video;
    const auto& presets = config.GetVideoPresets().presets;
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        ConfigVideo candidate = presets[i];
        // Gamma, fullscreen and vsync are taken from the current settings so that they cannot
        // prevent a match; ApplyVideoPreset leaves the same three alone.
        candidate.gamma = current.gamma;
        candidate.fullscreen = current.fullscreen;
        candidate.vsync = current.vsync;
        // A size of 0 in the preset matches whatever size is set.
        if (candidate.width == 0)
            candidate.width = current.width;
        if (candidate.height == 0)
            candidate.height = current.height;
        // The comparison covers every field of ConfigVideo, so one changed quality means no match.
        // Of equal presets the lowest index is returned.
        if (candidate == current)
            return static_cast<int>(i);
    }
    return -1;
}

bool ApplyVideoPreset(CGameConfig& config, int index)
{
    if (index < 0 || index >= VIDEO_PRESET_COUNT)
    {
        Common::DebugPrint("ApplyVideoPreset: no preset %d\n", index);
        return false;
    }
    const ConfigVideo& preset = config.GetVideoPresets().presets[static_cast<std::size_t>(index)];
    ConfigVideo& video = config.m_video;
    // This has to be a copy, not a reference: the next assignment overwrites the values that are
    // put back afterwards.
    const ConfigVideo kept = video;
    video = preset;
    video.gamma = kept.gamma;
    video.fullscreen = kept.fullscreen;
    video.vsync = kept.vsync;
    if (preset.width == 0)
        video.width = kept.width;
    if (preset.height == 0)
        video.height = kept.height;
    return true;
}
