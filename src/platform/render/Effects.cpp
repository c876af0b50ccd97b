/*
 * Simulates particles and trails and turns them, along with lines and text, into meshes for the
 * renderer. State advances in Update or LateUpdate; Collect then builds geometry for one camera
 * and hands the sink plain pointers to a mesh and material that the component owns, so both must
 * outlive the drawing. Particles, trails and lines rewrite their single mesh in world coordinates
 * at each Collect, because they turn towards the eye. Text does not depend on the camera, so its
 * meshes stay in the entity's space and are rebuilt only when their inputs change.
 */
#include "platform/render/Effects.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/render/Camera.h"
#include "platform/render/Codecs.h"
#include "platform/render/DrawList.h"
#include "platform/render/Quality.h"
#include "platform/render/RenderEnums.h"

namespace vel {

namespace {

// A camera-facing strip through the points, with a width and colour at each.
void BuildRibbon(Mesh& mesh, const std::vector<Vec3>& pts, const std::vector<float>& widths,
                 const std::vector<Color>& colors, Vec3 eye) {
    // Clearing comes before the size check, so too few points leave an empty mesh, which
    // DrawSink::Add skips.
    mesh.Clear();
    if (pts.size() < 2) return;
    for (size_t i = 0; i < pts.size(); ++i) {
        // The last point has no next one and reuses the direction of the segment before it.
        Vec3 dir = i + 1 < pts.size() ? pts[i + 1] - pts[i] : pts[i] - pts[i - 1];
        Vec3 toEye = eye - pts[i];
        Vec3 side = glm::cross(dir, toEye);
        float l = glm::length(side);
        // A segment of no length, or one pointing straight at the eye, has no sideways direction;
        // the fixed axis avoids a division by zero.
        side = l > 1e-9f ? side / l : Vec3(1, 0, 0);
        // Runs from 0 to 1 by point index, not by length: the third of five points gets 2 / 4 =
        // 0.5.
        float v = static_cast<float>(i) / (pts.size() - 1);
        Vec3 n = glm::length(toEye) > 1e-9f ? glm::normalize(toEye) : Vec3(0, 1, 0);
        mesh.AddVertex(pts[i] - side * widths[i] * 0.5f, n, colors[i], {0, v});
        mesh.AddVertex(pts[i] + side * widths[i] * 0.5f, n, colors[i], {1, v});
    }
    // Point i owns vertices 2i and 2i + 1, one on each side. Segment 1 therefore joins 2, 4, 5 and
    // 3.
    for (uint32_t i = 0; i + 1 < pts.size(); ++i) mesh.AddQuad(i * 2, i * 2 + 2, i * 2 + 3, i * 2 + 1);
    mesh.RecalculateBounds();
    mesh.MarkChanged();
}

Material RibbonMaterial() {
    // A copy, so the changes below stay with the renderer that receives it.
    Material m = Materials::Get("Unlit");
    m.blend = BlendMode::Transparent;
    m.depthWrite = false;
    m.doubleSided = true;
    m.fog = false;
    return m;
}

// Without an engine the clock stands at 0, so trail points do not age.
double Now() { return Engine::Current() ? Time::time() : 0.0; }

} // namespace

// ---------------------------------------------------------------- particles

ParticleSystem::ParticleSystem() {
    material = Materials::Get("Particle");
    mesh_ = std::make_shared<Mesh>();
    mesh_->name = "particles";
    // White throughout, with alpha falling from 1 to 0. It has no effect until
    // colorOverLifetimeEnabled is set.
    colorOverLifetime.SetKeys({{Color(1.f), 0.f}, {Color(1.f), 1.f}}, {{1.f, 0.f}, {0.f, 1.f}});
}

// The search can return this system too, so it is left out. Callers pass false on to each child,
// or nested systems would be handled more than once.
std::vector<ParticleSystem*> ParticleSystem::Children() {
    std::vector<ParticleSystem*> out;
    for (auto* p : GetComponentsInChildren<ParticleSystem>(false))
        if (p != this) out.push_back(p);
    return out;
}

void ParticleSystem::Start() {
    // A nonzero seed repeats the same random sequence on each run.
    rng_.seed(randomSeed != 0 ? static_cast<uint32_t>(randomSeed) : static_cast<uint32_t>(InstanceId() * 2654435761u));
    // A system that a caller has already started is left as it is. Prewarming runs one whole
    // duration before the first regular update.
    if (playOnAwake && !playing_) {
        Play(false);
        if (prewarm && looping) Simulate(duration, false);
    }
}

// A paused system resumes where it was, one that is still emitting is left alone, and otherwise
// the run restarts from time 0. Particles still alive from the earlier run are kept.
void ParticleSystem::Play(bool withChildren) {
    if (paused_) {
        paused_ = false;
    } else if (!playing_ || !emitting_) {
        playing_ = true;
        emitting_ = true;
        // Makes Step wait for startDelay and fire the burst again.
        started_ = false;
        time_ = 0.f;
        emitAccumulator_ = 0.f;
        haveLastEmitPos_ = false;
    }
    if (withChildren)
        for (auto* c : Children()) c->Play(false);
}

void ParticleSystem::Stop(bool withChildren) {
    emitting_ = false;
    // With particles still alive the system keeps playing, so that Step goes on moving them; Step
    // clears the flag once the last is gone.
    if (particles_.empty()) playing_ = false;
    if (withChildren)
        for (auto* c : Children()) c->Stop(false);
}

void ParticleSystem::Pause(bool withChildren) {
    // Only a playing system can pause; otherwise the next Play would resume nothing instead of
    // restarting.
    if (playing_) paused_ = true;
    if (withChildren)
        for (auto* c : Children()) c->Pause(false);
}

void ParticleSystem::Clear(bool withChildren) {
    particles_.clear();
    // While emission goes on the system keeps playing and fills up again.
    if (!emitting_) playing_ = false;
    if (withChildren)
        for (auto* c : Children()) c->Clear(false);
}

void ParticleSystem::Emit(int count) { Spawn(count); }

void ParticleSystem::Simulate(float t, bool withChildren) {
    if (!playing_) Play(false);
    // Long times are cut into short steps so that particles are born at different moments and get
    // different ages. A t of 0.05 runs as one step of 0.0333 and one of 0.0167.
    const float step = 1.f / 30.f;
    const float total = t;
    bool wasPaused = paused_;
    // Step does nothing while paused, so the flag is lifted for the loop and put back afterwards.
    paused_ = false;
    while (t > 1e-6f) {
        float dt = std::min(t, step);
        Step(dt);
        t -= dt;
    }
    paused_ = wasPaused;
    // The loop has used up t, so the children get the saved total.
    if (withChildren)
        for (auto* c : Children()) c->Simulate(total, false);
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    // A system still waiting out its start delay counts as alive, because it is already playing.
    if (playing_ || !particles_.empty()) return true;
    if (withChildren)
        for (auto* c : const_cast<ParticleSystem*>(this)->Children())
            if (c->IsAlive(false)) return true;
    return false;
}

void ParticleSystem::Spawn(int n, const Vec3* from) {
    // The quality budget scales the limit: 1000 particles at a budget of 0.5 allow 500, and at
    // least one is always allowed. Particles beyond the limit are dropped, not held back for
    // later.
    int cap = std::max(1, static_cast<int>(maxParticles * QualitySettings::current().particleBudget));
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < n && static_cast<int>(particles_.size()) < cap; ++i) {
        Vec3 pos(0.f), dir(0, 0, 1);
        if (shape == EmitShape::Sphere) {
            Vec3 d;
            // Draws points in a cube until one falls inside the unit ball, which favours no
            // direction. Points almost at the centre are refused because they cannot be
            // normalized.
            do d = Vec3(u(rng_), u(rng_), u(rng_)) * 2.f - 1.f;
            while (glm::dot(d, d) > 1.f || glm::dot(d, d) < 1e-6f);
            dir = glm::normalize(d);
            // The distance is uniform along the radius, so particles start denser towards the
            // centre.
            pos = dir * shapeRadius * u(rng_);
        } else if (shape == EmitShape::Cone) {
            // The square root keeps directions from bunching around the axis, which is local +z.
            // With a 25 degree angle, a draw of 0.25 gives 12.5 degrees.
            float a = glm::radians(shapeAngle) * std::sqrt(u(rng_));
            float th = 2 * Mathf::PI * u(rng_);
            dir = Vec3(std::sin(a) * std::cos(th), std::sin(a) * std::sin(th), std::cos(a));
            // The start point uses the same angle th as the direction, so particles fly outwards
            // from where they start.
            float r = shapeRadius * std::sqrt(u(rng_));
            pos = Vec3(r * std::cos(th), r * std::sin(th), 0.f);
        }
        Particle p;
        // The lower limit keeps the division by lifetime in Collect from dividing by zero.
        p.lifetime = std::max(0.01f, startLifetime);
        p.size = startSize;
        p.color = startColor;
        if (simulationSpace == SimulationSpace::World) {
            p.position = transform().TransformPoint(pos);
            // With n = 4 the particles start 3/4, 1/2, 1/4 and 0 of the way back to `from`.
            if (from) p.position += (*from - transform().position()) * (1.f - static_cast<float>(i + 1) / n);
            p.velocity = transform().TransformDirection(dir) * startSpeed;
        } else {
            p.position = pos;
            p.velocity = dir * startSpeed;
        }
        particles_.push_back(p);
    }
}

