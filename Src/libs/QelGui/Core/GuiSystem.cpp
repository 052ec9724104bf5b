/*
 * Runs the GUI's object tree each frame, takes objects out of it, and keeps the named lists of
 * looks, textures, imagesets and fonts that the widgets draw from. A frame walks the tree twice,
 * drawing on the way down and running the late updaters on the way back up. Destruction is tied to
 * these walks through m_busyDepth: while it is above zero, requests collect in m_pending, and the
 * scope that brings it back to zero carries them out. Imagesets hold references to texture
 * records, so imagesets are made after their texture and deleted before it. After Release the
 * registry pointer is null, which the tree operations test first.
 */
#include "QelGui/Core/GuiSystem.h"

#include "QelGui/Updaters/PointerUpdater.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Files/XmlValues.h"
#include "QelGui/Text/BmFontFile.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/SubObjects/SubObj.h"
#include "QelGui/Updaters/ObjUpdater.h"
#include "QelGui/Updaters/PointerUpdater.h"
#include "QelGui/Widgets/PointerObj.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/XmlFile.h"
#include "Platform/Win32/Files.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace QelGui
{
GuiSystem* GuiSystem::s_instance = nullptr;
const char* const GuiSystem::WHITE_IMAGESET = "WhiteBG";
const char* const GuiSystem::WHITE_IMAGE = "Img";
const char* const GuiSystem::WHITE_TEXTURE = "white_tex";

GuiSystem* GuiSystem::GetInstance(void* creatorValue, QelRenderer::RenderThread* renderThread)
{
    if (s_instance == nullptr)
    {
        // The pointer is set before SecondSetUp runs, so library code called from the set-up
        // already finds the instance through Current().
        s_instance = new GuiSystem(creatorValue, renderThread);
        s_instance->SecondSetUp();
    }
    return s_instance;
}

void GuiSystem::DestroyInstance()
{
    GuiSystem* system = s_instance;
    if (system == nullptr)
        return;
    // Released while s_instance is still set, so that whatever runs during the teardown can still
    // reach the system. The destructor calls Release again and finds the lists empty and the
    // pointers null.
    system->Release();
    s_instance = nullptr;
    delete system;
}

GuiSystem::GuiSystem(void* creatorValue, QelRenderer::RenderThread* renderThread)
    : m_creatorValue(creatorValue),
      m_renderThread(renderThread),
      m_registry(std::make_unique<ObjectRegistry>()),
      m_pointerManager(std::make_unique<PointerManager>())
{
    // Without a render thread or a default bucket the three effects stay null, and the rest of the
    // system is built all the same.
    QelRenderer::Bucket* bucket = renderThread != nullptr ? renderThread->GetDefaultBucket() : nullptr;
    if (bucket != nullptr)
    {
        m_imageEffect = bucket->GetEffect("Gui", "", false);
        m_fontEffect = bucket->GetEffect("GuiFont", "", false);
        m_outlineFontEffect = bucket->GetEffect("GuiFontOutline", "", false);
    }
}

GuiSystem::~GuiSystem()
{
    Release();
}

void GuiSystem::SecondSetUp()
{
    // The built-in image is transparent: a missing image shows nothing.
    static const std::uint8_t WHITE_PIXELS[16] = {};
    // AcquireTexture hands over a record with count 2, and the imageset takes a third reference
    // through FindTexture. GiveBackTexture then drops the local one, leaving 2, so the record
    // stays listed. Had the imageset not been made, the count would fall from 2 to 1 and the
    // record would be deleted.
    if (GuiTexture* white = AcquireTexture(WHITE_TEXTURE))
    {
        white->CreateFromPixels(WHITE_PIXELS);
        if (Imageset* imageset = CreateImageset(WHITE_TEXTURE, WHITE_IMAGESET, nullptr))
            imageset->AddImage(WHITE_IMAGE, Math::ScreenRect{0.0f, 2.0f, 0.0f, 2.0f});
        GiveBackTexture(white);
    }
    BaseObj* drawn = m_registry->GetRoot(ObjectRegistry::DRAWN_ROOT);
    m_pointerManager->SetRoot(drawn);
    // The root takes part in hit testing, so that a pointer over nothing else points at nothing.
    drawn->SetInteractTransparent(false);
}

void GuiSystem::SetScreenSize(std::uint16_t width, std::uint16_t height)
{
    m_drawContext.SetScreenSize(width, height);
}

void GuiSystem::UpdateFrame()
{
    if (m_registry == nullptr)
        return;
    // Held over both passes and the cursor loop. An updater may ask for the destruction of an
    // object the recursion is standing on; it stays alive until this scope ends.
    BusyScope scope(this);
    BaseObj* drawn = m_registry->GetRoot(ObjectRegistry::DRAWN_ROOT);
    UpdateEarly(*drawn);
    UpdateLate(*drawn);
    if (m_pointerManager == nullptr)
        return;
    // The cursor widgets after everything else, so that they cover it.
    const PointerManager::Pointers pointers = m_pointerManager->GetPointers();
    for (std::uint32_t i = 0; i < pointers.Count(); ++i)
    {
        if (BaseObj* cursor = pointers.At(i)->GetPointerObj())
        {
            UpdateEarly(*cursor);
            UpdateLate(*cursor);
        }
    }
}

// Parents before children, children in drawing order: the order in which the GUI is drawn.
// A hidden cursor widget still runs its updaters and visits its children: its tooltip lives on its own.
void GuiSystem::UpdateEarly(BaseObj& object)
{
    // A hidden object ends the walk here for its whole subtree; only cursor widgets pass.
    if (!object.m_visible && dynamic_cast<PointerObj*>(&object) == nullptr)
        return;
    const BaseObj::Updaters& early = object.GetEarlyUpdaters();
    // The updaters run before the sub-objects are drawn, so what they change shows in this same
    // frame. The count is read anew at each step because an updater may alter the list.
    for (std::uint32_t i = 0; i < early.Count(); ++i)
        early.At(i)->Update();
    // Tested again because a hidden cursor widget gets this far, and because an updater above may
    // just have hidden the object. The children are visited in either case and make their own
    // test.
    if (object.m_visible)
    {
        const BaseObj::SubObjs& subObjs = object.GetSubObjs();
        for (std::uint32_t i = 0; i < subObjs.Count(); ++i)
            subObjs.At(i)->Draw(m_imageEffect);
    }
    const BaseObj::Children& children = object.GetChildren();
    for (std::uint32_t i = 0; i < children.Count(); ++i)
        UpdateEarly(*children.At(i));
}

// The last drawn first, children before their parent: the top-most object under a pointer is tested first.
void GuiSystem::UpdateLate(BaseObj& object, bool hitTestsOnly)
{
    // No exception for cursor widgets here: a hidden one gets no late pass.
    if (!object.m_visible)
        return;
    const BaseObj::Children& children = object.GetChildren();
    // The index runs one above the position, since an unsigned counter cannot go below zero to end
    // the loop.
    for (std::uint32_t i = children.Count(); i > 0; --i)
    {
        // A child's late updater may shorten the list. With three children, if the call for i = 3
        // leaves only one, i = 2 is skipped and i = 1 is still visited, so At is not asked for a
        // position past the end.
        if (i <= children.Count())
            UpdateLate(*children.At(i - 1), hitTestsOnly);
    }
    const BaseObj::Updaters& late = object.GetLateUpdaters();
    for (std::uint32_t i = 0; i < late.Count(); ++i)
    {
        // In a hit-test-only walk the other late updaters are passed over, so they do not run an
        // extra time between frames.
        if (!hitTestsOnly || dynamic_cast<PointerUpdater*>(late.At(i)) != nullptr)
            late.At(i)->Update();
    }
}

void GuiSystem::SettleMovedPointers()
{
    // Without a moved pointer the tree is not walked at all.
    if (m_registry == nullptr || m_pointerManager == nullptr || m_pointerManager->GetMovedPointers().Count() == 0)
        return;
    BusyScope scope(this);
    // The old value is put back afterwards instead of zero, so a call made while the flag is
    // already raised does not lower it for the caller.
    const std::uint8_t updating = m_updating;
    m_updating = 1;
    UpdateLate(*m_registry->GetRoot(ObjectRegistry::DRAWN_ROOT), true);
    m_updating = updating;
}

BaseObj* GuiSystem::FindObject(const char* path) const
{
    if (m_registry == nullptr || path == nullptr)
        return nullptr;
    BaseObj* found = m_registry->Lookup(Common::HashString(path));
    // Look prototypes are in the same path map as live objects, so they are filtered out here by
    // their layer.
    if (found == nullptr || found->GetLayer() == ObjectRegistry::LOOK_ROOT || found->IsGoing())
        return nullptr;
    return found;
}

// Two objects may share a path-map entry (full paths cut to the same characters, or two paths of one hash). The
// entry is cleared only when it holds this object, and the object goes whatever the map holds, so that a parent's
// destruction always ends; the being-destroyed mark is what stops a second destruction of the same object.
std::int32_t GuiSystem::DestroyObject(BaseObj* object)
{
    if (object == nullptr || m_registry == nullptr)
        return 0;
    // Roots are recognised before anything is marked, so a refused request leaves no trace on
    // them.
    const std::int32_t root = m_registry->RootIndexOf(object);
    if (root >= 0)
        return root;
    if (object->IsBeingDestroyed())
        return 0;
    // Marked before the busy test, so a queued object already counts as going, and a repeated
    // request returns above without queuing it twice.
    object->MarkBeingDestroyed();
    if (m_busyDepth > 0)
    {
        m_pending.push_back(object);
        return 0;
    }
    // Raises the depth from 0 to 1 for the destruction itself. A handler that calls DestroyObject
    // meanwhile lands in m_pending, and the end of this scope works that queue off.
    BusyScope scope(this);
    DestroyNow(*object);
    return 0;
}

// Both outside callers keep m_busyDepth above zero around this call. Otherwise a DestroyObject
// from a handler would start a nested destruction and could delete an object that this one is
// still using.
void GuiSystem::DestroyNow(BaseObj& object)
{
    std::erase(m_pending, &object);  // queued earlier: it goes now, with its ancestor
    // Children arrive here straight from their parent's loop, without having passed DestroyObject,
    // so they get their mark now.
    object.MarkBeingDestroyed();
    // The path entry goes before any event of this destruction fires, so handlers can no longer
    // look the object up.
    m_registry->ClearEntryOf(&object);
    // The pointer manager is null once Release has dropped it; an empty list then skips the loop.
    const PointerManager::Pointers pointers =
        m_pointerManager != nullptr ? m_pointerManager->GetPointers() : PointerManager::Pointers{};
    for (std::uint32_t i = 0; i < pointers.Count(); ++i)
    {
        Pointer* pointer = pointers.At(i);
        // Cleared whenever it is this object: one that moved away from a still pointer stays pointed otherwise.
        if (pointer->GetPointed() == &object)
            pointer->SetPointed(nullptr);
        if (pointer->GetPressed() == &object)
            pointer->ClearPressed();
        if (pointer->GetFocused() == &object)
            pointer->SetFocus(nullptr);
        // A pointer left linked would place the freed widget at its next move.
        if (pointer->GetPointerObj() == &object)
            pointer->LinkPointerObj(nullptr);
    }
    // Each call detaches its object from this list, so position 0 is the next child every time and
    // the loop ends when the list is empty. An index counting upwards would skip every second
    // child.
    while (object.GetChildren().Count() > 0)
        DestroyNow(*object.GetChildren().At(0));
    if (BaseObj* parent = object.GetParent())
        parent->DetachChild(&object);
    // The event fires when the children are gone and the parent is left but the object is still
    // whole, so handlers may read it. After the delete below, nothing here may touch it.
    ObjEventArgs args(&object);
    object.FireEvent(BaseObj::DELETE_EVENT, args);
    delete &object;
}

void GuiSystem::RunPendingDestructions()
{
    // The outermost scope has just brought the depth to zero. Without this increment, a scope
    // opened by an event during DestroyNow would return to zero itself and start a second run
    // inside this one.
    ++m_busyDepth;
    // Requests are served in the order they came, and those added by handlers meanwhile are served
    // too. If a parent and its child both wait with the parent first, DestroyNow on the parent
    // removes the child from the queue, so the child is not deleted twice.
    while (!m_pending.empty())
    {
        BaseObj* next = m_pending.front();
        m_pending.erase(m_pending.begin());
        DestroyNow(*next);
    }
    --m_busyDepth;
}

GuiSystem::BusyScope::BusyScope(GuiSystem* system) : m_system(system)
{
    // A null system makes the scope do nothing, at both ends.
    if (m_system != nullptr)
        ++m_system->m_busyDepth;
}

GuiSystem::BusyScope::~BusyScope()
{
    if (m_system == nullptr)
        return;
    // Only the scope that takes the depth from 1 to 0 starts the queue. With two nested scopes the
    // inner one goes from 2 to 1 and leaves the queue alone.
    if (--m_system->m_busyDepth == 0 && !m_system->m_pending.empty())
        m_system->RunPendingDestructions();
}

Look* GuiSystem::CreateLook(const char* name)
{
    if (m_registry == nullptr || name == nullptr || FindLook(name) != nullptr)
        return nullptr;
    // Tested before the node is made, so that a full list leaves no node behind under the look
    // root.
    if (m_registry->GetLookCount() >= ObjectRegistry::LOOK_CAPACITY)
    {
        Common::DebugPrint("QelGui: %u looks are loaded; look \"%s\" is not made\n", ObjectRegistry::LOOK_CAPACITY,
            name);
        return nullptr;
    }
    Node* lookRoot = m_registry->GetRoot(ObjectRegistry::LOOK_ROOT);
    if (!BaseObj::MayCreateChild(lookRoot, name, "GuiSystem::CreateLook"))
        return nullptr;
    auto* node = new Node(name, lookRoot, nullptr, nullptr);
    node->CopyFrom(nullptr);
    // The node is entered in the path map like any other object; FindObject hides it because of
    // its layer.
    m_registry->Enter(node);
    auto* look = new Look{name, node};
    m_registry->AddLook(look);
    return look;
}

Look* GuiSystem::FindLook(const char* name) const
{
    return m_registry != nullptr ? m_registry->FindLook(name) : nullptr;
}

GuiTexture* GuiSystem::AcquireTexture(const char* name)
{
    // An existing name is a refusal, not a lookup: callers that can share a record try FindTexture
    // first, as CreateImageset does.
    if (name == nullptr || m_textures.FindByName(name) != nullptr)
        return nullptr;
    if (m_textures.Count() >= TEXTURE_CAPACITY)
    {
        Common::DebugPrint("QelGui: %u textures are listed; texture \"%s\" is not made\n", TEXTURE_CAPACITY, name);
        return nullptr;
    }
    auto* texture = new GuiTexture(name);
    m_textures.InsertAt(m_textures.Count(), texture);
    texture->AddRef();
    return texture;
}

GuiTexture* GuiSystem::FindTexture(const char* name) const
{
    GuiTexture* texture = m_textures.FindByName(name);
    // The reference is the caller's to return with GiveBackTexture, or to pass on to an imageset.
    if (texture != nullptr)
        texture->AddRef();
    return texture;
}

void GuiSystem::GiveBackTexture(GuiTexture* texture)
{
    // The list's own reference counts as one. A record going from 3 to 2 still has another user
    // and stays; one going from 2 to 1 is unlisted and deleted.
    if (texture == nullptr || texture->DropRef() > 1)
        return;
    for (std::uint32_t i = 0; i < m_textures.Count(); ++i)
    {
        if (m_textures.At(i) == texture)
        {
            DeleteTextureRecord(i);
            return;
        }
    }
}

void GuiSystem::ReleaseTexture(const char* name)
{
    if (name == nullptr)
        return;
    // The record is found by name and goes whatever its reference count, unlike in
    // GiveBackTexture.
    for (std::uint32_t i = 0; i < m_textures.Count(); ++i)
    {
        if (std::strcmp(m_textures.At(i)->GetName(), name) == 0)
        {
            DeleteTextureRecord(i);
            return;
        }
    }
}

void GuiSystem::DeleteTextureRecord(std::uint32_t position)
{
    // The position must be below the list's count. The record is unlisted first, so no lookup can
    // return it while it is being deleted.
    GuiTexture* texture = m_textures.RemoveAt(position);
    // A renderer texture that the record does not own is left alone. An owned one is posted to the
    // render thread rather than deleted here, so m_renderThread must still be set when the records
    // go.
    if (texture->GetStatus() != GuiTexture::STATUS_NOT_OWN && m_renderThread != nullptr)
        m_renderThread->PostDeleteLoadedTexture(texture->GetTexture(),  // its file may not have arrived yet
                                                m_renderThread->GetDefaultBucket());
    delete texture;
}

bool GuiSystem::MayListImageset(const char* name) const
{
    if (name == nullptr || FindImageset(name) != nullptr)
        return false;
    if (m_imagesets.Count() >= IMAGESET_CAPACITY)
    {
        Common::DebugPrint("QelGui: %u imagesets are listed; imageset \"%s\" is not made\n", IMAGESET_CAPACITY,
                           name);
        return false;
    }
    return true;
}

Imageset* GuiSystem::CreateImageset(const char* textureName, const char* name, const char* textureFile)
{
    // The name is settled before the texture is looked up, so a refusal here leaves no texture
    // reference to give back.
    if (textureName == nullptr || !MayListImageset(name))
        return nullptr;
    GuiTexture* texture = FindTexture(textureName);
    // An existing record is shared and textureFile is then ignored. Only a new record needs the
    // file, so the file name is tested only on this path.
    if (texture == nullptr)
    {
        if (textureFile == nullptr)
            return nullptr;
        if (!IsSafeRelativeName(textureFile))
        {
            Common::DebugPrint("QelGui: imageset \"%s\" refuses the texture file \"%s\"\n", name, textureFile);
            return nullptr;
        }
        texture = AcquireTexture(textureName);
        if (texture == nullptr)
            return nullptr;
        texture->Load(textureFile);
    }
    // The reference obtained from FindTexture or AcquireTexture passes to the imageset, which is
    // why it is not given back here.
    auto* imageset = new Imageset(name, texture);
    m_imagesets.InsertAt(m_imagesets.Count(), imageset);
    return imageset;
}

Imageset* GuiSystem::LoadImageset(const char* file)
{
    if (file == nullptr)
        return nullptr;
    if (!HasNoParentComponent(file))
    {
        Common::DebugPrint("QelGui: imageset file \"%s\" is refused: its path holds \"..\"\n", file);
        return nullptr;
    }
    TiXmlDocument document;
    const Common::XmlLoadResult result = Common::LoadXmlFile(file, document, "Gui");
    if (result == Common::XmlLoadResult::NotFound)
        Common::DebugPrint("QelGui: imageset file \"%s\" is not found\n", file);
    if (result != Common::XmlLoadResult::Ok)
        return nullptr;
    TiXmlElement* root = document.FirstChildElement("Imageset");
    const char* name = root != nullptr ? root->Attribute("name") : nullptr;
    const char* textureFile = root != nullptr ? root->Attribute("texture") : nullptr;
    if (name == nullptr || textureFile == nullptr)
    {
        Common::DebugPrint("QelGui: imageset file \"%s\" has no \"Imageset\" element with \"name\" and "
                           "\"texture\"\n", file);
        return nullptr;
    }
    // CreateImageset makes this test only for a new texture record; made here, it also covers a
    // file whose texture is listed already.
    if (!IsSafeRelativeName(textureFile))
    {
        Common::DebugPrint("QelGui: imageset file \"%s\" is refused: texture \"%s\" is not a relative name\n", file,
                           textureFile);
        return nullptr;
    }
    char textureName[TEXTURE_FOLDER_SIZE];
    // An imageset named "icons" gets the texture record "icons_texture". A longer result is cut to
    // fit the buffer, with its terminator.
    std::snprintf(textureName, sizeof(textureName), "%s_texture", name);
    Imageset* imageset = CreateImageset(textureName, name, textureFile);
    if (imageset == nullptr)
    {
        Common::DebugPrint("QelGui: imageset file \"%s\": imageset \"%s\" is not made\n", file, name);
        return nullptr;
    }
    // A missing coordinate keeps what the previous image gave it.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // The coordinates' log lines name the file.
    const char* previousFile = m_loadingFile;
    // Set only after the last early return, and put back after the loop, so the borrowed pointer
    // does not outlive the caller's string. Restoring the previous value keeps an enclosing load's
    // file name.
    m_loadingFile = file;
    for (TiXmlElement* element = root->FirstChildElement("Image"); element != nullptr;
         element = element->NextSiblingElement("Image"))
    {
        // If one image gives left 0, top 0, right 16, bottom 16 and the next only left 16 and
        // right 32, the second becomes 16 to 32 across and keeps 0 to 16 down. The name is checked
        // afterwards, so a skipped image still passes its coordinates on.
        ReadReal(*element, "left", left);
        ReadReal(*element, "top", top);
        ReadReal(*element, "right", right);
        ReadReal(*element, "bottom", bottom);
        const char* imageName = element->Attribute("name");
        if (imageName == nullptr)
        {
            Common::DebugPrint("QelGui: imageset file \"%s\": an \"Image\" without \"name\" is skipped\n", file);
            continue;
        }
        // The rectangle takes top, bottom, left, right, not the order in which the attributes are
        // read.
        imageset->AddImage(imageName, Math::ScreenRect{top, bottom, left, right});
    }
    m_loadingFile = previousFile;
    return imageset;
}

Imageset* GuiSystem::FindImageset(const char* name) const
{
    return m_imagesets.FindByName(name);
}

Imageset* GuiSystem::CreateImagesetFromTexture(GuiTexture* texture, const char* name)
{
    if (texture == nullptr || !MayListImageset(name))
        return nullptr;
    // This reference belongs to the new imageset; the caller keeps its own.
    texture->AddRef();
    auto* imageset = new Imageset(name, texture);
    m_imagesets.InsertAt(m_imagesets.Count(), imageset);
    const float width = static_cast<float>(texture->GetWidth());
    const float height = static_cast<float>(texture->GetHeight());
    // The edges name the last pixel: a 64 by 32 texture gives right 63 and bottom 31. The size is
    // read once, here.
    imageset->AddImage(texture->GetName(), Math::ScreenRect{0.0f, height - 1.0f, 0.0f, width - 1.0f});
    return imageset;
}

void GuiSystem::DeleteImageset(const char* name)
{
    Imageset* imageset = FindImageset(name);
    if (imageset == nullptr)
        return;
    m_imagesets.Remove(imageset);
    delete imageset;
}

bool GuiSystem::LoadFont(const char* name, const char* path)
{
    if (name == nullptr || path == nullptr)
        return false;
    if (!HasNoParentComponent(path))
    {
        Common::DebugPrint("QelGui: font file \"%s\" is refused: its path holds \"..\"\n", path);
        return false;
    }
    // The pointer closes the file on every return below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(path, "rb"), &std::fclose);
    if (!file)
    {
        Common::DebugPrint("QelGui: font file \"%s\" cannot be opened\n", path);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
    {
        // Tested before the chunk is added, so the buffer never grows past the limit. A file of
        // exactly the limit is accepted; one more byte refuses it.
        if (bytes.size() + got > BmFontFile::MAX_FILE_BYTES)
        {
            Common::DebugPrint("QelGui: font file \"%s\" is refused: larger than 16 MiB\n", path);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // A read of zero bytes ends the loop both at the end of the file and on an error; this tells
    // the two apart, so a partly read file is not parsed.
    if (std::ferror(file.get()))
    {
        Common::DebugPrint("QelGui: font file \"%s\" cannot be read\n", path);
        return false;
    }
    // The size comes first so that the comparison has four bytes to read; an empty file is refused
    // here too.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "BMF\x03", 4) != 0)
    {
        Common::DebugPrint("QelGui: font file \"%s\" is not a version 3 bitmap font\n", path);
        return false;
    }
    if (HasFont(name))
    {
        Common::DebugPrint("QelGui: font \"%s\" is loaded already; \"%s\" is not read\n", name, path);
        return false;
    }
    if (m_fonts.Count() >= FONT_CAPACITY)
    {
        Common::DebugPrint("QelGui: %u fonts are loaded; font \"%s\" is not made\n", FONT_CAPACITY, name);
        return false;
    }
    // Held by a unique_ptr until it is listed, so a font that refuses its data is deleted on
    // return.
    auto font = std::make_unique<Font>(name);
    if (!font->Load(bytes.data(), bytes.size(), path))
        return false;
    // The list owns the font from here on. The capacity test above ensures that there is room for
    // it.
    m_fonts.InsertAt(m_fonts.Count(), font.release());
    return true;
}

bool GuiSystem::HasFont(const char* name) const
{
    return m_fonts.FindByName(name) != nullptr;
}

Font* GuiSystem::FindFont(const char* name) const
{
    Font* font = m_fonts.FindByName(name);
    if (font != nullptr)
        font->AddRef();
    return font;
}

void GuiSystem::DeleteFonts()
{
    // Fonts go whatever their reference count, so their users must be gone first; Release deletes
    // the objects before it calls this.
    while (m_fonts.Count() > 0)
        delete m_fonts.RemoveAt(m_fonts.Count() - 1);
}

void GuiSystem::Release()
{
    // The order matters: the pointer manager refers to objects of the tree, so it goes before the
    // registry that holds them.
    m_pointerManager.reset();
    m_registry.reset();
    // The waiting entries point at objects of the tree just dropped, so they are forgotten, not
    // destroyed.
    m_pending.clear();
    m_drawContext.m_pool.DestroyAll();
    DeleteFonts();
    // Imagesets hold texture references and so go before the textures. The count is read at each
    // step, not kept.
    while (m_imagesets.Count() > 0)
        delete m_imagesets.RemoveAt(m_imagesets.Count() - 1);
    while (m_textures.Count() > 0)
        DeleteTextureRecord(m_textures.Count() - 1);
    // Cleared only now, because deleting the texture records above still posts work to the render
    // thread.
    m_renderThread = nullptr;
    m_imageEffect = nullptr;
    m_fontEffect = nullptr;
    m_outlineFontEffect = nullptr;
}
}
