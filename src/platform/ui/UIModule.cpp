/*
 * Turns window events into input for the current EventSystem, and canvases into draw data for the
 * renderer. Events and scripted input are kept until OnInput, which hands them on and empties the
 * queues. Screen canvases are walked straight into the overlay's draw list, while world-space ones
 * become meshes that CollectScene adds to a camera's sink. Those meshes are cached by canvas id
 * and reused within a frame unless a font atlas grows in between. With a renderer, the module is
 * registered there from its constructor to its destructor.
 */
#include "platform/ui/UIModule.h"

#include <SDL.h>

#include "platform/core/Entity.h"
#include "platform/core/Time.h"
#include "platform/render/Renderer.h"
#include "platform/render/Screen.h"
#include "platform/ui/CanvasWalk.h"
#include "platform/ui/Controls.h"

namespace vel {

void BuildCanvasDrawList(DrawList2D& out, int w, int h) {
    // Set before the walk, so that code asking Screen for the size during it gets the size of this
    // target.
    Screen::SetSize(w, h);
    for (Canvas* c : Canvas::SortedCanvases()) {
        // World-space canvases go through CollectScene; drawing them here as well would show them
        // twice.
        if (c->renderMode == RenderMode::WorldSpace) continue;
        WalkCanvasWith(*c, [&](const GraphicVisit& v) {
            // The clip is rounded outwards, so that pixels it covers in part are still drawn: 10.4
            // to 20.2 becomes 10 to 21. The pop below must test the same flag to keep the clip
            // stack balanced.
            if (v.clipped)
                out.PushClip({Mathf::FloorToInt(v.clip.x), Mathf::FloorToInt(v.clip.y), Mathf::CeilToInt(v.clip.z),
                              Mathf::CeilToInt(v.clip.w)});
            v.graphic->Populate(out, v.alpha);
            if (v.clipped) out.PopClip();
        });
    }
}

// Without a renderer nothing is registered, and input comes from SetPointer, AddScroll, AddText
// and AddKey alone.
UIModule::UIModule(Renderer* renderer) : renderer_(renderer) {
    if (renderer_) {
        renderer_->AddOverlay(this);
        renderer_->AddSceneSource(this);
        listener_ = renderer_->windowEvent.Subscribe([this](const void* e) { OnWindowEvent(e); });
    }
}

UIModule::~UIModule() {
    // The renderer may be destroyed before the module, so it is asked for by pointer first;
    // unregistering from a dead one would touch freed memory.
    if (renderer_ && Renderer::IsAlive(renderer_)) {
        renderer_->RemoveOverlay(this);
        renderer_->RemoveSceneSource(this);
        renderer_->windowEvent.Unsubscribe(listener_);
    }
}

void UIModule::SetPointer(Vec2 p, bool pressed) { AddSample(p, pressed); }

// Keeps the sample in the queue and also makes it the current state, which OnInput compares with
// the last sample.
void UIModule::AddSample(Vec2 p, bool pressed) {
    pointer_ = p;
    pressed_ = pressed;
    havePointer_ = true;
    samples_.push_back({p, pressed});
}

void UIModule::OnWindowEvent(const void* ev) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
    auto toScreen = [&](int x, int y) {
        // Window points to drawable pixels, y from the bottom.
        SDL_Window* w = static_cast<SDL_Window*>(renderer_->nativeWindow());
        int ww = renderer_->width(), wh = renderer_->height();
        if (w) SDL_GetWindowSize(w, &ww, &wh);
        // A 600-point-high window with 1200 pixels gives a factor of 2, so y 100 becomes 1200 - 1
        // - 200 = 999. A window size of zero uses a factor of 1 instead of dividing by it.
        float sx = ww > 0 ? static_cast<float>(renderer_->width()) / ww : 1.f;
        float sy = wh > 0 ? static_cast<float>(renderer_->height()) / wh : 1.f;
        return Vec2(x * sx, renderer_->height() - 1 - y * sy);
    };
    switch (e.type) {
    case SDL_MOUSEMOTION:
        // Motion updates the position without queueing a sample, so many moves between two frames
        // reach the event system as one.
        pointer_ = toScreen(e.motion.x, e.motion.y);
        havePointer_ = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) AddSample(toScreen(e.button.x, e.button.y), e.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        // SDL gives finger positions as fractions of the window with y downwards: (0.25, 0.25) on
        // 800 by 600 pixels becomes (200, 450).
        Vec2 p(e.tfinger.x * renderer_->width(), (1.f - e.tfinger.y) * renderer_->height());
        if (e.type == SDL_FINGERMOTION) {
            pointer_ = p;
            havePointer_ = true;
        } else {
            AddSample(p, e.type == SDL_FINGERDOWN);
        }
        break;
    }
    // Wheel steps add up until OnInput passes on their sum.
    case SDL_MOUSEWHEEL: scroll_ += Vec2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)); break;
    case SDL_TEXTINPUT: texts_.emplace_back(e.text.text); break;
    case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
        case SDLK_BACKSPACE: keys_.push_back(UIKey::Backspace); break;
        case SDLK_DELETE: keys_.push_back(UIKey::Delete); break;
        case SDLK_LEFT: keys_.push_back(UIKey::Left); break;
        case SDLK_RIGHT: keys_.push_back(UIKey::Right); break;
        case SDLK_UP: keys_.push_back(UIKey::Up); break;
        case SDLK_DOWN: keys_.push_back(UIKey::Down); break;
        case SDLK_HOME: keys_.push_back(UIKey::Home); break;
        case SDLK_END: keys_.push_back(UIKey::End); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: keys_.push_back(UIKey::Return); break;
        case SDLK_ESCAPE: keys_.push_back(UIKey::Escape); break;
        case SDLK_TAB: keys_.push_back(UIKey::Tab); break;
        default: break;
        }
        break;
    default: break;
    }
}