// Emits first, then moves and ages, then removes the expired, so new particles already move in the
// step that creates them.
void ParticleSystem::Step(float dt) {
    if (!playing_ || paused_) return;
    if (emitting_) {
        float before = time_;
        time_ += dt;
        // The burst comes once per start; looping does not repeat it.
        if (!started_ && time_ >= startDelay) {
            started_ = true;
            Spawn(burstCount);
        }
        if (started_) {
            // Only time after the delay emits: with a delay of 0.1, a step from 0.08 to 0.12
            // counts as 0.02.
            float active = std::min(dt, time_ - std::max(before, startDelay));
            // A system that does not loop also loses whatever part of the step lies past its
            // duration.
            if (!looping) active = std::min(active, std::max(0.f, startDelay + duration - std::max(before, startDelay)));
            // The fraction is carried over, so low rates still emit. At 10 per second and steps of
            // 0.016, the seventh step reaches 1.12: one particle is spawned and 0.12 stays.
            emitAccumulator_ += emissionRate * std::max(0.f, active);
            int n = static_cast<int>(emitAccumulator_);
            emitAccumulator_ -= static_cast<float>(n);
            const Vec3 here = transform().position();
            // A jump further than a fast missile flies in a step is a teleport: no line across it.
            constexpr float kMaxSpreadPerStep = 50.f;
            const bool spread = simulationSpace == SimulationSpace::World && haveLastEmitPos_ &&
                                glm::length(here - lastEmitPos_) < kMaxSpreadPerStep;
            Spawn(n, spread ? &lastEmitPos_ : nullptr);
            // Stored after Spawn, which still needs the old position, and also when n is 0, so a
            // line never covers more than one step's path.
            lastEmitPos_ = here;
            haveLastEmitPos_ = true;
        }
        if (!looping && time_ >= startDelay + duration) {
            // playing_ stays set here, so the particles already out can finish.
            emitting_ = false;
            haveLastEmitPos_ = false;
        }
    }
    Vec3 gravity(0.f, -9.81f * gravityModifier, 0.f);
    if (simulationSpace == SimulationSpace::Local && gravityModifier != 0.f)
        gravity = transform().InverseTransformDirection(gravity) * glm::length(gravity);
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
    }
    // The survivors are younger than their lifetime, which keeps the fraction t in Collect below
    // 1.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    // This is what makes IsAlive turn false and lets EffectLifetime end the effect.
    if (!emitting_ && particles_.empty()) playing_ = false;
}

