#pragma once  // Tests/Support/NodeBattleLevel.h
#include "Support/FlatGroundLevel.h"
#include "World/CLevel.h"
#include "World/CLevelNode.h"

#include <memory>
#include <string>
#include <vector>

class IScenarioNode;

// The flat test level with level nodes of its own, each made from the text of its "LevelNode" element: the battle
// finds them as the level's nodes (in the order they were added), runs their battle-start hooks, and takes the
// last scenario node among them as the level's. Main thread only; the nodes live as long as the level.
class NodeBattleLevel : public FlatGroundLevel
{
public:
    NodeBattleLevel();
    ~NodeBattleLevel() override;

    // Makes the node of the element's Type from the text; the node stays the level's.
    template <typename Node>
    Node& Add(const std::string& elementText)
    {
        auto node = MakeNode<Node>(elementText);
        Node& made = *node;
        m_nodes.push_back(std::move(node));
        return made;
    }

    std::uint32_t GetNodeCount() const override { return static_cast<std::uint32_t>(m_nodes.size()); }
    const CLevelNode* GetLevelNode(std::uint32_t position) const override { return m_nodes[position].get(); }
    IScenarioNode* GetScenarioNode() const override;
    void OnBattleStart(ILevelBattleObjects& battle) override;

private:
    template <typename Node>
    std::unique_ptr<Node> MakeNode(const std::string& elementText);

    CLevel m_owner;  // what the nodes belong to; it does not list them
    std::vector<std::unique_ptr<CLevelNode>> m_nodes;
};

// A "LevelNode" element of the type with the ID and position, then the inner text.
std::string LevelNodeText(std::int32_t type, std::uint32_t id, float x, float y, const std::string& inner);
