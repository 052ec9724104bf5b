#pragma once  // Src/libs/QelGui/Core/Node.h
#include "QelGui/Core/BaseObj.h"

namespace QelGui
{
// A plain container object: a BaseObj of type "Node". The roots and the looks' nodes are nodes. Main thread.
class Node : public BaseObj
{
public:
    using BaseObj::BaseObj;

    const char* GetType() const override { return "Node"; }
};
}
