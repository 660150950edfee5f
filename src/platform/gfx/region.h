// Regions: banded rectangle lists. A region is a list of horizontal bands, each a run
// of rows with the same set of half-open x spans; bands are sorted, never overlap,
// never touch with equal spans (they are merged), and hold no empty spans. Coordinates
// are int so that offsets of 16-bit shapes cannot wrap. Any thread, no shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/types.h"

namespace qib::gfx {

class Region {
public:
    struct Band {
        int top, bottom;
        std::vector<int> xs; // pairs: [x0, x1) ...
        friend bool operator==(const Band &, const Band &) = default;
    };

    Region() = default;
    static Region rect(int left, int top, int right, int bottom);
    static Region rect(const Rect &r) { return rect(r.left, r.top, r.right, r.bottom); }
    // Builds from per-row spans: rows[i] holds pairs for row y0 + i (sorted, disjoint).
    static Region from_rows(int y0, const std::vector<std::vector<int>> &rows);
    // Appends a band below those already there (top at or below the last bottom, spans
    // sorted and disjoint); equal neighbours merge. Anything else is ignored.
    void append_band(int top, int bottom, std::vector<int> xs);

    bool empty() const { return bands_.empty(); }
    Rect bounds() const; // clamped to 16 bits
    void bounds(int &l, int &t, int &r, int &b) const;
    bool contains(int x, int y) const;
    bool is_rect() const { return bands_.size() == 1 && bands_[0].xs.size() == 2; }
    const std::vector<Band> &bands() const { return bands_; }

    void offset(int dx, int dy);
    // Moves every edge inward by (dx, dy) (negative grows); computed as an erosion.
    void inset(int dx, int dy);

    static Region unite(const Region &a, const Region &b);
    static Region intersect(const Region &a, const Region &b);
    static Region subtract(const Region &a, const Region &b);
    static Region exclusive_or(const Region &a, const Region &b);

    friend bool operator==(const Region &, const Region &) = default;

private:
    std::vector<Band> bands_;
    void push_band(int top, int bottom, std::vector<int> &&xs);
    template <class Op> static Region combine(const Region &a, const Region &b, Op op);
    // a within the rectangle of one band of a single span.
    static Region clip(const Region &a, const Band &box);
};

// The classic region calls. A RgnHandle is owned by whoever made it with NewRgn.
using RgnHandle = Region *;

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void CopyRgn(RgnHandle src, RgnHandle dst);
void SetEmptyRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RgnHandle rgn, const Rect *r);
void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv);
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
bool PtInRgn(Point pt, RgnHandle rgn);
bool RectInRgn(const Rect *r, RgnHandle rgn); // true when any part of r is in the region
bool EqualRgn(RgnHandle a, RgnHandle b);
bool EmptyRgn(RgnHandle rgn);
Rect *GetRegionBounds(RgnHandle rgn, Rect *bounds);
bool IsRegionRectangular(RgnHandle rgn);

} // namespace qib::gfx