void ParticleSystem::Update() { Step(Time::deltaTime()); }

void ParticleSystem::Collect(const Camera& camera, DrawSink& sink) {
    if (particles_.empty()) return;
    // The mesh is written in place, four corners a particle: its arrays keep their size from
    // frame to frame, and the quads' indices are rewritten only when the count changes.
    Mesh& m = *mesh_;
    const size_t count = particles_.size(), corners = count * 4;
    m.vertices.resize(corners);
    m.normals.resize(corners);
    m.colors.resize(corners);
    // Texture corners depend only on the number of particles, so they are left alone while it
    // stays the same.
    if (m.uv.size() != corners) {
        m.uv.resize(corners);
        for (size_t q = 0; q < count; ++q) {
            Vec2* t = &m.uv[q * 4];
            t[0] = {0, 0}, t[1] = {0, 1}, t[2] = {1, 1}, t[3] = {1, 0};
        }
    }
    if (m.triangles.size() != count * 6) {
        m.triangles.resize(count * 6);
        for (uint32_t q = 0; q < count; ++q) {
            uint32_t* t = &m.triangles[q * 6];
            const uint32_t i = q * 4;
            t[0] = i, t[1] = i + 1, t[2] = i + 2, t[3] = i, t[4] = i + 2, t[5] = i + 3;
        }
    }
    const Transform& cam = camera.transform();
    Vec3 right = cam.right(), up = cam.up(), eye = cam.position();
    // World-space particles already hold world positions; local ones are converted here. The
    // finished mesh is in world coordinates either way, hence the identity matrix passed to the
    // sink.
    Mat4 toWorld = simulationSpace == SimulationSpace::Local ? transform().localToWorldMatrix() : Mat4(1.f);
    // Particle size follows only the x scale of the emitter, so the quads stay square.
    float scale = simulationSpace == SimulationSpace::Local ? transform().lossyScale().x : 1.f;
    Vec3 n = -cam.forward();
    for (size_t q = 0; q < count; ++q) {
        const Particle& p = particles_[q];
        float t = p.age / p.lifetime;
        // Halved because the corners are offset from the centre: a size of 2 reaches 1 to each
        // side.
        float size = p.size * scale * (sizeOverLifetimeEnabled ? sizeOverLifetime.Evaluate(t) : 1.f) * 0.5f;
        Color c = p.color * (colorOverLifetimeEnabled ? colorOverLifetime.Evaluate(t) : Color(1.f));
        Vec3 w = Vec3(toWorld * Vec4(p.position, 1.f));
        Vec3 r = right * size, u = up * size;
        Vec3* v = &m.vertices[q * 4];
        // The corner order must match the texture corners and indices above: lower left, upper
        // left, upper right, lower right.
        v[0] = w - r - u, v[1] = w - r + u, v[2] = w + r + u, v[3] = w + r - u;
        Vec3* nn = &m.normals[q * 4];
        nn[0] = nn[1] = nn[2] = nn[3] = n;
        Color* cc = &m.colors[q * 4];
        cc[0] = cc[1] = cc[2] = cc[3] = c;
    }
    m.RecalculateBounds();
    m.MarkChanged();
    // The whole system is sorted by one distance, so the bounds must be recalculated first.
    sink.Add(mesh_.get(), Mat4(1.f), &material, glm::length(m.bounds().center() - eye));
}

