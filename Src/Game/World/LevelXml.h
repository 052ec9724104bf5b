#pragma once  // Src/Game/World/LevelXml.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlElement;

// How level nodes read and write their attributes: each is a child element of the node's element; scalars are
// its text, vectors carry "X", "Y", "Z" attributes and rotations also "W". An absent element leaves the value
// as it is. A number that does not parse or is not finite leaves the value too, with one log line naming the
// element, so no NaN or infinity enters the level. Main thread only.
namespace LevelXml
{
// The first child element of that name, or none.
const TiXmlElement* Child(const TiXmlElement& parent, const char* name);
// The element's text, or none when it is absent or has no text.
const char* Text(const TiXmlElement* element);
void ReadFloat(const TiXmlElement& parent, const char* name, float& value);
// Base 0: decimal, "0x" hexadecimal or leading-zero octal. A text that is no number keeps the value (one line).
void ReadUInt(const TiXmlElement& parent, const char* name, std::uint32_t& value);
// A decimal integer that fits 32 bits.
void ReadInt(const TiXmlElement& parent, const char* name, std::int32_t& value);
// True exactly for the text "true"; an element without text reads as false.
void ReadBool(const TiXmlElement& parent, const char* name, bool& value);
// At most capacity - 1 characters of the text.
void ReadString(const TiXmlElement& parent, const char* name, std::string& value, std::size_t capacity);
// A missing attribute reads as 0.
void ReadVector(const TiXmlElement* element, Math::LocalVector3& value);
void ReadVector(const TiXmlElement& parent, const char* name, Math::LocalVector3& value);
void ReadRotation(const TiXmlElement& parent, const char* name, Math::Quaternion& value);

void WriteText(TiXmlElement& parent, const char* name, const std::string& text);
void WriteFloat(TiXmlElement& parent, const char* name, float value);
void WriteUInt(TiXmlElement& parent, const char* name, std::uint32_t value);
void WriteInt64(TiXmlElement& parent, const char* name, std::int64_t value);
void WriteBool(TiXmlElement& parent, const char* name, bool value);
void WriteVector(TiXmlElement& parent, const char* name, const Math::LocalVector3& value);
void WriteRotation(TiXmlElement& parent, const char* name, const Math::Quaternion& value);

// Parses the whole text (blanks around it allowed) as a finite double; false otherwise.
bool ParseFiniteNumber(const char* text, double& outValue);
// Parses the whole text (blanks around it allowed) as a decimal integer that fits 32 bits; false otherwise.
bool ParseInteger(const char* text, std::int32_t& outValue);
}
