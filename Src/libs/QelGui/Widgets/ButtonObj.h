#pragma once  // Src/libs/QelGui/Widgets/ButtonObj.h
#include "QelGui/Widgets/LabelObj.h"

namespace QelGui
{
class SoundSubObj;

// The clickable label: interactive and focusable, shown pushed while the click button is held over it, firing
// "ClickedEvent" when that button comes up over it again, and sounding its states through "SoundSubObj__auto__".
// A held button keeps repeating its press (with AutoRepeatPressEnabled) while the pointer is outside it. Main
// thread.
class ButtonObj : public LabelObj
{
public:
    static const char* const SOUND_PART;
    static const char* const PUSHED_STATE;
    static const char* const CLICKED_EVENT;

    ButtonObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    static ButtonObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ButtonObj"; }
    // The label's; without a source also the sound part. The pushed flag is never copied.
    void CopyFrom(const BaseObj* source) override;
    void AttachSubObj(SubObj* subObj) override;
    void DetachSubObj(SubObj* subObj, bool deleteIt) override;
    bool OnPointerEntered(PointerEventArgs& args) override;
    bool OnPointerLeft(PointerEventArgs& args) override;
    // KeyImmediateClick clicks at once (then pushes as KeyClick); KeyClick pushes.
    bool OnButtonPressed(PointerEventArgs& args) override;
    // KeyClick released over this pushed button clicks; a release of either click key ends the push.
    bool OnButtonReleased(PointerEventArgs& args) override;
    // Any state but "PushedState" ends the push, except the looks the pointer's entry and exit take.
    void SetState(const char* name) override;
    // "DisabledState", "PushedState", "PointedState" or "EnabledState": a button has no focused look.
    const char* GetStateName() override;
    // Every look state of the text part ("EnabledState" ... "PushedState") that exists takes the font.
    void SetFont(const char* name) override;

    SoundSubObj* GetSoundPart() const { return m_soundPart; }
    bool IsPushed() const { return m_pushed; }

protected:
    // Whether a state of that name shows the push (any other state ends it).
    virtual bool IsPushedStateName(const char* name) const;

    bool m_pushed = false;

private:
    // The base's entry (or exit) handling, then this button's look.
    bool PointerCrossed(bool entered, PointerEventArgs& args);

    SoundSubObj* m_soundPart = nullptr;
};
}
