/*
 * Turns a sound's data sheet into play parameters. The order of the flag steps matters: the 2D or
 * 3D base value comes first, a looping value replaces it for one gapless file, and the streaming
 * bit is added last, once the category is known.
 */
#include "SoundManager/SoundParams.h"

#include "Database/DataSheet_Sound.h"

namespace
{
// Seconds from a sheet to whole milliseconds; a negative or unrepresentable wait is no wait.
std::uint32_t WholeMilliseconds(float seconds)
{
    const double ms = static_cast<double>(seconds) * 1000.0;
    // The fraction is dropped: 1.5 seconds give 1500, 0.0009 give 0. NaN fails both comparisons
    // and gives 0 too.
    return (ms > 0.0 && ms < 4294967295.0) ? static_cast<std::uint32_t>(ms) : 0u;
}
}

void ApplySoundSheet(const DataSheet_Sound* sheet, SoundParams& params)
{
    if (sheet == nullptr)
        return;
    const bool is3D = sheet->m_dimensions == 2;
    params.flags = is3D ? 0x2u : SoundParams::FLAG_2D;
    // One file looping without a gap: the channel loops it by itself.
    if (sheet->m_files.Count() == 1 && sheet->m_minWait == 0.0f && sheet->m_loop && sheet->m_stepLoop)
        params.flags = is3D ? 0x6u : 0x5u;
    params.volume = sheet->m_volume;
    params.distanceMin = sheet->m_distanceMin;
    params.distanceMax = sheet->m_distanceMax;
    params.fadeIn = sheet->m_fadeIn;
    params.fadeOut = sheet->m_fadeOut;
    params.priority = sheet->m_priority;
    params.maxInstances = static_cast<std::uint32_t>(sheet->m_maxInstances);
    // Every mode but 2 and 3 becomes a sequence.
    params.listMode = (sheet->m_listMode == 2 || sheet->m_listMode == 3) ? sheet->m_listMode : 1;
    switch (sheet->m_bus)
    {
    case 2: params.category = SOUND_CATEGORY_FX; break;
    case 3: params.category = SOUND_CATEGORY_VOICE; break;
    case 4: params.category = SOUND_CATEGORY_SPEAKER; break;
    default: params.category = SOUND_CATEGORY_MUSIC; break;
    }
    // Added with |= to keep the looping value: one gapless looping 2D music file ends with 0x5 |
    // 0x20 = 0x25.
    if (params.category == SOUND_CATEGORY_MUSIC && sheet->m_dimensions == 1)
        params.flags |= 0x20;  // 2D music streams
    params.loop = sheet->m_loop;
    params.stepLoop = sheet->m_stepLoop;
    params.playInFog = sheet->m_playInFow;
    params.maxWait = WholeMilliseconds(sheet->m_maxWait);
    params.minWait = WholeMilliseconds(sheet->m_minWait);
}
