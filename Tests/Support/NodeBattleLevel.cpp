/*
 * Builds level nodes from XML text and lets them take part in a flat test level's battle.
 * LevelNodeText writes an element, MakeNode parses it and constructs the node, and the level keeps
 * the result in m_nodes. Battle start and the scenario lookup then walk that list in the order of
 * adding.
 */
#include "Support/NodeBattleLevel.h"

#include "World/CLevelNodeControlPoint.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeScenario.h"
#include "World/CLevelNodeScenarioCheckPoint.h"

#include <tinyxml.h>

#include <cstdio>
#include <stdexcept>

NodeBattleLevel::NodeBattleLevel() = default;

NodeBattleLevel::~NodeBattleLevel()
{
    while (!m_nodes.empty())
        m_nodes.pop_back();  // last first, as a level deletes its nodes
}

template <typename Node>
std::unique_ptr<Node> NodeBattleLevel::MakeNode(const std::string& elementText)
{
    // The document ends with this call, so a node's constructor has to take what it needs from the
    // element.
    TiXmlDocument document;
    document.Parse(elementText.c_str());
    const TiXmlElement* element = document.RootElement();
    if (element == nullptr)
        throw std::invalid_argument("NodeBattleLevel: the node's text does not parse: " + elementText);
    // The class comes from the template argument; the element's Type is not compared with it.
    return std::make_unique<Node>(m_owner, *element);
}

// Add is compiled in the tests while MakeNode's body is here, so a further node class needs its
// own line or the test will not link.
template std::unique_ptr<CLevelNodeControlPoint> NodeBattleLevel::MakeNode(const std::string&);
template std::unique_ptr<CLevelNodeCoverZone> NodeBattleLevel::MakeNode(const std::string&);
template std::unique_ptr<CLevelNodeScenario> NodeBattleLevel::MakeNode(const std::string&);
template std::unique_ptr<CLevelNodeScenarioCheckPoint> NodeBattleLevel::MakeNode(const std::string&);

IScenarioNode* NodeBattleLevel::GetScenarioNode() const
{
    IScenarioNode* scenario = nullptr;
    for (const std::unique_ptr<CLevelNode>& node : m_nodes)
    {
        if (auto* found = dynamic_cast<CLevelNodeScenario*>(node.get()))
            scenario = found;
    }
    // Null when the level has no scenario node.
    return scenario;
}

void NodeBattleLevel::OnBattleStart(ILevelBattleObjects& battle)
{
    FlatGroundLevel::OnBattleStart(battle);
    for (const std::unique_ptr<CLevelNode>& node : m_nodes)
        node->OnBattleStart(battle);
}

std::string LevelNodeText(std::int32_t type, std::uint32_t id, float x, float y, const std::string& inner)
{
    // The widest numbers still fit the buffer; the inner text is joined as a string and has no
    // such limit.
    char head[256];
    std::snprintf(head, sizeof(head),
                  "<LevelNode Type=\"%d\"><ID>%u</ID><Name>Node%u</Name><Position X=\"%g\" Y=\"%g\" Z=\"0\"/>"
                  "<Orientation X=\"0\" Y=\"0\" Z=\"0\" W=\"1\"/>",
                  type, id, id, static_cast<double>(x), static_cast<double>(y));
    return head + inner + "</LevelNode>";
}
