/*
 * Draws one image of a level, an effect or an animated model into a render target and returns its
 * pixels, which WriteSceneBmp can save. ParseSceneCheckArguments turns the command line into the
 * options that DrawScene takes; DrawScene moves to the Data folder's parent, then passes a --frame
 * run to DrawFrame and the others to a local Scene. Scene starts the render thread, loads models
 * as Links into an octree, runs frames until they are ready and copies the target back. The main
 * thread follows the render thread through polled queries and takes the octree's lock where it
 * touches Links. Failures return false with a sentence for the user.
 */
#include "SceneCheck/SceneCheck.h"
#include "SceneCheck/SceneFrame.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "BattleRunner/RunnerArguments.h"
#include "Common/AssetPathMapper.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Mutex.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "World/CLevel.h"
#include "World/CLevelNodeTile.h"
#include "World/CWorld.h"
#include "World/TilePrototype.h"

namespace SceneCheck
{
namespace
{
using namespace QelRenderer;

// Covers the whole wait for loading, while QUERY_DEADLINE covers a single query. The messages in
// Draw and DrawFx spell out "30 s" and have to change with it.
constexpr auto READY_DEADLINE = std::chrono::seconds(30);
constexpr auto QUERY_DEADLINE = std::chrono::seconds(10);
constexpr int FRAMES_AFTER_READY = 3;  // textures uploaded by the last loads reach the frame
// Four bytes a texel: the size check in ReadBack and the surface in WriteSceneBmp both depend on
// this format.
constexpr std::int32_t A8R8G8B8 = 21;
constexpr std::int32_t MATRIX = 20002;
constexpr std::int32_t FLOAT3 = 10115;
constexpr float NEAR_CLIP = 0.5f;
constexpr float FAR_CLIP = 1000.0f;

// These limits bound the number of frames or animation steps that --time can ask for. The error
// texts in ParseSceneCheckArguments repeat them as 600 and 3600.
constexpr float MOST_FX_SECONDS = 600.0f;
constexpr float MOST_UNIT_SECONDS = 3600.0f;

// Seconds with nothing after them, above 0 (or from 0 with zeroAllowed) and at most most.
bool ReadSeconds(const char* text, float& out, bool zeroAllowed, float most)
{
    char rest = 0;
    float seconds = 0.0f;
    // The %c catches anything after the number: "2.5" converts one item and passes, "2.5s"
    // converts two and fails. The comparisons are written negated so that a NaN, for which every
    // comparison is false, is refused. out is written only on success.
    if (std::sscanf(text, "%f%c", &seconds, &rest) != 1 || !(seconds <= most) ||
        !(zeroAllowed ? seconds >= 0.0f : seconds > 0.0f))
        return false;
    out = seconds;
    return true;
}

// Polls once a millisecond and gives up after QUERY_DEADLINE. The callers take false to mean that
// the render thread no longer answers.
bool WaitForQuery(const spQuery& query)
{
    const auto deadline = std::chrono::steady_clock::now() + QUERY_DEADLINE;
    while (query.GetStatus() != QueryBase::STATUS_DONE)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One prop of the level: its Link and where its node stands.
struct Prop
{
    // Not owned: the Link goes with the octree.
    Link* link = nullptr;
    Math::FixedVector3 position;
    Math::Quaternion rotation;
    // Set once by PlaceLoaded, which can place a Link only after its model has arrived.
    bool placed = false;
};
}

// Asks whether a frame drawn now would show the whole Link: loaded, with a compiled effect and
// ready textures for each entry that has geometry. A loaded Link without entries passes as well,
// which is why DrawFx tests for an empty list itself. PlaceLoaded calls it under the octree's
// lock.
bool IsLinkDrawable(QelRenderer::Link& link)
{
    using namespace QelRenderer;
    if (!link.IsLoaded())
        return false;
    for (const Node& entry : link.GetHead().drawEntries)
    {
        if (entry.drawGeometry == nullptr)
            continue;
        Property& property = entry.drawGeometry->GetProperty();
        EffectCompiler* effect = property.GetEffect();
        if (effect == nullptr || effect->GetEffect() == nullptr || !property.AreTexturesReady())
            return false;
    }
    return true;
}

namespace
{
using namespace QelRenderer;

// Owns what the drawing made and gives it back in order: the octree and the camera through the render thread,
// which then ends.
class Scene
{
public:
    ~Scene()
    {
        // m_actor is set only after LoadUnit has put its prop into m_props, so front() exists
        // here.
        if (m_actor != nullptr)
        {
            // The instance lets go of its Link before the Link goes with the octree.
            std::int32_t id = -1;
            std::int32_t index = -1;
            m_props.front().link->GetInstanceHandle(id, index);
            m_anim.RemoveInstance(id, index, m_actor);
        }
        // Without a running render thread there is nobody to close a frame. The octree can still
        // be null here, when StartDevice failed after the thread had started.
        if (m_started)
        {
            if (m_octree != nullptr)
            {
                std::vector<Link*> links;
                for (const Prop& prop : m_props)
                    links.push_back(prop.link);
                // release() hands the octree over to the render thread, which deletes it later;
                // the unique_ptr must not delete it a second time.
                m_thread.PostDeleteOctree(m_octree.release(), links, false);
            }
            // Deletions run once their frame is closed.
            for (int i = 0; i < 2; ++i)
                Frame(false);
        }
        // Gives back the reference that MakeCamera took, after the last frames have been waited
        // for.
        if (m_camera != nullptr)
            m_camera->Release();
        // The thread ends before the animation manager is cleared, because its end-of-scene work
        // still calls that manager.
        m_thread.ReleaseRenderer();
        m_anim.Clear();
    }