// Pointer samples go first, then text, then keys, so a click that moves the focus takes effect
// before what was typed in the same frame. Order between text and keys is not kept.
void UIModule::OnInput() {
    EventSystem* es = EventSystem::current();
    if (es && havePointer_) {
        // Every press and release in the order they came, then where the pointer is now.
        for (const PointerSample& s : samples_) es->ProcessPointer(s.position, s.pressed);
        // Skipped when the last sample already ends at the pointer and nothing was scrolled. With
        // no samples it runs even if the pointer rests, using the last pressed state.
        if (samples_.empty() || samples_.back().position != pointer_ || scroll_ != Vec2(0.f))
            es->ProcessPointer(pointer_, pressed_, scroll_);
    }
    // Emptied even without an EventSystem, or old clicks would be replayed when one appears.
    samples_.clear();
    if (es) {
        for (auto& t : texts_) es->ProcessText(t);
        for (UIKey k : keys_) es->ProcessKey(k);
    }
    scroll_ = Vec2(0.f);
    texts_.clear();
    keys_.clear();
    // On-screen keyboards and IME follow the focused input field.
    if (renderer_ && renderer_->nativeWindow()) {
        // With no EventSystem, no selection or no InputField on it, want ends up false and text
        // input is turned off.
        Entity* sel = es ? es->currentSelectedGameObject() : nullptr;
        auto* field = sel ? sel->GetComponent<InputField>() : nullptr;
        bool want = field && field->isFocused();
        // SDL is called just when the wish changes; textInputOn_ remembers what was last asked of
        // it.
        if (want != textInputOn_) {
            if (want) SDL_StartTextInput();
            else SDL_StopTextInput();
            textInputOn_ = want;
        }
    }
}

void UIModule::BuildOverlay(DrawList2D& out, int w, int h) { BuildCanvasDrawList(out, w, h); }

