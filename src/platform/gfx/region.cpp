// Banded regions. Boolean operations walk the union of both regions' band edges and
// combine the two span lists of each elementary band; adjacent equal bands merge, so
// the result is canonical and equal regions compare equal.
#include "platform/gfx/region.h"

#include <algorithm>
#include <climits>

namespace qib::gfx {

namespace {

int16_t clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Lives at namespace scope because spans_at returns a reference, and a local empty list would
// dangle.
const std::vector<int> kNoSpans;

// Spans of a region at the elementary band starting at y (the band index advances).
const std::vector<int> &spans_at(const std::vector<Region::Band> &bands, size_t &i, int y)
{
    // The index only moves forward, so callers must pass y in ascending order. In return, one walk
    // over all the elementary bands passes each band once.
    while (i < bands.size() && bands[i].bottom <= y)
        ++i;
    // Testing top alone is enough: an elementary band has no edge inside it, so a band that covers
    // its first row covers all of it.
    if (i < bands.size() && bands[i].top <= y)
        return bands[i].xs;
    return kNoSpans;
}

// Combines two sorted span lists with a boolean op of (in a, in b).
template <class Op>
std::vector<int> combine_spans(const std::vector<int> &a, const std::vector<int> &b, Op op)
{
    std::vector<int> edges;
    edges.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(edges));
    // An edge shared by both lists must be seen once, with both sides updated. Uniting {0,5} and
    // {5,9}, a ends and b starts at 5, the result does not change there, and {0,9} comes out.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int> out;
    size_t ia = 0, ib = 0;
    bool in_out = false;
    // The count of edges at or left of x tells the side: odd is inside, even outside. An edge is
    // written only where the result flips. For a = {0,10} and b = {5,15}, union gives {0,15} and
    // subtraction gives {0,5}. The op must be false for (false, false), or the last span would
    // never close.
    for (size_t k = 0; k < edges.size(); ++k) {
        int x = edges[k];
        while (ia < a.size() && a[ia] <= x)
            ++ia;
        while (ib < b.size() && b[ib] <= x)
            ++ib;
        bool ina = (ia & 1) != 0, inb = (ib & 1) != 0;
        bool v = op(ina, inb);
        if (v != in_out) {
            out.push_back(x);
            in_out = v;
        }
    }
    return out;
}

} // namespace

Region Region::rect(int left, int top, int right, int bottom)
{
    Region r;
    if (left < right && top < bottom)
        r.bands_.push_back({top, bottom, {left, right}});
    return r;
}

// Each row becomes a band one row high, and push_band joins equal neighbours and drops rows
// without spans. The order within a row is not checked here, unlike in append_band.
Region Region::from_rows(int y0, const std::vector<std::vector<int>> &rows)
{
    Region r;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<int> xs = rows[i];
        r.push_band(y0 + int(i), y0 + int(i) + 1, std::move(xs));
    }
    return r;
}

void Region::append_band(int top, int bottom, std::vector<int> xs)
{
    if (xs.size() & 1 || (!bands_.empty() && top < bands_.back().bottom))
        return;
    // Edges must strictly increase. Touching spans such as {0,5,5,9} are refused too, since they
    // would be a second spelling of {0,9} and break comparison by bands.
    for (size_t k = 1; k < xs.size(); ++k)
        if (xs[k] <= xs[k - 1])
            return;
    push_band(top, bottom, std::move(xs));
}

void Region::push_band(int top, int bottom, std::vector<int> &&xs)
{
    if (xs.empty() || top >= bottom)
        return;
    // Bands merge only when they touch and have equal spans; a gap of even one row keeps them
    // apart. This step keeps the band list canonical, which operator== relies on.
    if (!bands_.empty() && bands_.back().bottom == top && bands_.back().xs == xs) {
        bands_.back().bottom = bottom;
        return;
    }
    bands_.push_back({top, bottom, std::move(xs)});
}

void Region::bounds(int &l, int &t, int &r, int &b) const
{
    if (bands_.empty()) {
        l = t = r = b = 0;
        return;
    }
    t = bands_.front().top;
    b = bands_.back().bottom;
    // Bands are sorted, so top and bottom come from the first and last one, but the widest band
    // can be anywhere, so left and right need the full scan.
    l = INT_MAX;
    r = INT_MIN;
    for (auto &band : bands_) {
        l = std::min(l, band.xs.front());
        r = std::max(r, band.xs.back());
    }
}