    // outCause must be empty on entry: the loop below takes any text in it for a failure of
    // PoseUnit.
    bool Draw(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause)
    {
        if (!options.fx.empty())
            return DrawFx(options, outTexels, outCause);
        if (!options.unit.empty())
        {
            if (!StartDevice(outCause) || !LoadUnit(options, outCause))
                return false;
        }
        else
        {
            // The level is read before the device is made, so an unreadable one fails early. The
            // world can go at the end of this block, since the props hold their own copies of
            // position and rotation.
            CWorld world;
            world.LoadLevel(options.layout);
            CLevel* level = world.GetLevel();
            if (world.GetLevelChecksum() == CWorld::NO_CHECKSUM || level == nullptr)
            {
                outCause = "the level " + options.layout + " cannot be read";
                return false;
            }
            if (!StartDevice(outCause))
                return false;
            if (!LoadProps(*level, outCause))
                return false;
            if (m_props.empty())
            {
                outCause = "the level " + options.layout + " has no tile or door to draw";
                return false;
            }
        }
        if (!MakeStep(outCause) || !MakeCamera(options, outCause))
            return false;

        const auto deadline = std::chrono::steady_clock::now() + READY_DEADLINE;
        // -1 means not ready yet. On the pass where all is ready it becomes 0, the frame of that
        // pass makes it 1, and the loop ends at 3; so three frames are drawn from then on, within
        // the same deadline.
        int framesAfterReady = -1;
        while (framesAfterReady < FRAMES_AFTER_READY)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                outCause = "the props and their effect are not ready after 30 s";
                return false;
            }
            // PoseUnit runs only once PlaceLoaded has returned true, and neither is called again
            // after that.
            if (framesAfterReady < 0 && PlaceLoaded() && PoseUnit(options, outCause))
                framesAfterReady = 0;
            // A false from PoseUnit can mean "not yet" or "never"; only the second one sets a
            // cause.
            if (!outCause.empty())
                return false;
            if (!Frame(true))
            {
                outCause = "the device stopped drawing";
                return false;
            }
            if (framesAfterReady >= 0)
                ++framesAfterReady;
        }
        return ReadBack(outTexels, outCause);
    }

