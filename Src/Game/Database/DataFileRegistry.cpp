/*
 * Keeps the loaded database files in a vector beside a map from name to vector position. Files are
 * only ever appended, so a position stays valid once handed out and can serve as the file's
 * registry index. Load reads the bytes into a temporary image, lets Add create the entry, then has
 * the new file parse that image. A lookup by name turns into a position first and ends in the
 * bounds check of Get.
 */
#include "Database/DataFileRegistry.h"

#include "Common/DebugOutput.h"
#include "Database/DataFile.h"
#include "Platform/Win32/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

// Defaulted here and not in the header, where DataFile is only declared: destroying the unique_ptr
// elements needs the complete type.
DataFileRegistry::DataFileRegistry() = default;
DataFileRegistry::~DataFileRegistry() = default;

DataSheetSerializer::DataFile* DataFileRegistry::Add(std::string_view name)
{
    if (m_indexByName.find(name) != m_indexByName.end())
        return nullptr;
    if (Num() >= MAX_FILES)
    {
        Common::DebugPrint("DataFileRegistry: no room for '%.*s', already %d files\n", static_cast<int>(name.size()),
                           name.data(), Num());
        return nullptr;
    }
    // Taken before the push_back, so the old count is the new file's position: 0 for the first
    // file, 255 for the last one that fits.
    const std::int32_t index = Num();
    m_files.push_back(std::make_unique<DataSheetSerializer::DataFile>(name));
    m_files.back()->SetRegistryIndex(index);
    m_indexByName.emplace(std::string(name), index);
    return m_files.back().get();
}

DataSheetSerializer::DataFile* DataFileRegistry::Load(std::string_view name, std::string_view path,
                                                      std::vector<std::uint8_t>* outImage)
{
    if (outImage != nullptr)
        outImage->clear();
    if (FindIndex(name) >= 0)
        return nullptr;
    std::vector<std::uint8_t> image;
    // Reading comes before Add, so a file that cannot be read leaves no entry behind and its name
    // stays free for another try.
    if (!ReadWholeFile(path, image))
        return nullptr;
    DataSheetSerializer::DataFile* file = Add(name);
    if (file == nullptr)
        return nullptr;
    file->ReadImage(image);  // a refused file stays registered with its flags; it logged the cause
    // The move must follow ReadImage, which parses this same buffer.
    if (outImage != nullptr)
        *outImage = std::move(image);
    return file;
}

std::int32_t DataFileRegistry::FindIndex(std::string_view name) const
{
    const auto found = m_indexByName.find(name);
    return found != m_indexByName.end() ? found->second : -1;
}

DataSheetSerializer::DataFile* DataFileRegistry::Find(std::string_view name) const
{
    // An unknown name gives -1, which Get turns into null.
    return Get(FindIndex(name));
}

DataSheetSerializer::DataFile* DataFileRegistry::Get(std::int32_t index) const
{
    return index >= 0 && index < Num() ? m_files[static_cast<std::size_t>(index)].get() : nullptr;
}

bool DataFileRegistry::ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& outImage)
{
    outImage.clear();
    std::FILE* file = Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        Common::DebugPrint("DataFileRegistry: cannot open '%.*s': %s\n", static_cast<int>(path.size()), path.data(),
                           std::strerror(errno));
        return false;
    }
    // Read in steps up to the end rather than trusting a size asked beforehand.
    constexpr std::size_t STEP = 64 * 1024;
    constexpr std::size_t LIMIT = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    bool ok = true;
    for (;;)
    {
        const std::size_t used = outImage.size();
        // The buffer grows by a full step for fread to fill, then shrinks to what arrived: 100000
        // bytes take one pass of 65536 and one of 34464.
        outImage.resize(used + STEP);
        const std::size_t got = std::fread(outImage.data() + used, 1, STEP, file);
        outImage.resize(used + got);
        // A short count means the end or an error, and ferror tells which. A file of exactly 65536
        // bytes needs a second pass that reads 0.
        if (got < STEP)
        {
            ok = std::ferror(file) == 0;
            break;
        }
        // Stops a huge file from growing the buffer further: 32768 full steps make 2^31 bytes, one
        // more than LIMIT.
        if (outImage.size() > LIMIT)
        {
            ok = false;
            break;
        }
    }
    std::fclose(file);
    if (!ok || outImage.size() > LIMIT)
    {
        Common::DebugPrint("DataFileRegistry: cannot read '%.*s' whole (%zu bytes read)\n",
                           static_cast<int>(path.size()), path.data(), outImage.size());
        outImage.clear();
        return false;
    }
    return true;
}
