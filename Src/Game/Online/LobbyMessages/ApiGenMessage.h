#pragma once  // Src/Game/Online/LobbyMessages/ApiGenMessage.h
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;

namespace ApiGen
{
// The base of every lobby message and record: a name, and members written to and read from a small XML tree
// "Message" holding "Name" and "Members". The base has no members: it reads nothing and writes no tree. Any
// thread, one object per thread.
class CMessage
{
public:
    // What the reader accepts of a received text: a frame's payload limit, and room above the deepest message
    // (10 elements).
    static constexpr std::size_t MAX_TEXT_BYTES = 4u * 1024u * 1024u;
    static constexpr int MAX_TEXT_DEPTH = 32;

    explicit CMessage(const char* name) : Name(name) {}
    virtual ~CMessage() = default;
    CMessage(const CMessage&) = default;
    CMessage& operator=(const CMessage&) = default;

    // Sets the members found under the node (a "Message" element, or an element wrapping one); members without an
    // element keep their values. Reports nothing.
    virtual void FromXml(const TiXmlNode* node);
    // A new "Message" tree that the caller owns; null in the base.
    virtual TiXmlElement* ToXml() const;

    // The tree of ToXml printed on one line, without indentation, line breaks or declaration.
    std::string ToXmlString() const;
    // Reads the message from the text's first element. A text that does not parse, is larger than MAX_TEXT_BYTES
    // or nests deeper than MAX_TEXT_DEPTH reads nothing: one line names the message and where the text broke,
    // never the text itself.
    void FromXmlString(const std::string& text);

    std::string Name;

protected:
    // The "Message" element with its "Name" and an empty "Members", which is returned through outMembers.
    TiXmlElement* MakeTree(TiXmlElement*& outMembers) const;
    // The wrapping rule, then the name; the "Members" element to read the members from, or null.
    const TiXmlElement* ReadHeader(const TiXmlNode* node);
};

// Writes members into a "Members" element, one child element per member in the order they are visited.
class XmlMemberWriter
{
public:
    explicit XmlMemberWriter(TiXmlElement& members) : m_members(members) {}

    void operator()(const char* name, const std::string& value);
    void operator()(const char* name, const std::int32_t& value);
    void operator()(const char* name, const bool& value);
    void operator()(const char* name, const float& value);
    void operator()(const char* name, const CMessage& record);
    template <typename TRecord>
    void operator()(const char* name, const std::vector<TRecord>& list)
    {
        TiXmlElement& element = AddElement(name);
        for (const TRecord& record : list)
            AddListEntry(element, record);
    }

private:
    TiXmlElement& AddElement(const char* name);
    static void AddListEntry(TiXmlElement& list, const CMessage& record);

    TiXmlElement& m_members;
};

// Reads members from a "Members" element: each member from the first child element of its name, wherever it
// stands; a missing element, or one without content, leaves the member as it was. A number text is read as a
// stream extracts its type (the longest valid prefix); a text that gives no number of that kind (no digits, a
// bool other than 0 or 1, a value outside the type) keeps the member's value.
class XmlMemberReader
{
public:
    explicit XmlMemberReader(const TiXmlElement& members) : m_members(members) {}

    void operator()(const char* name, std::string& value);
    void operator()(const char* name, std::int32_t& value);
    void operator()(const char* name, bool& value);
    void operator()(const char* name, float& value);
    void operator()(const char* name, CMessage& record);
    // The list is emptied when its element exists. Its entries start at the first "ListElement" child; every
    // element sibling after that one is an entry too, whatever its name, and an entry without a child element
    // gives a record with defaults.
    template <typename TRecord>
    void operator()(const char* name, std::vector<TRecord>& list)
    {
        const TiXmlElement* element = Find(name);
        if (element == nullptr)
            return;
        list.clear();
        for (const TiXmlElement* entry = FirstListEntry(*element); entry != nullptr; entry = NextEntry(*entry))
        {
            list.emplace_back();
            if (const TiXmlNode* tree = EntryTree(*entry))
                list.back().FromXml(tree);
        }
    }

private:
    const TiXmlElement* Find(const char* name) const;
    // The text of the element's first child node, or null when it has none.
    const char* FindText(const char* name) const;
    static const TiXmlElement* FirstListEntry(const TiXmlElement& list);
    static const TiXmlElement* NextEntry(const TiXmlElement& entry);
    static const TiXmlNode* EntryTree(const TiXmlElement& entry);

    const TiXmlElement& m_members;
};

// The implementation of every lobby class: TDerived names itself (NAME) and lists its members once, in order,
// in a static VisitMembers(self, visit) that calls visit(elementName, member) for each; writing and reading both
// walk that one list.
template <typename TDerived>
class TMessage : public CMessage
{
public:
    TMessage() : CMessage(TDerived::NAME) {}

    void FromXml(const TiXmlNode* node) override
    {
        if (const TiXmlElement* members = ReadHeader(node))
        {
            XmlMemberReader reader(*members);
            TDerived::VisitMembers(static_cast<TDerived&>(*this), reader);
        }
    }

    TiXmlElement* ToXml() const override
    {
        TiXmlElement* members = nullptr;
        TiXmlElement* tree = MakeTree(members);
        XmlMemberWriter writer(*members);
        TDerived::VisitMembers(static_cast<const TDerived&>(*this), writer);
        return tree;
    }
};
}