    // The effect's Link at the origin: frames without drawing until it is loaded and drawable, so that its
    // simulation starts with the first frame drawn, then the simulated seconds in fixed frames.
    bool DrawFx(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause)
    {
        const std::string name = "3D/FX/" + options.fx + ".layout";
        AssetRequest request;
        std::snprintf(request.m_path, sizeof(request.m_path), "%s", name.c_str());
        std::error_code error;
        // MapAssetPath rewrites request.m_path in place, so the existence test looks at the mapped
        // file. This comes before StartDevice, so a wrong name costs no device.
        if (!AssetPathMapper::GetInstance().MapAssetPath(request) || !std::filesystem::exists(request.m_path, error))
        {
            outCause = "the effect " + name + " has no cooked file";
            return false;
        }
        if (!StartDevice(outCause))
            return false;
        spQuery handle;
        Link* link = m_octree->LoadLink(*m_thread.GetDefaultBucket(), name.c_str(), handle);
        if (link == nullptr)
        {
            outCause = "no Link can be made for " + name;
            return false;
        }
        link->SetId(1);  // particle layouts keep their states by Link id
        m_props.push_back(Prop{link, Math::FixedVector3(), Math::Quaternion()});
        if (!MakeStep(outCause) || !MakeCamera(options, outCause))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + READY_DEADLINE;
        // These frames draw nothing, so the simulation doesn't start. PlaceLoaded returns false on
        // the call that places the Link and flushes that placement at the start of its next call,
        // so at least one such frame lies between placing and drawing.
        while (!PlaceLoaded())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                outCause = "the effect " + name + " is not ready after 30 s";
                return false;
            }
            if (!Frame(false))
            {
                outCause = "the device stopped drawing";
                return false;
            }
        }
        // IsLinkDrawable accepts a loaded Link with no entries, so an effect that could not be
        // read gets through the wait and has to be caught here.
        if (link->GetHead().drawEntries.empty())
        {
            outCause = "the effect " + name + " cannot be read";
            return false;
        }
        // Rounds to the nearest whole frame, so the simulated time can differ from the one asked
        // for by up to half a frame.
        const long frames = std::lround(options.seconds / FX_FRAME_SECONDS);
        for (long i = 0; i < frames; ++i)
        {
            if (!Frame(true, FX_FRAME_SECONDS))
            {
                outCause = "the device stopped drawing";
                return false;
            }
        }
        return ReadBack(outTexels, outCause);
    }

