#pragma once  // Src/libs/QelGui/Text/TextTag.h
#include <cstdint>

namespace QelGui
{
class TextAction;
class TextSubObj;

// Inline markup of a text, recognised at a '<'. Owned by the text sub-object that tries it. Main thread.
class TextTag
{
public:
    virtual ~TextTag() = default;
    virtual const char* GetName() const = 0;
    // True when text starts with the tag in the form it expects now; length: its bytes.
    virtual bool Match(const char* text, std::uint32_t& length) = 0;
    // Gives the matched tag's effect to the action (nothing for an action of another kind).
    virtual void Apply(TextSubObj& owner, const char* text, TextAction& action) = 0;
    virtual const char* GetActionName() const = 0;
};

// "<Color value=0xRRGGBBAA>" (24 bytes exactly) opens a span of that colour, "</Color>" closes it and brings the
// colour back; spans do not nest, and the expected form carries over to the next layout of the text.
class ChangeColorTag : public TextTag
{
public:
    static constexpr std::uint32_t OPEN_LENGTH = 24;
    static constexpr std::uint32_t CLOSE_LENGTH = 8;

    const char* GetName() const override { return "ChangeColorTag"; }
    bool Match(const char* text, std::uint32_t& length) override;
    void Apply(TextSubObj& owner, const char* text, TextAction& action) override;
    const char* GetActionName() const override;

    bool IsInsideSpan() const { return m_insideSpan; }

private:
    bool m_insideSpan = false;
    std::uint32_t m_savedColour = 0xFFFFFFFFu;
};

// The action of the first tag of the text sub-object that matches at text (from the pool), or null; length:
// the tag's bytes (0 without one).
TextAction* ParseTag(TextSubObj* owner, const char* text, std::uint32_t& length);
}