Rect Region::bounds() const
{
    int l, t, r, b;
    bounds(l, t, r, b);
    return Rect{clamp16(t), clamp16(l), clamp16(b), clamp16(r)};
}

bool Region::contains(int x, int y) const
{
    for (auto &band : bands_) {
        // Bands are sorted, so a y above this band's top lies in a gap or above the region, and no
        // later band can hold it.
        if (y < band.top)
            return false;
        if (y >= band.bottom)
            continue;
        for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
            if (x >= band.xs[k] && x < band.xs[k + 1])
                return true;
        return false;
    }
    return false;
}

// Moving every edge by the same amount keeps order, gaps and merges as they were, so the bands
// need no rebuilding.
void Region::offset(int dx, int dy)
{
    for (auto &band : bands_) {
        band.top += dy;
        band.bottom += dy;
        for (auto &x : band.xs)
            x += dx;
    }
}

// The intersection (erode) or union (dilate) of the region shifted by every offset in
// -d..d along one axis, in O(log d) region operations: windows double in width, and a
// window of any width is two overlapping power-of-two windows.
static Region window_op(const Region &a, int d, bool horizontal, bool erode)
{
    auto shifted = [horizontal](const Region &r, int s) {
        Region c = r;
        if (horizontal)
            c.offset(s, 0);
        else
            c.offset(0, s);
        return c;
    };
    auto op = [erode](const Region &x, const Region &y) {
        return erode ? Region::intersect(x, y) : Region::unite(x, y);
    };
    int width = 2 * d + 1;
    Region win = a; // covers shifts [0, w)
    int w = 1;
    // For d = 3 the width is 7: w goes 1, 2, 4, covering shifts 0..-3. The last step adds a copy
    // shifted by -3, which reaches -6, and the final shift by 3 centres it to -3..3. The overlap
    // is harmless, as uniting or intersecting a shift twice changes nothing.
    while (2 * w <= width) {
        win = op(win, shifted(win, -w));
        w *= 2;
    }
    if (w < width)
        win = op(win, shifted(win, -(width - w)));
    // win now combines shifts by 0..-(width-1); centre it.
    return shifted(win, d);
}

void Region::inset(int dx, int dy)
{
    // Moving edges inward is an erosion by a box; outward (negative) a dilation.
    Region r = *this;
    // The axes are handled one after the other, which together amounts to a box. Insetting [0,10)
    // by 2 intersects shifts from [-2,8) to [2,12) and leaves [2,8); a span of 4 or less vanishes.
    // Growing can close gaps: [0,4) and [6,10) grown by 1 become [-1,11).
    if (dx != 0)
        r = window_op(r, dx < 0 ? -dx : dx, true, dx > 0);
    if (dy != 0)
        r = window_op(r, dy < 0 ? -dy : dy, false, dy > 0);
    *this = std::move(r);
}