private:
    bool MakeCamera(const SceneCheckOptions& options, std::string& outCause)
    {
        m_camera = Camera::Create();
        if (m_camera == nullptr)
        {
            outCause = "no camera can be made";
            return false;
        }
        // This reference is held until the destructor releases it.
        m_camera->AddRef();
        m_camera->SetAspect(static_cast<float>(WIDTH) / static_cast<float>(HEIGHT));
        m_camera->SetClipRange(NEAR_CLIP, FAR_CLIP, false, true);
        // The eye and the target go into the visitor, not the camera; DrawTree is given both.
        m_visitor.SetPosition(Math::FixedVector3::FromLocal(options.eye));
        m_visitor.SetTarget(Math::FixedVector3::FromLocal(options.target));
        return true;
    }

    // The renderer, the animation manager and the settings are given to the thread before it
    // starts, and only their addresses are passed, so they have to outlive it. The octree comes
    // last and stays null when an earlier step fails.
    bool StartDevice(std::string& outCause)
    {
        m_settings.width = WIDTH;
        m_settings.height = HEIGHT;
        m_thread.SetRenderer(&m_renderer);
        // Before any model is read: a skinned model's hierarchy takes the reading thread's manager.
        m_thread.SetAnimManager(&m_anim);
        m_thread.SetInitParameters(&m_settings);
        if (!m_thread.StartAndWait(0))
        {
            outCause = "no device can be made";
            return false;
        }
        // Set before the steps that can still fail, so that the destructor closes its frames for a
        // half-finished start too.
        m_started = true;
        const InputElementDesc frame[] = {InputElementDesc::Make("VIEW", MATRIX),
                                          InputElementDesc::Make("PROJECTION", MATRIX),
                                          InputElementDesc::Make("VIEWINV", MATRIX),
                                          InputElementDesc::Make("CAMPOS", FLOAT3)};
        const InputElementDesc object[] = {InputElementDesc::Make("WORLD", MATRIX),
                                           InputElementDesc::Make("WORLDPOS", FLOAT3)};
        // The 4 and the 2 are the lengths of the two arrays above and must change with them.
        if (m_thread.CreateGlobalProperty(frame, 4, object, 2) == nullptr)
        {
            outCause = "no frame-wide Property can be made";
            return false;
        }
        m_octree = std::make_unique<LOctreeRoot>(512.0f, 6);
        return true;
    }

    // A Link for the model of every tile and door of the level.
    bool LoadProps(const CLevel& level, std::string& outCause)
    {
        Bucket& bucket = *m_thread.GetDefaultBucket();
        for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
        {
            const CLevelNode* node = level.GetNode(i);
            // Empty slots and nodes of other types are passed over, but a tile or door whose model
            // can't be read fails the whole level rather than leaving a gap in the image.
            if (node == nullptr || (node->GetType() != CLevelNode::TYPE_TILE && node->GetType() != CLevelNode::TYPE_DOOR))
                continue;
            // Doors go through this unchecked cast as well, so the class behind TYPE_DOOR has to
            // derive from CLevelNodeTile.
            const auto* tile = static_cast<const CLevelNodeTile*>(node);
            if (!tile->HasModel() || tile->GetPrototype() == nullptr)
            {
                outCause = std::string("the model of ") + node->GetName() + " cannot be read";
                return false;
            }
            spQuery handle;
            Link* link = m_octree->LoadLink(bucket, tile->GetPrototype()->GetModelPath().c_str(), handle);
            if (link == nullptr)
            {
                outCause = std::string("no Link can be made for ") + node->GetName();
                return false;
            }
            m_props.push_back(Prop{link, Math::FixedVector3::FromLocal(node->GetPosition()), node->GetOrientation()});
        }
        return true;
    }

    // The unit's model as the one prop, at the origin, and its animated instance registered.
    bool LoadUnit(const SceneCheckOptions& options, std::string& outCause)
    {
        const std::string model = "3D/Skins/" + options.unit + ".fbx";
        spQuery handle;
        Link* link = m_octree->LoadLink(*m_thread.GetDefaultBucket(), model.c_str(), handle);
        if (link == nullptr)
        {
            outCause = "no Link can be made for " + model;
            return false;
        }
        // Added before the actor is made, because the destructor looks up the actor's Link in
        // m_props.front().
        m_props.push_back(Prop{link, Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f}), Math::Quaternion()});
        m_actor = new CMotionActor(link);
        const std::string animation = "3D/Skins/" + options.unit + ".anim";
        if (m_thread.LoadAnimatedActor(animation.c_str(), link, m_actor, m_animReady) == nullptr)
        {
            // Registration failed, so the actor still belongs to this class. The null keeps the
            // destructor from removing an instance that was never registered.
            delete m_actor;
            m_actor = nullptr;
            outCause = "no animated instance can be registered for " + animation;
            return false;
        }
        return true;
    }

    // Steps the animation manager; once the unit's set has bound it, plays the animation and steps to the time
    // (once). True when there is no unit or it is posed; a unit whose set or animation fails sets the cause.
    bool PoseUnit(const SceneCheckOptions& options, std::string& outCause)
    {
        if (m_actor == nullptr || m_posed)
            return true;
        {
            // The lock is held only for this step; PlaceLoaded has already let go of its own. A
            // step of 0 ms leaves the time at the start while the set is still loading.
            Common::MT::CScopeLock<LOctreeRoot> lock(*m_octree);
            m_anim.Step(0.0f);
        }
        if (m_animReady.GetStatus() != QueryBase::STATUS_DONE)
            return false;
        // The query is done for a set that failed to load as well; the missing skeleton tells the
        // two apart.
        if (m_actor->GetAnimatedSkeleton() == nullptr)
        {
            outCause = "the animations of " + options.unit + " cannot be read";
            return false;
        }
        if (m_actor->PlayAnimation(AnimationSetKey(options.animation.c_str()), true, 0.0f, 1.0f, true, false) ==
            nullptr)
        {
            outCause = options.unit + " has no animation " + options.animation;
            return false;
        }
        // Advances in steps of at most UNIT_STEP_MS and ends with the remainder: were the step 40
        // ms, 100 ms would run as 40, 40 and 20. The last step equals what is left, so the loop
        // ends at exactly 0. A time of 0 takes no step.
        float leftMs = options.timeS * 1000.0f;
        while (leftMs > 0.0f)
        {
            const float stepMs = std::min(leftMs, UNIT_STEP_MS);
            m_anim.Step(stepMs);
            leftMs -= stepMs;
        }
        // From here on the time stands still, so the remaining frames all show the same pose.
        m_posed = true;
        return true;
    }

    // Makes the texture that every drawn frame fills and that ReadBack copies. It needs the
    // running device's bucket, so it comes after StartDevice. The step clears colour and depth, so
    // where no prop covers the target it shows CLEAR_COLOUR.
    bool MakeStep(std::string& outCause)
    {
        TextureDesc desc;
        desc.SetPath("SceneCheck/Target");
        desc.SetName("SCENECHECK");
        m_target = m_thread.GetDefaultBucket()->CreateTexture(desc, A8R8G8B8, WIDTH, HEIGHT, 1, true, true, true,
                                                              false, false, false, false);
        if (m_target == nullptr)
        {
            outCause = "no render target can be made";
            return false;
        }
        RenderStepParams params;
        params.name = "SceneCheck";
        params.id = 1;
        params.target = m_target;
        params.clearColour = 1;
        params.colour = CLEAR_COLOUR;
        params.clearDepthStencil = 1;
        params.depth = 1.0f;
        m_step.ConstructFromParams(params);
        return true;
    }

    // Places the Links whose model arrived; true once every one is placed and drawable.
    bool PlaceLoaded()
    {
        // The octree is shared with the render thread, so the lock is held for the whole pass.
        // Pending commands are flushed first, so that the tests below see what has arrived.
        Common::MT::CScopeLock<LOctreeRoot> lock(*m_octree);
        m_octree->FlushCommands();
        bool ready = true;
        for (Prop& prop : m_props)
        {
            if (!prop.placed && prop.link->IsLoaded())
            {
                prop.link->SetPosition(prop.position);
                prop.link->SetRotation(prop.rotation);
                prop.placed = true;
                ready = false;  // the placement is flushed by the next cull
                continue;
            }
            // Once ready is false the drawable test is skipped, but the loop goes on, so that all
            // Links that have arrived are placed in the same call.
            ready = ready && prop.placed && IsLinkDrawable(*prop.link);
        }
        return ready;
    }

    // Runs one frame from start to finish and waits for the render thread, so the main thread
    // never gets ahead of it. Without draw the frame still opens and closes, which is enough for
    // loads and deletions to go on. False means that the query was not done in time.
    bool Frame(bool draw, float seconds = 1.0f / 60.0f)
    {
        m_thread.PostBeginScene(seconds, seconds);
        if (draw)
            m_thread.DrawTree(m_octree.get(), m_camera, &m_visitor, m_step, 1, 0, nullptr, nullptr);
        spQuery done(m_thread.CreateQuery());
        m_thread.PostEndScene(false);
        return WaitForQuery(done);
    }

    bool ReadBack(std::vector<std::uint32_t>& outTexels, std::string& outCause)
    {
        TextureRegion whole;
        whole.width = WIDTH;
        whole.height = HEIGHT;
        BufferUpdate* update = RenderThread::NewTextureUpdate(m_target->m_buffer, whole, nullptr, 0, 0);
        // The exact size shows that the rows lie without padding, so that one memcpy can take the
        // whole image. A record of another size still has to be freed.
        if (update == nullptr || update->size != WIDTH * HEIGHT * 4)
        {
            if (update != nullptr)
                FreeBufferUpdate(update);
            outCause = "no read-back record can be made";
            return false;
        }
        spQuery read(m_thread.CreateQuery());
        m_thread.PostRetrieveDeviceData(update);
        const bool done = WaitForQuery(read);
        if (done)
        {
            outTexels.resize(std::size_t(WIDTH) * HEIGHT);
            // Copied out because the record's data is gone after FreeBufferUpdate.
            std::memcpy(outTexels.data(), update->data, outTexels.size() * 4);
        }
        else
            outCause = "the target was not read back";
        FreeBufferUpdate(update);
        return done;
    }

    // Outlives the render thread, whose end-of-scene items tell it of every frame.
    CAnimManager m_anim;
    CMotionActor* m_actor = nullptr;  // owned by its animation set from registration on
    spQuery m_animReady;
    bool m_posed = false;
    RendererSettings m_settings;
    Renderer m_renderer;
    // Declared after the settings, the renderer and the animation manager it was given, so it is
    // destroyed before them.
    RenderThread m_thread;
    bool m_started = false;
    std::unique_ptr<LOctreeRoot> m_octree;
    std::vector<Prop> m_props;
    Texture* m_target = nullptr;
    RenderStep m_step;
    Camera* m_camera = nullptr;
    CameraPositionVisitor m_visitor;
};
}

