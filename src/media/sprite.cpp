// Sprites: rectangles of an off-screen buffer drawn by their owners' functions, kept in the
// buffer's list by priority. Every operation draws into the buffer and copies what changed to the
// buffer's destination, then puts the port that was current back. The buffer owns its list: when
// it is freed (off_free) every sprite is detached and its calls do nothing. Main thread.
#include "media/offscreen.h"

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "platform/gfx/draw.h"

namespace gfx = qib::gfx;

namespace {

t_messlist *s_sprite_class = nullptr;

gfx::Rect g(const t_rect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }
t_rect t(const gfx::Rect &r) { return t_rect{r.top, r.left, r.bottom, r.right}; }

bool meets(const t_rect &a, const t_rect &b)
{
    gfx::Rect ga = g(a), gb = g(b), m;
    return gfx::SectRect(&ga, &gb, &m);
}

// Drawing into the buffer for the length of a scope, with the colours the buffer erases with;
// the port that was current comes back at the end, after any copy to the screen.
class InBuffer {
public:
    explicit InBuffer(t_offscreen *o) : o_(o)
    {
        gfx::GetGWorld(&saved_, &device_);
        PreparePort(o_);
        gfx::RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        gfx::RGBBackColor(&white);
    }
    void erase(const t_rect &r)
    {
        gfx::Rect e = g(r);
        gfx::EraseRect(&e);
    }
    void done()
    {
        if (o_) {
            CleanupPort(o_);
            o_ = nullptr;
        }
    }
    ~InBuffer()
    {
        done();
        gfx::SetGWorld(saved_, device_);
    }

private:
    t_offscreen *o_;
    gfx::CGrafPtr saved_ = nullptr;
    gfx::GDHandle device_ = nullptr;
};

// Draws, in list order, every sprite that meets r, leaving out `except`.
void sprite_fill(t_offscreen *o, const t_rect &r, const t_sprite *except)
{
    for (t_sprite *s = o->spriteList; s; s = s->s_next)
        if (s != except && meets(s->s_rect, r))
            sprite_draw(s);
}

void spritelink(t_offscreen *o, t_sprite *s)
{
    s->s_prev = s->s_next = nullptr;
    t_sprite *at = o->spriteList;
    while (at && at->s_number < s->s_number)
        at = at->s_next;
    if (!at) { // last
        s->s_prev = o->lastSprite;
        if (o->lastSprite)
            o->lastSprite->s_next = s;
        else
            o->spriteList = s;
        o->lastSprite = s;
        return;
    }
    s->s_next = at;
    s->s_prev = at->s_prev;
    if (at->s_prev)
        at->s_prev->s_next = s;
    else
        o->spriteList = s;
    at->s_prev = s;
}

void spriteunlink(t_offscreen *o, t_sprite *s)
{
    if (s->s_prev)
        s->s_prev->s_next = s->s_next;
    else if (o->spriteList == s)
        o->spriteList = s->s_next;
    if (s->s_next)
        s->s_next->s_prev = s->s_prev;
    else if (o->lastSprite == s)
        o->lastSprite = s->s_prev;
    s->s_prev = s->s_next = nullptr;
}

// The move of sprite_rect and sprite_moveto: the old place is repaired, the new one drawn, and
// the union (when they overlap) or both rectangles copied to the screen.
void move_to(t_sprite *s, const t_rect &to)
{
    t_offscreen *o = s->s_owner;
    t_rect old = s->s_rect;
    bool overlap = meets(old, to);
    {
        InBuffer in(o);
        in.erase(old);
        sprite_fill(o, old, s);
        s->s_rect = to;
        sprite_fill(o, to, nullptr);
        in.done();
        if (overlap) {
            gfx::Rect a = g(old), b = g(to), u;
            gfx::UnionRect(&a, &b, &u);
            t_rect ur = t(u);
            off_copyrect(o, &ur);
        } else {
            off_copyrect(o, &to);
            off_copyrect(o, &old);
        }
    }
}

void *sprite_bang(t_sprite *) { return nullptr; }

void sprite_free(t_sprite *s)
{
    if (s->s_owner)
        spriteunlink(s->s_owner, s);
    s->s_owner = nullptr;
}

void sprite_setup(long)
{
    c_new(gensym("sprite"), reinterpret_cast<method>(sprite_free), sizeof(t_sprite), 0, 0);
    qib::add_method<&sprite_bang>(ps_bang);
}

} // namespace

