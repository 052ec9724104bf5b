#pragma once  // Tools/DataBuilder/DemoEffects.h
#include <filesystem>

namespace DataBuilder
{
// Cooks every effect variant listed in <sources>/3D/Shaders/Effects.xml: <Name>.fx is parsed by the device
// layer (a broken one stops the build with its error text on standard error), the request is built as the
// game's effects build it (the variant's global defines in the table's order, then its own), and the ".fxo" is
// written with the layer's writer at the path the game's asset mapper gives the request, under output (the Data
// folder). Refuses a name that maps outside Data/.
bool BuildDemoEffects(const std::filesystem::path& sources, const std::filesystem::path& output);
}