// ---------------------------------------------------------------- trails and lines

TrailRenderer::TrailRenderer() {
    material = RibbonMaterial();
    mesh_ = std::make_shared<Mesh>();
}

void TrailRenderer::OnEnable() {
    RendererComponent::OnEnable();
    // Drops the old points, or a trail enabled again elsewhere would stretch a ribbon from its
    // former place.
    points_.clear();
}

void TrailRenderer::LateUpdate() {
    double now = Now();
    // Expiry runs before the emitting check, so a trail that has stopped emitting still shrinks
    // away.
    std::erase_if(points_, [&](const Point& p) { return now - p.time > time; });
    if (!emitting) return;
    Vec3 pos = transform().position();
    // Measured from the last point kept: moving 0.04 a frame with a minimum of 0.1 adds a point
    // every third frame.
    if (points_.empty() || glm::length(pos - points_.back().position) >= minVertexDistance) points_.push_back({pos, now});
}

void TrailRenderer::Collect(const Camera& camera, DrawSink& sink) {
    if (points_.size() < 2) return;
    double now = Now();
    std::vector<Vec3> pts;
    std::vector<float> widths;
    std::vector<Color> cols;
    for (auto& p : points_) {
        // Points are stored oldest first. With a time of 2, a point 0.5 old has age 0.25 and, with
        // widths from 1 to 0, a width of 0.75.
        float age = time > 0 ? Mathf::Clamp01(static_cast<float>((now - p.time) / time)) : 0.f;
        pts.push_back(p.position);
        widths.push_back(Mathf::Lerp(startWidth, endWidth, age));
        cols.push_back(glm::mix(startColor, endColor, age));
    }
    BuildRibbon(*mesh_, pts, widths, cols, camera.transform().position());
    sink.Add(mesh_.get(), Mat4(1.f), &material, glm::length(mesh_->bounds().center() - camera.transform().position()));
}

LineRenderer::LineRenderer() {
    material = RibbonMaterial();
    mesh_ = std::make_shared<Mesh>();
}

