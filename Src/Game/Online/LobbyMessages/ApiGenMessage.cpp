/*
 * Turns message objects into small TinyXML trees and back, and whole trees into text and back. On
 * the way out ToXmlString calls the virtual ToXml, whose override builds the frame with MakeTree
 * and fills it through XmlMemberWriter. On the way in FromXmlString parses the text and calls the
 * virtual FromXml, whose override runs ReadHeader and then XmlMemberReader. Nested records repeat
 * the same cycle through the same two virtuals. Nodes are created with new and handed to their
 * parent, so whoever owns the root owns the whole tree.
 */
#include "Online/LobbyMessages/ApiGenMessage.h"

#include "Common/XmlFile.h"

#include <tinyxml.h>

#include <locale>
#include <sstream>

namespace ApiGen
{
namespace
{
// Stream conversions in the classic locale, whatever the process's global locale says.
template <typename T>
bool ReadNumber(const char* text, T& outValue)
{
    // The number goes into a local first because a failed extraction may still write to its
    // target: 5000000000 read as int32_t stores the largest int and sets fail, and outValue must
    // stay as it was. Trailing text is ignored, so 42abc gives 42.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    if (stream.fail())
        return false;
    outValue = value;
    return true;
}

std::string PrintFloat(float value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

void AddTextElement(TiXmlElement& parent, const char* name, const std::string& text)
{
    // LinkEndChild takes ownership, so nothing here is deleted by hand.
    auto* element = new TiXmlElement(name);
    // c_str: a string is written up to its first zero byte.
    element->LinkEndChild(new TiXmlText(text.c_str()));
    parent.LinkEndChild(element);
}
}

void CMessage::FromXml(const TiXmlNode* /*node*/)
{
}

TiXmlElement* CMessage::ToXml() const
{
    return nullptr;
}

std::string CMessage::ToXmlString() const
{
    TiXmlElement* tree = ToXml();
    if (tree == nullptr)
        return std::string();
    TiXmlDocument document;
    // The document now owns the tree and frees it on return.
    document.LinkEndChild(tree);
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    document.Accept(&printer);
    return printer.Str();
}

void CMessage::FromXmlString(const std::string& text)
{
    TiXmlDocument document;
    Common::XmlLimits limits;
    limits.maxBytes = MAX_TEXT_BYTES;
    limits.maxDepth = MAX_TEXT_DEPTH;
    const std::string what = "message " + Name;
    // The loader's line names the message and the error's position; the text stays out of every log.
    if (Common::ParseXmlText(text, document, "Lobby", what.c_str(), limits) != Common::XmlLoadResult::Ok)
        return;
    if (const TiXmlElement* root = document.FirstChildElement())
        FromXml(root);
}

TiXmlElement* CMessage::MakeTree(TiXmlElement*& outMembers) const
{
    auto* tree = new TiXmlElement("Message");
    AddTextElement(*tree, "Name", Name);
    outMembers = new TiXmlElement("Members");
    tree->LinkEndChild(outMembers);
    return tree;
}

const TiXmlElement* CMessage::ReadHeader(const TiXmlNode* node)
{
    if (node == nullptr)
        return nullptr;
    // A nested record arrives as its member's element, with Message one level down; roots and list
    // entries arrive as the Message itself, which the fallback covers.
    const TiXmlNode* message = node->FirstChildElement("Message");
    if (message == nullptr)
        message = node;
    if (const TiXmlElement* name = message->FirstChildElement("Name"))
    {
        // An empty Name element has no child node, so the name given by the constructor stays.
        if (const TiXmlNode* text = name->FirstChild())
            Name = text->Value();
    }
    return message->FirstChildElement("Members");
}

TiXmlElement& XmlMemberWriter::AddElement(const char* name)
{
    auto* element = new TiXmlElement(name);
    m_members.LinkEndChild(element);
    return *element;
}

void XmlMemberWriter::AddListEntry(TiXmlElement& list, const CMessage& record)
{
    auto* entry = new TiXmlElement("ListElement");
    // A record without a tree still leaves its empty ListElement, which keeps the entry count.
    if (TiXmlElement* tree = record.ToXml())
        entry->LinkEndChild(tree);
    list.LinkEndChild(entry);
}

void XmlMemberWriter::operator()(const char* name, const std::string& value)
{
    AddTextElement(m_members, name, value);
}

void XmlMemberWriter::operator()(const char* name, const std::int32_t& value)
{
    AddTextElement(m_members, name, std::to_string(value));
}

void XmlMemberWriter::operator()(const char* name, const bool& value)
{
    // Digits, since ReadNumber extracts a bool without boolalpha and would refuse the words true
    // and false.
    AddTextElement(m_members, name, value ? "1" : "0");
}

void XmlMemberWriter::operator()(const char* name, const float& value)
{
    AddTextElement(m_members, name, PrintFloat(value));
}

void XmlMemberWriter::operator()(const char* name, const CMessage& record)
{
    TiXmlElement& element = AddElement(name);
    if (TiXmlElement* tree = record.ToXml())
        element.LinkEndChild(tree);
}

const TiXmlElement* XmlMemberReader::Find(const char* name) const
{
    return m_members.FirstChildElement(name);
}

const char* XmlMemberReader::FindText(const char* name) const
{
    const TiXmlElement* element = Find(name);
    if (element == nullptr)
        return nullptr;
    const TiXmlNode* content = element->FirstChild();
    // The pointer belongs to the node, so it is good only while the tree lives unchanged.
    return content != nullptr ? content->Value() : nullptr;
}

const TiXmlElement* XmlMemberReader::FirstListEntry(const TiXmlElement& list)
{
    return list.FirstChildElement("ListElement");
}

const TiXmlElement* XmlMemberReader::NextEntry(const TiXmlElement& entry)
{
    return entry.NextSiblingElement();
}

const TiXmlNode* XmlMemberReader::EntryTree(const TiXmlElement& entry)
{
    return entry.FirstChildElement();
}

void XmlMemberReader::operator()(const char* name, std::string& value)
{
    if (const char* text = FindText(name))
        value = text;
}

void XmlMemberReader::operator()(const char* name, std::int32_t& value)
{
    if (const char* text = FindText(name))
        ReadNumber(text, value);
}

void XmlMemberReader::operator()(const char* name, bool& value)
{
    if (const char* text = FindText(name))
        ReadNumber(text, value);
}

void XmlMemberReader::operator()(const char* name, float& value)
{
    if (const char* text = FindText(name))
        ReadNumber(text, value);
}

void XmlMemberReader::operator()(const char* name, CMessage& record)
{
    if (const TiXmlElement* element = Find(name))
        record.FromXml(element);
}
}
