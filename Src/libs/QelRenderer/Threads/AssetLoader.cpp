// Src/libs/QelRenderer/Threads/AssetLoader.cpp
#include "QelRenderer/Threads/AssetLoader.h"

#include <cstdio>
#include <mutex>
#include <strings.h>

#include "Common/AssetPathMapper.h"
#include "Common/PathName.h"
#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "Platform/Win32/Windows.h"

namespace QelRenderer
{
namespace
{
constexpr std::size_t SHORT_MESSAGE_SIZE = 512;
constexpr std::size_t LONG_MESSAGE_SIZE = 2048;
constexpr std::uint8_t LOADER_REQUEST_KIND = 2;
constexpr std::size_t FALLBACK_PATH_SIZE = 2048;

std::mutex g_fallbackLock;
std::string g_fallbackModelPath;

bool IsDirectPath(const char* path)
{
    return strncasecmp(path, "Data", 4) == 0 || std::strncmp(path, "../QeltechViewer/", 17) == 0 ||
           std::strncmp(path, "../../Tools/QeltechViewer/Data", 30) == 0;
}

// A missing asset blocks its thread in a windowed run until the box is closed, as it always has; headless runs
// only log it.
void ShowMissing(const char* text)
{
    Win32::MessageBoxA(0, text, "error", Win32::MB_OK);
}

IOSTreamMemory* OpenWhole(const char* path)
{
    auto* stream = new IOSTreamMemory(false);
    if (stream->OpenRead(path))
        return stream;
    delete stream;
    return nullptr;
}
}

void SetFallbackModelPath(const char* path)
{
    std::lock_guard<std::mutex> lock(g_fallbackLock);
    g_fallbackModelPath.assign(path != nullptr ? path : "");
    if (g_fallbackModelPath.size() >= FALLBACK_PATH_SIZE)
        g_fallbackModelPath.resize(FALLBACK_PATH_SIZE - 1);
}

std::string GetFallbackModelPath()
{
    std::lock_guard<std::mutex> lock(g_fallbackLock);
    return g_fallbackModelPath;
}

bool SplitCookOptions(const char* source, char* path, std::size_t pathSize, char* options, std::size_t optionsSize)
{
    std::snprintf(path, pathSize, "%s", source);
    options[0] = '\0';
    const char* dot = std::strchr(path, '.');
    char* blank = dot != nullptr ? std::strchr(const_cast<char*>(dot), ' ') : nullptr;
    if (blank == nullptr)
        return false;
    *blank = '\0';
    if (blank[1] == '\0')
        return false;  // a blank at the very end carries nothing
    std::snprintf(options, optionsSize, "%s", blank + 1);
    return true;
}

namespace
{
// The file a source name reads, by the rules OpenAssetStream gives; file empty when it maps to none. skip: a
// name too short to map, which nothing reads.
struct ResolvedAsset
{
    bool direct = false;
    bool skip = false;
    std::string file;
    std::string options;
};

ResolvedAsset ResolveAsset(const char* sourcePath, std::uint32_t typeId)
{
    ResolvedAsset resolved;
    if (IsDirectPath(sourcePath))
    {
        // A name that climbs out of the data root is refused as a missing one.
        resolved.direct = true;
        if (!Common::HasParentComponent(sourcePath))
            resolved.file = sourcePath;
        return resolved;
    }
    char path[AssetRequest::PATH_SIZE];
    char options[AssetRequest::EXTRA_TEXT_SIZE];
    SplitCookOptions(sourcePath, path, sizeof(path), options, sizeof(options));
    resolved.options = options;
    if (std::strlen(path) <= 1)
    {
        resolved.skip = true;
        return resolved;
    }
    AssetRequest request;
    request.Set(path, typeId, LOADER_REQUEST_KIND, options);
    // The mapper clears the path of a name with a ".." component, so that opening it fails.
    AssetPathMapper::GetInstance().MapAssetPath(request);
    if (request.m_path[0] == '\0' && typeId == NameHash("QelRenderer::Link"))
    {
        const std::string fallback = GetFallbackModelPath();
        if (!fallback.empty())
        {
            request.Set(fallback.c_str(), typeId, LOADER_REQUEST_KIND, options);
            AssetPathMapper::GetInstance().MapAssetPath(request);
        }
    }
    resolved.file = request.m_path;
    return resolved;
}
}

IOSTreamMemory* OpenAssetStream(const char* sourcePath, std::uint32_t typeId)
{
    if (sourcePath == nullptr)
        return nullptr;
    const ResolvedAsset resolved = ResolveAsset(sourcePath, typeId);
    if (resolved.skip)
        return nullptr;
    IOSTreamMemory* stream = !resolved.file.empty() ? OpenWhole(resolved.file.c_str()) : nullptr;
    if (stream == nullptr)
    {
        char message[LONG_MESSAGE_SIZE];
        if (resolved.direct)
            std::snprintf(message, SHORT_MESSAGE_SIZE, "File not found: %s", sourcePath);
        else
            std::snprintf(message, sizeof(message), "File not found: %s (%s - %s)", sourcePath, resolved.file.c_str(),
                          resolved.options.c_str());
        ShowMissing(message);
    }
    return stream;
}

bool AssetFileExists(const char* sourcePath, std::uint32_t typeId)
{
    if (sourcePath == nullptr)
        return false;
    const ResolvedAsset resolved = ResolveAsset(sourcePath, typeId);
    if (resolved.skip || resolved.file.empty())
        return false;
    std::FILE* file = IOSTreamDiskNoPackage::OpenNormalised(resolved.file.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}
}