void LineRenderer::Collect(const Camera& camera, DrawSink& sink) {
    if (positions.size() < 2) return;
    std::vector<Vec3> pts;
    for (auto& p : positions) pts.push_back(useWorldSpace ? p : transform().TransformPoint(p));
    // Repeating the first point closes the line. The copy comes last, so it takes the end width
    // and colour: three positions give t = 0, 1/3, 2/3 and 1.
    if (loop) pts.push_back(pts.front());
    std::vector<float> widths;
    std::vector<Color> cols;
    for (size_t i = 0; i < pts.size(); ++i) {
        float t = static_cast<float>(i) / (pts.size() - 1);
        widths.push_back(Mathf::Lerp(startWidth, endWidth, t));
        cols.push_back(glm::mix(startColor, endColor, t));
    }
    BuildRibbon(*mesh_, pts, widths, cols, camera.transform().position());
    sink.Add(mesh_.get(), Mat4(1.f), &material, glm::length(mesh_->bounds().center() - camera.transform().position()));
}

// ---------------------------------------------------------------- 3D text

TextMesh::TextMesh() {
    material = Materials::Get("Unlit");
    material.blend = BlendMode::Transparent;
    material.depthWrite = false;
    material.doubleSided = true;
}

const TextLayout& TextMesh::layout() {
    // Rebuilding first means that changes to the text or font settings show in the returned layout
    // at once.
    Rebuild();
    return layout_;
}

void TextMesh::Rebuild() {
    auto f = Font::Get(font);
    // Everything the layout and vertices depend on goes into this key, so unchanged text costs one
    // comparison. A new field that affects them must be added here too.
    BuiltFrom from{text, font, fontSize, characterSize, color, static_cast<int>(anchor), static_cast<int>(alignment),
                   richText, f ? f->generation() : 0};
    if (built_ && from == builtFrom_) return;
    meshes_.clear();
    materials_.clear();
    built_ = true;
    builtFrom_ = from;
    if (!f) {
        // Without a font the old layout is emptied as well, so it cannot disagree with the cleared
        // meshes.
        layout_ = {};
        return;
    }
    TextSettings s;
    s.fontSize = fontSize;
    s.alignment = alignment;
    s.wrap = false;
    s.richText = richText;
    s.color = color;
    s.box = Vec2(0.f);
    layout_ = f->Layout(text, s);
    builtFrom_.fontGeneration = f->generation(); // the layout may have grown the atlas
    if (layout_.glyphs.empty()) return;
    // Starts inside out so that the first glyph sets both corners.
    Vec2 mn(1e30f), mx(-1e30f);
    for (auto& g : layout_.glyphs) {
        mn = glm::min(mn, g.min);
        mx = glm::max(mx, g.max);
    }
    int a = static_cast<int>(anchor);
    // The anchor's remainder by 3 picks the column and its quotient the row, top row first. A
    // value of 0 anchors at the left and top edges, 4 at the centre of both.
    float ax = a % 3 == 0 ? mn.x : a % 3 == 1 ? (mn.x + mx.x) * 0.5f : mx.x;
    float ay = a / 3 == 0 ? mx.y : a / 3 == 1 ? (mn.y + mx.y) * 0.5f : mn.y;
    // With a characterSize of 0.1 this is 0.01, so 32 font pixels span 0.32 metres.
    const float k = characterSize * 0.1f;
    for (auto& g : layout_.glyphs) {
        // A draw item has one material and so one texture; glyphs are therefore grouped into a
        // mesh per atlas.
        auto it = std::find_if(meshes_.begin(), meshes_.end(), [&](auto& p) { return p.first == g.atlas; });
        if (it == meshes_.end()) {
            meshes_.emplace_back(g.atlas, std::make_shared<Mesh>());
            // Adding to the vector may have moved its storage, so the iterator is taken anew.
            it = meshes_.end() - 1;
        }
        Mesh& m = *it->second;
        Vec3 n(0, 0, -1);
        Vec3 p0((g.min.x - ax) * k, (g.min.y - ay) * k, 0), p1((g.max.x - ax) * k, (g.max.y - ay) * k, 0);
        uint32_t i = m.AddVertex({p0.x, p0.y, 0}, n, g.color, g.uvMin);
        m.AddVertex({p0.x, p1.y, 0}, n, g.color, {g.uvMin.x, g.uvMax.y});
        m.AddVertex({p1.x, p1.y, 0}, n, g.color, g.uvMax);
        m.AddVertex({p1.x, p0.y, 0}, n, g.color, {g.uvMax.x, g.uvMin.y});
        m.AddQuad(i, i + 1, i + 2, i + 3);
    }
    for (auto& [atlas, mesh] : meshes_) {
        mesh->Finish();
        auto mat = std::make_unique<Material>(material);
        // The atlas belongs to the font, which the font cache keeps alive.
        mat->texture = std::shared_ptr<Texture>(std::shared_ptr<Texture>{}, const_cast<Texture*>(atlas));
        // Pushed in the order of meshes_, because Collect pairs the two lists by index.
        materials_.push_back(std::move(mat));
    }
}