template <class Op> Region Region::combine(const Region &a, const Region &b, Op op)
{
    std::vector<int> ys;
    ys.reserve(2 * (a.bands_.size() + b.bands_.size()));
    // Between two neighbouring edges of this list neither region changes its spans, so one span
    // combination serves the whole strip. Rows 0..10 and 5..20 give strips 0..5, 5..10 and 10..20.
    for (auto *reg : {&a, &b})
        for (auto &band : reg->bands_) {
            ys.push_back(band.top);
            ys.push_back(band.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region out;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        int y = ys[k];
        const auto &sa = spans_at(a.bands_, ia, y);
        const auto &sb = spans_at(b.bands_, ib, y);
        if (sa.empty() && sb.empty())
            continue;
        // push_band rejoins strips that were split only by an edge of the other region and drops
        // those whose result is empty.
        out.push_band(y, ys[k + 1], combine_spans(sa, sb, op));
    }
    return out;
}

Region Region::unite(const Region &a, const Region &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return combine(a, b, [](bool x, bool y) { return x || y; });
}
Region Region::clip(const Region &a, const Band &box)
{
    const int l = box.xs[0], r = box.xs[1];
    Region out;
    for (const Band &band : a.bands_) {
        if (band.bottom <= box.top)
            continue;
        if (band.top >= box.bottom)
            break;
        std::vector<int> xs;
        for (size_t k = 0; k + 1 < band.xs.size(); k += 2) {
            int x0 = std::max(band.xs[k], l), x1 = std::min(band.xs[k + 1], r);
            if (x0 < x1) {
                xs.push_back(x0);
                xs.push_back(x1);
            }
        }
        // Bands that differed only outside the box can become equal here: {0,10} and {0,20}
        // clipped to [0,8) both give {0,8}, and push_band merges them.
        out.push_band(std::max(band.top, box.top), std::min(band.bottom, box.bottom), std::move(xs));
    }
    return out;
}

Region Region::intersect(const Region &a, const Region &b)
{
    if (a.empty() || b.empty())
        return {};
    // Clipping to a rectangle, the common case, needs no walk of both edge lists.
    if (b.is_rect())
        return clip(a, b.bands_[0]);
    // Intersection is symmetric, so the operands may swap roles.
    if (a.is_rect())
        return clip(b, a.bands_[0]);
    return combine(a, b, [](bool x, bool y) { return x && y; });
}
Region Region::subtract(const Region &a, const Region &b)
{
    // Returning a is right in both cases: an empty a stays empty, and an empty b removes nothing.
    if (a.empty() || b.empty())
        return a;
    return combine(a, b, [](bool x, bool y) { return x && !y; });
}
Region Region::exclusive_or(const Region &a, const Region &b)
{
    return combine(a, b, [](bool x, bool y) { return x != y; });
}

RgnHandle NewRgn() { return new Region(); }
void DisposeRgn(RgnHandle rgn) { delete rgn; }
void CopyRgn(RgnHandle src, RgnHandle dst)
{
    if (src && dst && src != dst)
        *dst = *src;
}
void SetEmptyRgn(RgnHandle rgn)
{
    if (rgn)
        *rgn = Region();
}
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    // Edges that are equal or reversed give an empty region.
    if (rgn)
        *rgn = Region::rect(left, top, right, bottom);
}
void RectRgn(RgnHandle rgn, const Rect *r)
{
    if (rgn && r)
        *rgn = Region::rect(*r);
}
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv)
{
    if (rgn)
        rgn->offset(dh, dv);
}
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv)
{
    if (rgn)
        rgn->inset(dh, dv);
}
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    // The result is built as a separate value before it is assigned, so dst may be the same region
    // as a or b. This holds for the next three calls too; a null handle leaves dst untouched.
    if (a && b && dst)
        *dst = Region::intersect(*a, *b);
}
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    if (a && b && dst)
        *dst = Region::unite(*a, *b);
}
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    if (a && b && dst)
        *dst = Region::subtract(*a, *b);
}
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst)
{
    if (a && b && dst)
        *dst = Region::exclusive_or(*a, *b);
}
bool PtInRgn(Point pt, RgnHandle rgn) { return rgn && rgn->contains(pt.h, pt.v); }
bool RectInRgn(const Rect *r, RgnHandle rgn)
{
    // Tests the actual spans, not the bounds, so a rectangle lying wholly in a hole answers false,
    // as does an empty one.
    return r && rgn && !Region::intersect(Region::rect(*r), *rgn).empty();
}
// Comparing bands is enough because equal areas have equal band lists. A null handle equals
// nothing, not even another null.
bool EqualRgn(RgnHandle a, RgnHandle b) { return a && b && *a == *b; }
bool EmptyRgn(RgnHandle rgn) { return !rgn || rgn->empty(); }
Rect *GetRegionBounds(RgnHandle rgn, Rect *bounds)
{
    if (bounds)
        *bounds = rgn ? rgn->bounds() : Rect{};
    return bounds;
}
// An empty region counts as rectangular, but a null handle does not, although EmptyRgn treats null
// as empty.
bool IsRegionRectangular(RgnHandle rgn) { return rgn && (rgn->empty() || rgn->is_rect()); }

} // namespace qib::gfx