// Collects all the options first, then checks them for one of four modes: --frame, --fx, --unit or
// a plain level. An option given twice keeps its later value. outOptions is filled along the way,
// so it is complete only when the result is true.
bool ParseSceneCheckArguments(std::span<const char* const> args, SceneCheckOptions& outOptions, std::string& outError)
{
    std::vector<const char*> positional;
    bool eyeGiven = false;
    bool targetGiven = false;
    const char* time = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i];
        if (arg == "--eye" || arg == "--target")
        {
            Math::LocalVector3& vector = arg == "--eye" ? outOptions.eye : outOptions.target;
            (arg == "--eye" ? eyeGiven : targetGiven) = true;
            if (i + 1 >= args.size() || !BattleRunner::ParsePoint(args[i + 1], vector))
            {
                outError = std::string(arg) + " needs x,y,z";
                return false;
            }
            ++i;
            continue;
        }
        if (arg == "--fx" || arg == "--unit" || arg == "--animation")
        {
            // A value that starts with a dash is refused, so "--fx --time 2" reports the missing
            // layout instead of taking "--time" for its name.
            if (i + 1 >= args.size() || args[i + 1][0] == '\0' || args[i + 1][0] == '-')
            {
                outError = std::string(arg) + (arg == "--fx" ? " needs an effect layout" : " needs a name");
                return false;
            }
            std::string& name = arg == "--fx" ? outOptions.fx : arg == "--unit" ? outOptions.unit : outOptions.animation;
            name = args[++i];
            continue;
        }
        if (arg == "--frame")
        {
            outOptions.frame = true;
            continue;
        }
        if (arg == "--preset")
        {
            char rest = 0;
            int preset = -1;
            // As in ReadSeconds, the %c refuses a tail such as "3x". The range in the message is
            // written out and has to follow PRESET_COUNT.
            if (i + 1 >= args.size() || std::sscanf(args[i + 1], "%d%c", &preset, &rest) != 1 || preset < 0 ||
                preset >= PRESET_COUNT)
            {
                outError = "--preset needs a preset from 0 to 4";
                return false;
            }
            outOptions.preset = preset;
            ++i;
            continue;
        }
        if (arg == "--time")
        {
            if (i + 1 >= args.size())
            {
                outError = "--time needs seconds";
                return false;
            }
            // Kept as text, since its range depends on the mode, which is known only after the
            // loop: above 0 for --fx, from 0 for --unit.
            time = args[++i];
            continue;
        }
        positional.push_back(args[i]);
    }
    // One point alone doesn't count as a view; the --frame branch below refuses it.
    outOptions.viewGiven = eyeGiven && targetGiven;
    // A --preset without --frame enters this branch too, just to get its own message.
    if (outOptions.frame || outOptions.preset >= 0)
    {
        if (!outOptions.frame)
        {
            outError = "--preset chooses the video settings of a --frame";
            return false;
        }
        if (!outOptions.fx.empty() || !outOptions.unit.empty() || !outOptions.animation.empty() || time != nullptr)
        {
            outError = "--frame draws a level, without --fx, --unit, --animation or --time";
            return false;
        }
        if (eyeGiven != targetGiven)
        {
            outError = "--frame takes --eye and --target together (or the level's start camera)";
            return false;
        }
        if (positional.size() != 3)
        {
            outError = "three arguments are needed";
            return false;
        }
        outOptions.dataFolder = positional[0];
        outOptions.layout = positional[1];
        outOptions.output = positional[2];
        return true;
    }
    if (!outOptions.fx.empty())
    {
        if (!outOptions.unit.empty() || !outOptions.animation.empty())
        {
            outError = "--fx draws an effect alone, without a --unit";
            return false;
        }
        if (time != nullptr && !ReadSeconds(time, outOptions.seconds, false, MOST_FX_SECONDS))
        {
            outError = "--time needs seconds above 0, at most 600";
            return false;
        }
        if (positional.size() != 2)
        {
            outError = "with --fx, two arguments are needed";
            return false;
        }
        outOptions.dataFolder = positional[0];
        outOptions.output = positional[1];
        // Each point has its own default: with only --eye given, the target is still FX_TARGET.
        if (!eyeGiven)
            outOptions.eye = FX_EYE;
        if (!targetGiven)
            outOptions.target = FX_TARGET;
        return true;
    }
    if (outOptions.unit.empty())
    {
        if (!outOptions.animation.empty() || time != nullptr)
        {
            outError = "--animation and --time pose a --unit (or --time runs an --fx)";
            return false;
        }
        if (positional.size() != 3)
        {
            outError = "three arguments are needed";
            return false;
        }
        outOptions.dataFolder = positional[0];
        outOptions.layout = positional[1];
        outOptions.output = positional[2];
        return true;
    }
    // 0 is allowed here, unlike with --fx: it shows the animation's first pose.
    if (time != nullptr && !ReadSeconds(time, outOptions.timeS, true, MOST_UNIT_SECONDS))
    {
        outError = "--time needs seconds from 0 to 3600";
        return false;
    }
    if (outOptions.animation.empty() || positional.size() != 2)
    {
        outError = "a --unit needs an --animation, the Data folder and the output";
        return false;
    }
    outOptions.dataFolder = positional[0];
    outOptions.output = positional[1];
    if (!eyeGiven)
        outOptions.eye = UNIT_EYE;
    if (!targetGiven)
        outOptions.target = UNIT_TARGET;
    return true;
}

