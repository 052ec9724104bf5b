#pragma once  // Src/libs/QelGui/Core/Look.h
#include <string>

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
};
}
