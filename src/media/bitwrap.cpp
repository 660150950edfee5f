// The image resampler: four 8-bit planes scaled by a separable filter, a horizontal pass into a
// float buffer and a vertical pass into the destination, with mirrored edges and per-column and
// per-row contribution lists. A call touches only its own buffers, so any thread may resample
// once bitwrap_init has run.
//
// The weights come from the filter functions themselves, so the known filters need no table of
// samples: bitwrap_init only makes them available (and bitwrap_quit withdraws them), which costs
// nothing at start.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <new>
#include <vector>

#include <qib/qib_media.h>

#include "platform/dl/dl.h"
#include "platform/gfx/port.h"

namespace {

constexpr double kTableSteps = 16384.0;

struct Kernel {
    t_bitwrap_filterfun fn;
    double support;
    const char *name;
};

// The seven filters with their supports.
constexpr Kernel s_kernels[] = {
    {bitwrap_filter_filter, 1.0, "bitwrap_filter_filter"},
    {bitwrap_box_filter, 0.5, "bitwrap_box_filter"},
    {bitwrap_triangle_filter, 1.0, "bitwrap_triangle_filter"},
    {bitwrap_bell_filter, 1.5, "bitwrap_bell_filter"},
    {bitwrap_bspline_filter, 2.0, "bitwrap_bspline_filter"},
    {bitwrap_mitchell_filter, 2.0, "bitwrap_mitchell_filter"},
    {bitwrap_lanczos3_filter, 3.0, "bitwrap_lanczos3_filter"},
};

// The known filter a pointer reaches: the kernel's own function, or the plug-in library's
// function of that name (what a plug-in holds), which calls it. Null for any other filter.
const Kernel *known_filter(t_bitwrap_filterfun fn)
{
    for (const auto &k : s_kernels)
        if (k.fn == fn)
            return &k;
    const std::string name = qib::dl::exported_name(reinterpret_cast<const void *>(fn));
    if (name.rfind("bitwrap_", 0) != 0)
        return nullptr;
    for (const auto &k : s_kernels)
        if (name == k.name)
            return &k;
    return nullptr;
}

// Whether the known filters may be used: from bitwrap_init to bitwrap_quit.
std::atomic<bool> s_known_ready{false};

bool kernelgen(t_bitwrap_filterfun fn, double support, std::vector<double> &out)
{
    double steps = support * kTableSteps;
    if (!(steps >= 1) || steps > 64 * kTableSteps)
        return false;
    auto n = static_cast<std::size_t>(steps);
    try {
        out.assign(n + 1, 0.0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (std::size_t i = 0; i <= n; ++i)
        out[i] = fn(static_cast<double>(i) * support / static_cast<double>(n));
    return true;
}

// The support of the filter: a known filter's own (between bitwrap_init and bitwrap_quit), any
// other filter's given width (a table of its samples must be possible at that width).
bool filter_support(t_bitwrap_filterfun fn, double fwidth, double &support)
{
    if (const Kernel *k = known_filter(fn)) {
        support = k->support;
        return s_known_ready.load(std::memory_order_acquire);
    }
    std::vector<double> table;
    if (!kernelgen(fn, fwidth, table))
        return false;
    support = fwidth;
    return true;
}

using Contribs = std::vector<std::vector<t_bitwrap_contrib>>;

// Mirrored once at each edge; what still lies outside (a reach wider than the source) is clamped.
std::int32_t mirror(long long j, long long n)
{
    if (j < 0)
        j = -j;
    if (j >= n)
        j = 2 * n - j - 1;
    if (j < 0)
        j = 0;
    if (j >= n)
        j = n - 1;
    return static_cast<std::int32_t>(j);
}

void contributions(Contribs &lists, int dst_n, int src_n, double scale, t_bitwrap_filterfun fn,
                   double support)
{
    lists.assign(static_cast<std::size_t>(dst_n), {});
    bool shrink = scale < 1.0;
    double width = shrink ? support / scale : support;
    for (int i = 0; i < dst_n; ++i) {
        double centre = i / scale;
        auto &list = lists[static_cast<std::size_t>(i)];
        list.reserve(static_cast<std::size_t>(2 * width + 1));
        auto first = static_cast<long long>(std::ceil(centre - width));
        auto last = static_cast<long long>(std::floor(centre + width));
        for (long long j = first; j <= last; ++j) {
            double w = shrink ? fn((centre - static_cast<double>(j)) * scale) * scale
                              : fn(centre - static_cast<double>(j));
            list.push_back({mirror(j, src_n), w});
        }
    }
}

bool plausible(const t_bitwrap *b)
{
    if (!b->data || b->width < 2 || b->height < 2)
        return false;
    long long row = static_cast<long long>(b->width) * 4;
    return b->rowbytes >= row;
}

unsigned char to_byte(double v)
{
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<unsigned char>(v);
}

} // namespace

extern "C" {

double bitwrap_filter_filter(double t)
{
    t = std::fabs(t);
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double bitwrap_box_filter(double t) { return t > -0.5 && t <= 0.5 ? 1.0 : 0.0; }

double bitwrap_triangle_filter(double t)
{
    t = std::fabs(t);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double bitwrap_bell_filter(double t)
{
    t = std::fabs(t);
    if (t < 0.5)
        return 0.75 - t * t;
    if (t < 1.5) {
        t -= 1.5;
        return 0.5 * t * t;
    }
    return 0.0;
}

double bitwrap_bspline_filter(double t)
{
    t = std::fabs(t);
    if (t < 1.0)
        return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0) {
        t = 2.0 - t;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double bitwrap_mitchell_filter(double t)
{
    t = std::fabs(t);
    double tt = t * t;
    if (t < 1.0)
        return (7.0 * t * tt - 12.0 * tt + 16.0 / 3.0) / 6.0;
    if (t < 2.0)
        return (-7.0 / 3.0 * t * tt + 12.0 * tt - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

double bitwrap_sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double bitwrap_lanczos3_filter(double t)
{
    if (t < 0)
        t = -t;
    return t < 3.0 ? bitwrap_sinc(t) * bitwrap_sinc(t / 3.0) : 0.0;
}

long bitwrap_set(t_bitwrap *bw, unsigned char *data, long width, long height, long rowbytes, long planes,
                 long bits)
{
    if (!bw)
        return 1;
    bw->data = data;
    bw->width = static_cast<int32_t>(width);
    bw->height = static_cast<int32_t>(height);
    bw->rowbytes = static_cast<int32_t>(rowbytes);
    bw->planes = static_cast<int32_t>(planes);
    bw->bits = static_cast<int32_t>(bits);
    bw->format = 0;
    return 0;
}

#define QIB_BITWRAP_FIELD(name, field)                                                                       \
    long bitwrap_##name##_set(t_bitwrap *bw, long v)                                                         \
    {                                                                                                        \
        if (!bw)                                                                                             \
            return 1;                                                                                        \
        bw->field = static_cast<int32_t>(v);                                                                 \
        return 0;                                                                                            \
    }                                                                                                        \
    long bitwrap_##name##_get(t_bitwrap *bw) { return bw ? bw->field : 0; }
QIB_BITWRAP_FIELD(width, width)
QIB_BITWRAP_FIELD(height, height)
QIB_BITWRAP_FIELD(rowbytes, rowbytes)
QIB_BITWRAP_FIELD(planecount, planes)
QIB_BITWRAP_FIELD(bitdepth, bits)
#undef QIB_BITWRAP_FIELD

long bitwrap_data_set(t_bitwrap *bw, unsigned char *data)
{
    if (!bw)
        return 1;
    bw->data = data;
    return 0;
}

unsigned char *bitwrap_data_get(t_bitwrap *bw) { return bw ? bw->data : nullptr; }

long bitwrap_wrap_gworld(t_bitwrap *bw, t_gworld gw, const t_rect *r)
{
    auto *port = static_cast<qib::gfx::GrafPort *>(gw);
    if (port)
        qib::gfx::RequestPortPixels(port);
    if (!bw || !port || port->pm.pixels.empty())
        return 1;
    qib::gfx::LockPixels(port);
    qib::gfx::PixMap &pm = port->pm;
    // Our worlds' row bytes carry no flag bits, so all of them count: a mask would give wide worlds
    // the wrong rows.
    int32_t rowbytes = pm.rowBytes;
    int32_t planes = pm.depth == 32 ? 4 : 1;
    bitwrap_set(bw, pm.pixels.data(), pm.width, pm.height, rowbytes, planes, 8);
    if (r) {
        // The rectangle is held inside the world, so the description never reaches past its pixels.
        auto inside = [](int v, int n) { return v < 0 ? 0 : v > n ? n : v; };
        int top = inside(r->top, pm.height), left = inside(r->left, pm.width);
        int bottom = inside(r->bottom, pm.height), right = inside(r->right, pm.width);
        bw->data += static_cast<std::size_t>(top) * static_cast<std::size_t>(rowbytes) +
                    static_cast<std::size_t>(left) * static_cast<std::size_t>(planes);
        bw->width = right > left ? right - left : 0;
        bw->height = bottom > top ? bottom - top : 0;
    }
    return 0;
}

t_bitwrap_filterfun bitwrap_filter_default(const t_bitwrap *, const t_bitwrap *)
{
    return bitwrap_mitchell_filter;
}

void bitwrap_init(void) { s_known_ready.store(true, std::memory_order_release); }

void bitwrap_quit(void) { s_known_ready.store(false, std::memory_order_release); }

long bitwrap_interp(const t_bitwrap *src, t_bitwrap *dst, t_bitwrap_filterfun fn, double fwidth)
{
    if (!src || !dst || !fn || src->planes != dst->planes || src->bits != dst->bits || src->planes != 4)
        return -1;
    if (!plausible(src) || !plausible(dst))
        return -1;
    double support = 0;
    if (!filter_support(fn, fwidth, support))
        return -1;
    double xscale = static_cast<double>(dst->width - 1) / (src->width - 1);
    double yscale = static_cast<double>(dst->height - 1) / (src->height - 1);
    const auto sw = static_cast<std::size_t>(dst->width), sh = static_cast<std::size_t>(src->height);
    if (sh > std::numeric_limits<std::size_t>::max() / 4 / sw / sizeof(float))
        return -1;
    try {
        Contribs cols, rows;
        contributions(cols, dst->width, src->width, xscale, fn, support);
        contributions(rows, dst->height, src->height, yscale, fn, support);
        std::vector<float> tmp(sh * sw * 4);
        for (std::size_t y = 0; y < sh; ++y) {
            const unsigned char *in = src->data + y * static_cast<std::size_t>(src->rowbytes);
            float *out = tmp.data() + y * sw * 4;
            for (std::size_t x = 0; x < sw; ++x)
                for (int p = 0; p < 4; ++p) {
                    double sum = 0;
                    for (auto &c : cols[x])
                        sum += in[static_cast<std::size_t>(c.pixel) * 4 + static_cast<std::size_t>(p)] *
                               c.weight;
                    out[x * 4 + static_cast<std::size_t>(p)] = static_cast<float>(sum);
                }
        }
        for (std::size_t y = 0; y < rows.size(); ++y)
            for (std::size_t x = 0; x < sw; ++x) {
                unsigned char *px = dst->data + y * static_cast<std::size_t>(dst->rowbytes) + x * 4;
                for (int p = 0; p < 4; ++p) {
                    double sum = 0.5;
                    for (auto &c : rows[y])
                        sum += tmp[(static_cast<std::size_t>(c.pixel) * sw + x) * 4 +
                                   static_cast<std::size_t>(p)] *
                               c.weight;
                    px[p] = to_byte(sum);
                }
            }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

} // extern "C"
