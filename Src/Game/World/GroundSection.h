#pragma once  // Src/Game/World/GroundSection.h
#include <string>

class CWorld;
class TiXmlElement;

// Reads the layout's "Ground" element: the heightmap ("Heightmap" with "PathWithName", joined to the level
// folder, and "MaxHeight"), the optional camera position and look maps ("CamPosMap", "CamLookMap"; a map whose
// file cannot be read takes the ground heightmap's samples with its own maximum height, and a missing look map
// the last maximum height read), and the map size ("Width", "Height"), which it hands to CWorld::SetMapSize.
// Then, when the layout has "Grass": the wind ("WindSpeed", 1 by default, "WindStrength", 0.1) and its
// "PathWithName" file (level folder joined) handed open to the world's grass with its "Texture" (a missing
// name or file is logged and leaves the grass empty).
// With a ground built and a "Water" section whose "IsActive" reads exactly "true", the world's water material 0
// is made and the sea built over the ground; the section's water parameters, flow settings and two wave layers are
// read over their defaults and applied to material 0, and the sea stands at their "WaterHeight". Without a sea the
// section ends there. Then, when the layout has "Stencilmap": the blend images "PathWithName" and "PathWithName1"
// (PNG and the other formats stb_image reads, of the map's size; anything else, or a missing name, leaves the blend
// map as it is with one line), and the textures of its "Layers": every element from the first "Layer" on with an
// integer "ID" of 1 to 8 and a "Filename" (others are skipped with one line).
// False, with one log line and no ground built, when "Ground" is missing, a required element is missing or
// empty, "Width" or "Height" is not an integer, a "MaxHeight" is not a finite number above 0, or the ground
// heightmap cannot be read (a path with a ".." component counts as unreadable). levelFolder ends with its
// separator or is empty. Main thread.
bool LoadGroundSection(CWorld& world, const TiXmlElement& layout, const std::string& levelFolder);
