/*
 * Rewrites a request's source name in place into a cooked file path under the data prefix.
 * MapAssetPath takes its lock, copies both texts out of the request, clears the extra text, and
 * only then checks the name. A parent component empties the path, and an unusable extension keeps
 * the name behind the prefix. Otherwise CookedPath picks the new ending, and WritePath stores the
 * result.
 */
#include "Common/AssetPathMapper.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/PathName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
constexpr char DATA_PREFIX[] = "Data/";

template <std::size_t N>
void CopyField(char (&field)[N], const char* text)
{
    // snprintf writes at most N - 1 characters and a terminator, so a longer text is cut, never
    // left open.
    std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

// ASCII only: the locale must not change which cooked file a name maps to.
std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string CookedPath(std::string_view base, std::string_view extension, const std::string& extraText)
{
    const std::string lower = ToLowerAscii(extension);
    std::string result(DATA_PREFIX);
    result.append(base);
    // Only the comparison uses the lowered copy: "a.TGA" becomes "Data/a.dds", while "a.Wav" falls
    // through and stays "Data/a.Wav".
    if (lower == "dae" || lower == "fbx" || lower == "layout")
        result.append(".qef");
    else if (lower == "ogg")
        result.append(".ogg");
    else if (lower == "tga" || lower == "png")
        result.append(".dds");
    else if (lower == "hkx")
        result.append(".hkx");
    else if (lower == "anim")
        result.append(".anim");
    else if (lower == "fx")
    {
        char suffix[16] = {};
        std::snprintf(suffix, sizeof(suffix), "_%08x", static_cast<unsigned>(Common::HashString(extraText.c_str())));
        result.append(suffix);
        result.append(".fxo");
    }
    else
    {
        result.push_back('.');
        result.append(extension);
    }
    return result;
}

void WritePath(AssetRequest& request, const std::string& path)
{
    // Zeroing the whole field first terminates the copy below and leaves no tail of a longer old
    // path.
    std::fill(std::begin(request.m_path), std::end(request.m_path), '\0');
    const std::size_t length = std::min(path.size(), AssetRequest::PATH_SIZE - 1);
    std::memcpy(request.m_path, path.data(), length);
}
}

AssetPathMapper& AssetPathMapper::GetInstance()
{
    static AssetPathMapper instance;
    return instance;
}

bool AssetPathMapper::MapAssetPath(AssetRequest& request)
{
    Common::MT::CScopeLock<Common::CMutex> lock(m_mutex);

    // Both fields are read only up to their size: a text that fills its field has no terminator.
    const std::string name(request.m_path, strnlen(request.m_path, AssetRequest::PATH_SIZE));
    // Copied before the field is cleared, because CookedPath still hashes this text for an fx
    // name.
    const std::string extraText(request.m_extraText, strnlen(request.m_extraText, AssetRequest::EXTRA_TEXT_SIZE));
    std::fill(std::begin(request.m_extraText), std::end(request.m_extraText), '\0');

    if (Common::HasParentComponent(name))
    {
        std::fill(std::begin(request.m_path), std::end(request.m_path), '\0');
        Common::DebugPrint("MapAssetPath: refused \"%s\": a \"..\" component leaves the data folder\n", name.c_str());
        return false;
    }

    // The last dot counts even inside a folder name: "v1.2/rock" splits into "v1" and "2/rock",
    // and is joined again as "Data/v1.2/rock".
    const std::size_t dot = name.rfind('.');
    const char* fault = nullptr;
    if (dot == std::string::npos)
        fault = "no extension";
    else if (dot == 0)
        fault = "only a leading dot";
    else if (name.size() - dot - 1 > MAX_EXTENSION_LENGTH)
        fault = "extension longer than 15 characters";
    if (fault != nullptr)
    {
        // Must precede the log line, which prints the rewritten path.
        WritePath(request, DATA_PREFIX + name);
        Common::DebugPrint("MapAssetPath: \"%s\" has %s, kept as \"%s\"\n", name.c_str(), fault, request.m_path);
        return false;
    }

    const std::string_view view(name);
    WritePath(request, CookedPath(view.substr(0, dot), view.substr(dot + 1), extraText));
    return true;
}

void AssetRequest::Set(const char* path, std::uint32_t value, std::uint8_t kind, const char* extraText)
{
    CopyField(m_path, path);
    CopyField(m_extraText, extraText);
    m_value = value;
    m_kind = kind;
}
