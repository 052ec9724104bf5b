// The user's configuration file (Config.xml) as the game reads it at start: the one XML loader's checks and
// parse, then every section, once into the configuration and once with the resolution read aside as the options
// screen reads it.
#include "FuzzSupport.h"

#include "Config/CGameConfig.h"

#include "Common/XmlFile.h"

#include <string_view>
#include <tinyxml.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TiXmlDocument document;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (Common::ParseXmlText(text, document, "Config", "fuzz.xml") != Common::XmlLoadResult::Ok)
        return 0;
    const TiXmlElement* root = document.FirstChildElement("Config");
    CGameConfig config;
    config.ReadFrom(root, CGameConfig::SECTION_ALL, nullptr);
    ConfigVideo video;
    config.ReadFrom(root, CGameConfig::SECTION_RESOLUTION, &video);
    TiXmlElement written("Config");
    config.SaveTo(written);
    return 0;
}
