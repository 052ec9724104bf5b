/*
 * Turns child elements and attributes of a TinyXML element into numbers, flags, strings, vectors
 * and rotations, and writes them back. The number readers change the caller's value only after the
 * whole text has parsed, so a default set beforehand survives refused input. Writers append a new
 * child on each call and replace nothing, while readers take the first child of a name, so a name
 * written twice under one parent reads back as its first value.
 */
#include "World/LevelXml.h"

#include "Common/DebugOutput.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

namespace LevelXml
{
namespace
{
bool OnlyBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    return *text == '\0';
}

// The attribute as a finite number; a missing attribute is 0. False for text that does not parse.
bool ReadAttribute(const TiXmlElement& element, const char* name, float& outValue)
{
    outValue = 0.0f;
    const char* text = element.Attribute(name);
    if (text == nullptr)
        return true;
    double value = 0.0;
    // The bound lies just under the largest float, so the cast below cannot give infinity: "1e39"
    // is finite as a double and is refused here.
    if (!ParseFiniteNumber(text, value) || std::fabs(value) > 3.4e38)
        return false;
    outValue = static_cast<float>(value);
    return true;
}

void LogRefused(const char* name, const char* text)
{
    Common::DebugPrint("Level: element \"%s\" holds \"%.64s\", not a finite number; its default is kept\n", name,
                       text != nullptr ? text : "");
}

TiXmlElement& AddChild(TiXmlElement& parent, const char* name)
{
    // InsertEndChild stores a copy of the temporary and returns that copy, so the reference stays
    // valid as long as the parent keeps the child.
    return *parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

std::string FormatFloat(float value)
{
    char text[64];
    // Six decimals, so 0.0000001 is written as 0.000000. The buffer holds even the largest float,
    // with 39 digits before the point.
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}
}

bool ParseFiniteNumber(const char* text, double& outValue)
{
    outValue = 0.0;
    if (text == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // strtod also takes "nan" and "inf", so the value itself is tested; errno, cleared above
    // because success does not reset it, tells a number outside a double's range.
    if (end == text || !OnlyBlanks(end) || !std::isfinite(value) || errno == ERANGE)
        return false;
    outValue = value;
    return true;
}

bool ParseInteger(const char* text, std::int32_t& outValue)
{
    outValue = 0;
    if (text == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 reads "010" as 10 and stops at the x of "0x10", which is then refused. The INT
    // bounds below matter where long is wider than 32 bits.
    const long value = std::strtol(text, &end, 10);
    if (end == text || !OnlyBlanks(end) || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    outValue = static_cast<std::int32_t>(value);
    return true;
}

const TiXmlElement* Child(const TiXmlElement& parent, const char* name)
{
    return parent.FirstChildElement(name);
}

const char* Text(const TiXmlElement* element)
{
    return element != nullptr ? element->GetText() : nullptr;
}

void ReadFloat(const TiXmlElement& parent, const char* name, float& value)
{
    const TiXmlElement* element = Child(parent, name);
    if (element == nullptr)
        return;
    // An element without text gives null here, which fails to parse, so it is logged and the value
    // kept.
    const char* text = Text(element);
    double parsed = 0.0;
    if (!ParseFiniteNumber(text, parsed) || std::fabs(parsed) > 3.4e38)
    {
        LogRefused(name, text);
        return;
    }
    value = static_cast<float>(parsed);
}

void ReadUInt(const TiXmlElement& parent, const char* name, std::uint32_t& value)
{
    // A missing element and one without text both give null, and both return without a log line.
    const char* text = Text(Child(parent, name));
    if (text == nullptr)
        return;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (end == text || !OnlyBlanks(end) || errno == ERANGE)
    {
        LogRefused(name, text);
        return;
    }
    value = static_cast<std::uint32_t>(parsed);  // "-1" wraps to all bits set
}

void ReadInt(const TiXmlElement& parent, const char* name, std::int32_t& value)
{
    const TiXmlElement* element = Child(parent, name);
    if (element == nullptr)
        return;
    const char* text = Text(element);
    std::int32_t parsed = 0;
    if (!ParseInteger(text, parsed))
    {
        LogRefused(name, text);
        return;
    }
    value = parsed;
}

void ReadBool(const TiXmlElement& parent, const char* name, bool& value)
{
    const TiXmlElement* element = Child(parent, name);
    if (element == nullptr)
        return;
    const char* text = Text(element);
    // The match is exact: "True" and "1" read as false.
    value = text != nullptr && std::strcmp(text, "true") == 0;
}

void ReadString(const TiXmlElement& parent, const char* name, std::string& value, std::size_t capacity)
{
    const TiXmlElement* element = Child(parent, name);
    if (element == nullptr)
        return;
    const char* text = Text(element);
    // capacity counts a terminator and must be at least 1. An element without text empties the
    // value.
    value = text != nullptr ? std::string(text).substr(0, capacity - 1) : std::string();
}

void ReadVector(const TiXmlElement* element, Math::LocalVector3& value)
{
    if (element == nullptr)
        return;
    // Read into a local first, so a bad Z does not leave the new X and Y in the caller's value.
    Math::LocalVector3 read;
    if (!ReadAttribute(*element, "X", read.x) || !ReadAttribute(*element, "Y", read.y) ||
        !ReadAttribute(*element, "Z", read.z))
    {
        LogRefused(element->Value(), "an attribute");
        return;
    }
    value = read;
}

void ReadVector(const TiXmlElement& parent, const char* name, Math::LocalVector3& value)
{
    ReadVector(Child(parent, name), value);
}

void ReadRotation(const TiXmlElement& parent, const char* name, Math::Quaternion& value)
{
    const TiXmlElement* element = Child(parent, name);
    if (element == nullptr)
        return;
    // The four parts are taken as they stand, without normalising; a missing W is 0.
    Math::Quaternion read;
    if (!ReadAttribute(*element, "X", read.x) || !ReadAttribute(*element, "Y", read.y) ||
        !ReadAttribute(*element, "Z", read.z) || !ReadAttribute(*element, "W", read.w))
    {
        LogRefused(name, "an attribute");
        return;
    }
    value = read;
}

void WriteText(TiXmlElement& parent, const char* name, const std::string& text)
{
    AddChild(parent, name).InsertEndChild(TiXmlText(text.c_str()));
}

void WriteFloat(TiXmlElement& parent, const char* name, float value)
{
    WriteText(parent, name, FormatFloat(value));
}

void WriteUInt(TiXmlElement& parent, const char* name, std::uint32_t value)
{
    // Plain decimal without leading zeros, which ReadUInt's base 0 reads as decimal again.
    WriteText(parent, name, std::to_string(value));
}

void WriteInt64(TiXmlElement& parent, const char* name, std::int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    WriteText(parent, name, text);
}

void WriteBool(TiXmlElement& parent, const char* name, bool value)
{
    WriteText(parent, name, value ? "true" : "false");
}

void WriteVector(TiXmlElement& parent, const char* name, const Math::LocalVector3& value)
{
    TiXmlElement& element = AddChild(parent, name);
    // SetAttribute copies the text, so the temporary string may end with the statement.
    element.SetAttribute("X", FormatFloat(value.x).c_str());
    element.SetAttribute("Y", FormatFloat(value.y).c_str());
    element.SetAttribute("Z", FormatFloat(value.z).c_str());
}

void WriteRotation(TiXmlElement& parent, const char* name, const Math::Quaternion& value)
{
    TiXmlElement& element = AddChild(parent, name);
    element.SetAttribute("X", FormatFloat(value.x).c_str());
    element.SetAttribute("Y", FormatFloat(value.y).c_str());
    element.SetAttribute("Z", FormatFloat(value.z).c_str());
    element.SetAttribute("W", FormatFloat(value.w).c_str());
}
}
