#pragma once  // Src/libs/QelGui/Files/XmlValues.h
#include "QelGui/Core/UDim.h"

#include <cstdint>

class TiXmlElement;

namespace QelGui
{
// The value forms the GUI's layout, look and imageset files share. A missing or unreadable attribute keeps the
// value it would have set. Main thread.

// The file the current GUI system is loading, or "(no file)": the reader's log lines name it.
const char* LoadingFile();

// A real attribute written with "%f". Reading refuses (one line naming the file) a value that is not a finite
// float: "nan", "inf", or beyond the float range.
void WriteReal(TiXmlElement& element, const char* name, double value);
void ReadReal(const TiXmlElement& element, const char* name, float& value);
// An integer attribute read as a flag: non-zero is true.
void ReadFlag(const TiXmlElement& element, const char* name, bool& value);
// A child element of that name with "scale_x", "offset_x", "scale_y" and "offset_y"; the first child of that name
// is read.
void SerializeUDim2(TiXmlElement* parent, const char* name, UDim2& value, bool save);
// A child element of that name with "scale" and "offset"; saving appends it, loading reads the first one and
// tells whether there was one.
bool SerializeUDim(TiXmlElement* parent, const char* name, UDim& value, bool save);
// A "Color" child with "r", "g", "b" and "a" of 0 to 255 for an ARGB colour.
void SerializeColour(TiXmlElement* parent, std::uint32_t& colour, bool save);
}
