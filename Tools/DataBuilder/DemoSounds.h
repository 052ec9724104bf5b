#pragma once  // Tools/DataBuilder/DemoSounds.h
#include "RecordRules.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DataBuilder
{
// The canonical 44-byte RIFF WAVE PCM header for frames sample frames.
std::array<std::uint8_t, 44> MakeWavHeader(std::uint16_t channels, std::uint32_t rate, std::uint16_t bitsPerSample,
    std::uint32_t frames);
// A 16-bit PCM WAV file of interleaved samples.
std::vector<std::uint8_t> EncodeWav(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& samples);
// An Ogg Vorbis file of interleaved samples (-1..1) at a VBR quality, with a fixed stream serial number, so the
// same input gives the same bytes. Empty when the encoder refuses the settings.
std::vector<std::uint8_t> EncodeVorbis(int channels, long rate, const std::vector<float>& samples, float quality,
    int serial);

// The demo sound files as the sound records name them (relative to "Sounds/"), sorted.
std::vector<std::string> DemoSoundFiles();
// Synthesises every demo sound into "<data>/Sounds/" (the folder is replaced). False with a message on failure.
bool WriteDemoSounds(const std::filesystem::path& dataFolder);

// Checks the sound records: every file a record names is one the builder writes (no "..", no leading "/"), a
// name that begins with "en" or "fr" has its twin in the other language, every record has a Label of its own
// (compared without case: records of one label share one sound group), "MaxInstances" is at least 1 and
// "Volume" is not 0. False with one message on the standard error naming where.
bool CheckSoundRecords(const std::vector<RecordSite>& records);
}