const char* SceneCheckUsage()
{
    return "usage: VarnholdSceneCheck <Data folder> <level layout> <out.bmp> [--eye x,y,z --target x,y,z]\n"
           "       VarnholdSceneCheck <Data folder> <level layout> <out.bmp> --frame [--preset <0-4>]\n"
           "           [--eye x,y,z --target x,y,z]\n"
           "       VarnholdSceneCheck <Data folder> <out.bmp> --fx <effect layout> [--time <seconds>]\n"
           "           [--eye x,y,z --target x,y,z]\n"
           "       VarnholdSceneCheck <Data folder> <out.bmp> --unit <model> --animation <name> [--time <seconds>]\n"
           "           [--eye x,y,z --target x,y,z]\n";
}

// The working folder belongs to the whole process, so nothing else may depend on relative paths
// while this runs. It is put back before the return, so a relative output path means the same to
// the caller afterwards as it did before.
bool DrawScene(const SceneCheckOptions& options, std::vector<std::uint32_t>& outTexels, std::string& outCause)
{
    // The loaders read "Data/..." from the working folder: the layout's path is fixed before it moves.
    if (D3D9::ChoosesNullBackend())
    {
        outCause = "the null device draws nothing (a headless run: VARNHOLD_HEADLESS=1 or VARNHOLD_D3D9=null); "
                   "run under X or with SDL_VIDEODRIVER=offscreen";
        return false;
    }
    std::error_code error;
    const std::filesystem::path data = std::filesystem::absolute(options.dataFolder, error);
    // An effect or a unit has no layout, so an empty one stays empty instead of being turned into
    // a path.
    const std::filesystem::path layout =
        options.layout.empty() ? std::filesystem::path() : std::filesystem::absolute(options.layout, error);
    if (error || !std::filesystem::is_directory(data, error))
    {
        outCause = "the Data folder " + options.dataFolder + " does not exist";
        return false;
    }
    const std::filesystem::path previous = std::filesystem::current_path(error);
    // For a Data folder at /games/Data this enters /games, where "Data/..." leads back into it.
    std::filesystem::current_path(data.parent_path(), error);
    if (error)
    {
        outCause = "the Data folder's parent cannot be entered: " + error.message();
        return false;
    }
    SceneCheckOptions absolute = options;
    absolute.dataFolder = data.lexically_normal().string();
    if (!options.layout.empty())
        absolute.layout = layout.lexically_normal().string();
    bool drawn = false;
    if (options.frame)
        drawn = DrawFrame(absolute, outTexels, outCause);
    else
    {
        // The main thread binds, plays and samples the animations: it needs the kit's memory.
        const bool ownsKitMemory = Havok::InitThreadMemory("SceneCheck");
        {
            // The inner block destroys the Scene before the kit's memory is given up, since its
            // destructor still removes the animated instance.
            Scene scene;
            drawn = scene.Draw(absolute, outTexels, outCause);
        }
        // Given back only if this call set it up; a caller that had it already keeps it.
        if (ownsKitMemory)
            Havok::QuitThreadMemory();
    }
    std::filesystem::current_path(previous, error);
    return drawn;
}

