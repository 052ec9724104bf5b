#pragma once  // Src/libs/QelGui/Core/Look.h
#include <string>

class TiXmlElement;

namespace QelGui
{
class Node;

// A named tree of prototypes: its node, of the same name under "LookRoot", holds them as direct children. The
// node belongs to the object tree and goes with it. Main thread.
struct Look
{
    std::string m_name;
    Node* m_node = nullptr;

    const char* GetName() const { return m_name.c_str(); }
    // Makes a prototype under the node for each "Prototype" child (attributes "type" and "name") of a type
    // built so far, strips what its class made for itself, and has it read the element (LayoutFiles.cpp).
    // Elements of other types or taken names are skipped, with one log line each.
    void ReadPrototypes(TiXmlElement* element);
};
}