UIModule::WorldCanvas& UIModule::BuildWorldCanvas(Canvas& canvas) {
    // A new canvas gets an entry with frame -1. References into a std::map stay valid while other
    // entries are added, so the result can be returned by reference.
    WorldCanvas& built = worldCanvases_[canvas.InstanceId()];
    const long long frame = Time::frameCount();
    if (built.frame == frame && built.atlasGrowths == Font::AtlasGrowths()) return built;
    built.frame = frame;
    // Taken before the layouts: when they grow an atlas, texts laid out before the growth are
    // stale, and the pass collected again builds the canvas again.
    built.atlasGrowths = Font::AtlasGrowths();
    DrawList2D list;
    // Masks clip in screen pixels, which a canvas in the world has none of: it draws whole.
    WalkCanvas(canvas, [&](const GraphicVisit& v) { v.graphic->Populate(list, v.alpha); });
    // The meshes and materials of the last build are kept: a mesh whose lists come out the same
    // is not marked changed, so the renderer keeps what it uploaded, and one that changed keeps
    // its buffers while they fit.
    size_t used = 0;
    Mesh fresh;
    for (const DrawCmd2D& cmd : list.commands) {
        // Empty commands take no slot, which is why used is counted apart from the commands.
        if (cmd.indexCount == 0) continue;
        fresh.Clear();
        // Gives the vertices of this command their own numbering from 0: list indices 7, 9, 7
        // become 0, 1, 0, and vertex 7 is added once.
        std::map<uint32_t, uint32_t> remap;
        for (uint32_t i = cmd.firstIndex; i < cmd.firstIndex + cmd.indexCount; ++i) {
            uint32_t src = list.indices[i];
            auto [it, isNew] = remap.try_emplace(src, 0u);
            if (isNew) {
                const Vertex2D& v = list.vertices[src];
                it->second = fresh.AddVertex(Vec3(v.position, 0.f), Vec3(0, 0, -1), v.color, v.uv);
            }
            fresh.triangles.push_back(it->second);
        }
        // Meshes and materials grow together, so one index finds both parts of a slot.
        if (used == built.meshes.size()) {
            built.meshes.push_back(std::make_shared<Mesh>());
            auto material = std::make_unique<Material>(Materials::Get("Unlit"));
            material->blend = BlendMode::Transparent;
            // The whole canvas lies at z 0, so depth written by one mesh could hide another drawn
            // over it.
            material->depthWrite = false;
            material->doubleSided = true;
            material->fog = false;
            built.materials.push_back(std::move(material));
        }
        Mesh& mesh = *built.meshes[used];
        // Normals are left out of the test because they are the same for each vertex made here.
        // After a swap, fresh holds the old arrays until the next Clear.
        if (mesh.triangles != fresh.triangles || mesh.vertices != fresh.vertices || mesh.colors != fresh.colors ||
            mesh.uv != fresh.uv) {
            std::swap(mesh.vertices, fresh.vertices);
            std::swap(mesh.normals, fresh.normals);
            std::swap(mesh.colors, fresh.colors);
            std::swap(mesh.uv, fresh.uv);
            std::swap(mesh.triangles, fresh.triangles);
            mesh.Finish();
        }
        // The texture belongs to its sprite or font, which outlive the frame.
        Material& material = *built.materials[used];
        // A shared_ptr made with an empty owner points at the texture without ever deleting it.
        if (material.texture.get() != cmd.texture)
            material.texture = cmd.texture ? std::shared_ptr<Texture>(std::shared_ptr<Texture>{}, const_cast<Texture*>(cmd.texture))
                                           : nullptr;
        ++used;
    }
    // Drops slots left from a build that needed more of them.
    built.meshes.resize(used);
    built.materials.resize(used);
    return built;
}

void UIModule::CollectScene(const Camera& camera, DrawSink& sink) {
    std::vector<uint64_t> seen;
    for (Canvas* c : Canvas::SortedCanvases()) {
        if (c->renderMode != RenderMode::WorldSpace) continue;
        // Noted before the layer test, so a canvas this camera does not see keeps its geometry for
        // the others.
        seen.push_back(c->InstanceId());
        if (!camera.SeesLayer(c->entity().layer())) continue;
        WorldCanvas& built = BuildWorldCanvas(*c);
        const Transform& t = c->transform();
        // A canvas facing the camera takes the camera's rotation but keeps its own position and
        // scale.
        Mat4 model = c->faceCamera ? Matrix4x4::TRS(t.position(), camera.transform().rotation(), t.lossyScale())
                                   : t.localToWorldMatrix();
        float distance = Vector3::Distance(t.position(), camera.transform().position());
        for (size_t i = 0; i < built.meshes.size(); ++i) sink.Add(built.meshes[i].get(), model, built.materials[i].get(), distance);
    }
    // Canvases gone from the world take their geometry with them.
    std::erase_if(worldCanvases_, [&](const auto& entry) {
        return std::find(seen.begin(), seen.end(), entry.first) == seen.end();
    });
}

} // namespace vel
