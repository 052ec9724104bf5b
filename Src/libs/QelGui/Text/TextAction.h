#pragma once  // Src/libs/QelGui/Text/TextAction.h
#include <cstdint>
#include <memory>
#include <vector>

namespace QelGui
{
class TextSubObj;

// One step of a laid-out line: where it starts on its line and how wide it is. Taken from TextActionPool and
// given back there; the pool tells the kinds apart by the address of their name constant. Main thread.
class TextAction
{
public:
    virtual ~TextAction() = default;
    virtual const char* GetName() const = 0;
    // Runs the step for the text whose line ends at lineBottom (pixels).
    virtual void Execute(TextSubObj& text, float lineBottom) = 0;

    float m_x = 0.0f;
    float m_width = 0.0f;
};

// Draws a run of the text's bytes as glyph quads, '*' for a character the font lacks, spaces widened by the
// justification.
class PrintTextAction : public TextAction
{
public:
    static const char* const NAME;

    const char* GetName() const override { return NAME; }
    void Execute(TextSubObj& text, float lineBottom) override;

    const char* m_start = nullptr;
    const char* m_end = nullptr;
    std::uint32_t m_breakCount = 0;
    std::uint32_t m_extraPixels = 0;  // spaces of the run, from its start, that get one pixel more
    float m_spaceExtra = 0.0f;
};

// Changes the colour of what follows.
class ChangeColorAction : public TextAction
{
public:
    static const char* const NAME;

    const char* GetName() const override { return NAME; }
    void Execute(TextSubObj& text, float lineBottom) override;

    std::uint32_t m_colour = 0xFFFFFFFFu;
};

// The process's text actions, reused by kind. Main thread.
class TextActionPool
{
public:
    static TextActionPool& Instance();

    // A free action of the kind whose name constant is name, or a new one; null for an unknown name.
    TextAction* Acquire(const char* name);
    // Marks it free; null and actions the pool does not hold are ignored.
    void Release(TextAction* action);
    void DeleteAll();

    std::uint32_t Count() const { return static_cast<std::uint32_t>(m_entries.size()); }
    std::uint32_t CountInUse() const;

private:
    struct Entry
    {
        std::unique_ptr<TextAction> action;
        bool inUse = false;
    };
    std::vector<Entry> m_entries;
};
}
