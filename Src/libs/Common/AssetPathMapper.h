#pragma once  // Src/libs/Common/AssetPathMapper.h
#include "Common/Mutex.h"

#include <cstddef>
#include <cstdint>

// The renderer loaders' request record. The mapper rewrites m_path and clears m_extraText; m_value and m_kind
// belong to the loaders and are left alone. Both texts are NUL-terminated when they fit; a text that fills its
// whole field is read up to the field's end, never past it.
struct AssetRequest
{
    static constexpr std::size_t PATH_SIZE = 420;
    static constexpr std::size_t EXTRA_TEXT_SIZE = 1008;

    // Fills the request: path and extra text copied (cut to their fields, null as empty), the type id and kind.
    void Set(const char* path, std::uint32_t value, std::uint8_t kind, const char* extraText);

    char m_path[PATH_SIZE] = {};
    char m_extraText[EXTRA_TEXT_SIZE] = {};  // for example the shader defines of an effect
    std::uint32_t m_value = 0;
    std::uint8_t m_kind = 0;
};

// Turns an asset's source name, as game code and data spell it, into the path of the cooked file the loaders read.
// One process-wide instance; calls from any thread are serialised by its mutex.
class AssetPathMapper
{
public:
    static constexpr std::size_t MAX_EXTENSION_LENGTH = 15;

    // The instance, made on first use (thread-safe). Never null; lives until the process ends.
    static AssetPathMapper& GetInstance();

    // Rewrites request.m_path by its extension, compared case-insensitively ("Props/Barrel.FBX" becomes
    // "Data/Props/Barrel.qef"):
    //   dae, fbx, layout -> "Data/<base>.qef"     ogg -> "Data/<base>.ogg"     tga, png -> "Data/<base>.dds"
    //   hkx -> "Data/<base>.hkx"                  anim -> "Data/<base>.anim"
    //   fx -> "Data/<base>_<8 hex digits>.fxo", the digits being Common::HashString of the extra text
    //         (eight zeros when it is empty), so one effect with different defines gives different files
    //   any other -> "Data/<base>.<extension>", the extension as spelled
    // where the extension is the text after the last "." and the base the text before it. The result is cut to
    // PATH_SIZE - 1 characters and always terminated; m_extraText is cleared in every case.
    // Returns false, with one log line, when
    //   - a path component (split on "/" and "\") is "..": the name would climb out of the data root, so the
    //     path is cleared (empty);
    //   - the name has no ".", its only "." is its first character, or its extension is longer than
    //     MAX_EXTENSION_LENGTH characters: the path becomes "Data/" followed by the name unchanged.
    bool MapAssetPath(AssetRequest& request);

private:
    AssetPathMapper() = default;
    AssetPathMapper(const AssetPathMapper&) = delete;
    AssetPathMapper& operator=(const AssetPathMapper&) = delete;

    Common::CMutex m_mutex;
};