bool WriteSceneBmp(const std::string& path, std::span<const std::uint32_t> texels, std::string& outCause)
{
    // SDL is told the fixed width and height, so a shorter span would be read past its end.
    if (texels.size() != std::size_t(WIDTH) * HEIGHT)
    {
        outCause = "the image is not " + std::to_string(WIDTH) + " x " + std::to_string(HEIGHT);
        return false;
    }
    // A8R8G8B8 in memory is SDL's ARGB8888; the file drops the alpha.
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> source(
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(texels.data()), WIDTH, HEIGHT, 32, WIDTH * 4,
                                           SDL_PIXELFORMAT_ARGB8888),
        &SDL_FreeSurface);
    // The source surface uses the caller's texels without copying them, and is only read here,
    // which is why the const_cast does no harm. A texel of 0xFF102030 becomes red 10, green 20,
    // blue 30 in hex. A null source gives a null rgb, so the test below covers both failures, and
    // unique_ptr doesn't call its deleter on null.
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> rgb(
        source ? SDL_ConvertSurfaceFormat(source.get(), SDL_PIXELFORMAT_RGB24, 0) : nullptr, &SDL_FreeSurface);
    if (!rgb || SDL_SaveBMP(rgb.get(), path.c_str()) != 0)
    {
        outCause = path + " cannot be written: " + SDL_GetError();
        return false;
    }
    return true;
}
}
