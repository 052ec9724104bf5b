#pragma once  // Tools/DataBuilder/DemoGuiLooks.h
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace DataBuilder
{
// What the GUI files may name: each imageset with its images, the font names the game registers, the sound
// records.
struct GuiNames
{
    std::map<std::string, std::set<std::string>> imagesets;
    std::set<std::string> fonts;
    std::set<std::string> sounds;
};

// Copies the looks of <sources>/Gui/Looknfeel/*.look (in name order) to Gui/Looknfeel once each is sound: a "Look"
// root named like its file, prototypes of the GUI library's types under names not used before, each holding the
// automatic children and sub-objects its widget looks for, children cloned from prototypes defined above them (in
// this look or one copied before), and only imagesets, images, fonts and sounds that names holds. Refuses, with one
// message and before writing any look, the first fault. No folder is no look.
bool CopyDemoLooks(const std::filesystem::path& sources, const std::filesystem::path& output, const GuiNames& names);
}
