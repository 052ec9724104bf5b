#pragma once  // Tools/DataBuilder/DemoGui.h
#include <filesystem>

namespace DataBuilder
{
// The GUI's demo data under output (the Data folder):
// - the textures of <sources>/Gui/Textures.xml, drawn in code, as A8R8G8B8 DDS files in Gui/Textures;
// - the imagesets of <sources>/Gui/Imagesets, copied to Gui/Imagesets once each image lies inside its texture;
// - the fonts of <sources>/Gui/Fonts.xml, baked from the DejaVu faces in fontFolder with stb_truetype into
//   Gui/Fonts/<file>.fnt (the bitmap font block form) and one page each, Gui/Textures/<file>_0.dds, with the faces'
//   licence copied to Gui/Fonts/DejaVu-LICENSE.txt from licenceFile.
// Refuses, with one message on standard error and before writing the step's files, a missing face or licence, a
// character of the demo texts (<sources>/Texts) that a face lacks, glyphs that overflow their page, an image
// outside its texture, a texture an imageset names that the manifest lacks, a unit record's avatar that its
// faction's picture imageset (VeskarPicture, TyrrakPicture, UkraPicture, HrolmarPicture) lacks, and a name holding "..".
bool BuildDemoGui(const std::filesystem::path& sources, const std::filesystem::path& output,
                  const std::filesystem::path& fontFolder, const std::filesystem::path& licenceFile);
}