// Called by off_free: the buffer's sprites lose it.
void offscreen_detach_sprites(t_offscreen *o)
{
    for (t_sprite *s = o->spriteList; s;) {
        t_sprite *next = s->s_next;
        s->s_owner = nullptr;
        s->s_prev = s->s_next = nullptr;
        s = next;
    }
    o->spriteList = o->lastSprite = nullptr;
}

extern "C" {

t_sprite *sprite_new(void *assoc, t_offscreen *owner, short priority, const t_rect *r, t_spriteproc proc)
{
    if (!owner || !r)
        return nullptr;
    auto *s = static_cast<t_sprite *>(obj_new(&s_sprite_class, reinterpret_cast<method>(sprite_setup)));
    if (!s)
        return nullptr;
    s->s_dest = owner->dest;
    s->s_rect = *r;
    s->s_mask = nullptr;
    s->s_rgn = nullptr;
    s->s_number = priority;
    s->s_drawn = s->s_change = 0;
    s->s_proc = proc;
    s->s_frame = 0;
    s->s_misc = 0;
    s->s_assoc = assoc;
    s->s_owner = owner;
    spritelink(owner, s);
    return s;
}

void sprite_draw(t_sprite *s)
{
    if (!s)
        return;
    if (s->s_proc)
        s->s_proc(s->s_assoc, s);
    s->s_change = 0;
}

void sprite_rect(t_sprite *s, const t_rect *r, long frame, long change)
{
    if (!s || !s->s_owner || !r)
        return;
    s->s_change = static_cast<char>(change);
    if (frame != -1)
        s->s_frame = static_cast<int32_t>(frame);
    move_to(s, *r);
}

void sprite_newpriority(t_sprite *s, short priority)
{
    if (!s || !s->s_owner)
        return;
    t_offscreen *o = s->s_owner;
    spriteunlink(o, s);
    s->s_number = priority;
    spritelink(o, s);
    offscreen_update(o);
}

void offscreen_update(t_offscreen *o)
{
    if (!o || !o->world)
        return;
    InBuffer in(o);
    EraseOffScreen(o);
    for (t_sprite *s = o->spriteList; s; s = s->s_next)
        sprite_draw(s);
    in.done();
    t_rect r = t(o->screenRect);
    off_copyrect(o, &r);
}

void sprite_erase(t_sprite *s)
{
    if (!s || !s->s_owner)
        return;
    t_offscreen *o = s->s_owner;
    InBuffer in(o);
    in.erase(s->s_rect);
    sprite_fill(o, s->s_rect, s);
    in.done();
    off_copyrect(o, &s->s_rect);
}

void sprite_moveto(t_sprite *s, short h, short v)
{
    if (!s || !s->s_owner)
        return;
    t_rect r = s->s_rect;
    short dh = static_cast<short>(h - r.left), dv = static_cast<short>(v - r.top);
    t_rect to{static_cast<short>(r.top + dv), static_cast<short>(r.left + dh),
              static_cast<short>(r.bottom + dv), static_cast<short>(r.right + dh)};
    move_to(s, to);
}

void sprite_move(t_sprite *s, short dh, short dv)
{
    if (s)
        sprite_moveto(s, static_cast<short>(s->s_rect.left + dh), static_cast<short>(s->s_rect.top + dv));
}

void sprite_redraw(t_sprite *s, short dh, short dv, long frame, long change)
{
    if (!s || !s->s_owner)
        return;
    s->s_change = static_cast<char>(change);
    if (frame != -1)
        s->s_frame = static_cast<int32_t>(frame);
    sprite_move(s, dh, dv);
}

void sprite_smartfill(t_sprite *s, const t_rect *r)
{
    if (!s || !s->s_owner || !r)
        return;
    InBuffer in(s->s_owner);
    sprite_fill(s->s_owner, *r, nullptr);
}

} // extern "C"
