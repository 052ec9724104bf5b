#pragma once  // Src/libs/QelGui/Widgets/LabelObj.h
#include "QelGui/Core/BaseObj.h"

namespace QelGui
{
class Font;
class ImgSubObj;
class TextSubObj;

// A GUI object showing a text ("PrintableText__auto__") over an optional background image ("ImgBG__auto__"); it
// hands colour, font, alignment and text to its text part. Main thread.
class LabelObj : public BaseObj
{
public:
    static const char* const BACKGROUND_PART;
    static const char* const TEXT_PART;
    static constexpr std::uint32_t FORMAT_BUFFER_SIZE = 512;

    LabelObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static LabelObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "LabelObj"; }
    // Without a source: makes and attaches both parts. With one: the source's text colour, font, alignments
    // (LEFT and TOP when it has no text part) and text.
    void CopyFrom(const BaseObj* source) override;
    void AttachSubObj(SubObj* subObj) override;
    // The base's; a part detached is the label's part no more.
    void DetachSubObj(SubObj* subObj, bool deleteIt) override;
    // After the base's: "Color", "Font", "HorizontalAlignment", "VerticalAlignment" and "Text".
    bool SerializeProperties(TiXmlElement* element, bool save) override;
    void RemoveSubObj(SubObj* subObj) { DetachSubObj(subObj, true); }
    // The text part's current state takes the font of that name (none when it is not loaded).
    virtual void SetFont(const char* name);
    virtual void SetText(const char* text);
    // Formats into the one shared 512-byte buffer (cut, always terminated), then SetText.
    void SetTextF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Null without a text part.
    const char* GetText() const;
    Font* GetFont() const;
    ImgSubObj* GetBackgroundPart() const { return m_backgroundPart; }
    TextSubObj* GetTextPart() const { return m_textPart; }

private:
    ImgSubObj* m_backgroundPart = nullptr;
    TextSubObj* m_textPart = nullptr;
};
}