void TextMesh::Collect(const Camera& camera, DrawSink& sink) {
    Rebuild();
    // The entity's matrix is applied at drawing, so moving the text needs no rebuild.
    Mat4 model = transform().localToWorldMatrix();
    float d = glm::length(transform().position() - camera.transform().position());
    for (size_t i = 0; i < meshes_.size(); ++i) sink.Add(meshes_[i].second.get(), model, materials_[i].get(), d);
}

// ---------------------------------------------------------------- reflection

VEL_REGISTER(ParticleSystem) {
    VEL_FIELD(duration);
    VEL_FIELD(looping);
    VEL_FIELD(prewarm);
    VEL_FIELD(playOnAwake);
    VEL_FIELD(startDelay);
    VEL_FIELD(startLifetime);
    VEL_FIELD(startSpeed);
    VEL_FIELD(startSize);
    t.FieldAs<ColorCodec>("startColor", &ParticleSystem::startColor);
    VEL_FIELD(gravityModifier);
    VEL_FIELD(emissionRate);
    VEL_FIELD(burstCount);
    VEL_FIELD(maxParticles);
    VEL_FIELD(simulationSpace);
    VEL_FIELD(shape);
    VEL_FIELD(shapeAngle);
    VEL_FIELD(shapeRadius);
    VEL_FIELD(sizeOverLifetimeEnabled);
    t.FieldAs<CurveCodec>("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
    VEL_FIELD(colorOverLifetimeEnabled);
    t.FieldAs<GradientCodec>("colorOverLifetime", &ParticleSystem::colorOverLifetime);
    VEL_FIELD(randomSeed);
    // The casts name the signature with its bool: a member pointer does not carry the default
    // argument, so the flag is part of the operation.
    t.Operation("Play", static_cast<void (ParticleSystem::*)(bool)>(&ParticleSystem::Play));
    t.Operation("Stop", static_cast<void (ParticleSystem::*)(bool)>(&ParticleSystem::Stop));
    t.Operation("Pause", static_cast<void (ParticleSystem::*)(bool)>(&ParticleSystem::Pause));
    t.Operation("Clear", static_cast<void (ParticleSystem::*)(bool)>(&ParticleSystem::Clear));
    t.Operation("Emit", &ParticleSystem::Emit);
}

VEL_REGISTER(TrailRenderer) {
    VEL_FIELD(time);
    VEL_FIELD(startWidth);
    VEL_FIELD(endWidth);
    t.FieldAs<ColorCodec>("startColor", &TrailRenderer::startColor);
    t.FieldAs<ColorCodec>("endColor", &TrailRenderer::endColor);
    VEL_FIELD(minVertexDistance);
    VEL_FIELD(emitting);
    t.Operation("Clear", &TrailRenderer::Clear);
}

VEL_REGISTER(LineRenderer) {
    VEL_FIELD(positions);
    VEL_FIELD(useWorldSpace);
    VEL_FIELD(loop);
    VEL_FIELD(startWidth);
    VEL_FIELD(endWidth);
    t.FieldAs<ColorCodec>("startColor", &LineRenderer::startColor);
    t.FieldAs<ColorCodec>("endColor", &LineRenderer::endColor);
    // SetPosition ignores an index outside the list, so the count has to be set first.
    t.Operation("SetPosition", &LineRenderer::SetPosition);
    t.Operation("SetPositionCount", &LineRenderer::SetPositionCount);
}

// Values changed through these fields take effect at the next Rebuild, which compares them with
// its key.
VEL_REGISTER(TextMesh) {
    VEL_FIELD(text);
    VEL_FIELD(font);
    VEL_FIELD(fontSize);
    VEL_FIELD(characterSize);
    VEL_FIELD(anchor);
    VEL_FIELD(alignment);
    t.FieldAs<ColorCodec>("color", &TextMesh::color);
    VEL_FIELD(richText);
}

} // namespace vel
