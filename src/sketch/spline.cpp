// Uniform clamped B-splines per dimension, evaluated with de Boor's algorithm; a dimension of
// degree below 1 is a constant. Degrees are held to 64, the largest the strokes give.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <qib/qib_sketch.h>

namespace {

constexpr int kMaxDegree = 64;
// The most samples one dimension may hold (a gigabyte of doubles).
constexpr long long kMaxSamples = 1LL << 27;

// Blocks come back zeroed, and the cleanup relies on it: pointers not yet filled in are null. No
// constructor runs, so T must be a plain type.
template <class T> T *new_block(std::size_t n)
{
    return reinterpret_cast<T *>(sysmem_newptrclear(n * sizeof(T)));
}

} // namespace

extern "C" {

// A dim below 1 becomes 1 and an order below 1 becomes 3. The order is stored once per dimension,
// and the evaluation reads each one separately.
t_spline_curve *spline_curve_new(int32_t dim, int32_t order)
{
    dim = std::max<int32_t>(dim, 1);
    if (order < 1)
        order = 3;
    auto *c = new_block<t_spline_curve>(1);
    if (!c)
        return nullptr;
    c->dim = dim;
    c->order = new_block<long>(static_cast<std::size_t>(dim));
    c->points = linklist_new();
    if (!c->order || !c->points) {
        sysmem_freeptr(c->order);
        if (c->points)
            object_free(c->points);
        sysmem_freeptr(c);
        return nullptr;
    }
    for (int32_t i = 0; i < dim; ++i)
        c->order[i] = order;
    return c;
}

void spline_curve_free(t_spline_curve *c)
{
    if (!c)
        return;
    if (c->points) {
        // The curve owns its points, which are plain memory blocks and not objects. They are taken
        // off the list before they are freed, so object_free meets an empty list.
        while (linklist_getsize(c->points) > 0) {
            auto *p = static_cast<t_spline_curve_point *>(linklist_getindex(c->points, 0));
            linklist_chuckindex(c->points, 0);
            spline_curve_point_free(p);
        }
        object_free(c->points);
    }
    sysmem_freeptr(c->order);
    sysmem_freeptr(c);
}

t_spline_curve_point *spline_curve_point_new(int32_t dim, const t_spline_curve_point *src)
{
    dim = std::max<int32_t>(dim, 1);
    auto *p = new_block<t_spline_curve_point>(1);
    if (!p)
        return nullptr;
    p->dim = dim;
    p->data = new_block<double>(static_cast<std::size_t>(dim));
    if (!p->data) {
        sysmem_freeptr(p);
        return nullptr;
    }
    // A source with fewer dimensions isn't copied at all: the point stays zero, without its flags.
    // A longer one is cut to dim.
    if (src && src->data && src->dim >= dim) {
        std::memcpy(p->data, src->data, static_cast<std::size_t>(dim) * sizeof(double));
        p->flags = src->flags;
    }
    return p;
}

void spline_curve_point_free(t_spline_curve_point *p)
{
    if (!p)
        return;
    sysmem_freeptr(p->data);
    sysmem_freeptr(p);
}

long spline_curve_point_iter(t_spline_curve_point *p, t_spline_curve_point_iter_data *it)
{
    // Run over the points by linklist_funall: appends one coordinate to a plain array, 0 where the
    // point lacks it, and writes nothing past size.
    if (it && it->index < it->size) {
        double v = p && p->data && it->dim >= 0 && it->dim < p->dim ? p->data[it->dim] : 0.0;
        it->data[it->index++] = v;
    }
    return 0;
}

// Reads coeff[i - k + 1] to coeff[i + 1] and knots[i - k + 1] to knots[i + k], which the caller
// must provide. With k 1, i 0, coefficients 2 and 6, knots 0 and 1, a u of 0.25 gives a = 0.75 and
// 0.75 * 2 + 0.25 * 6 = 3.
double deboor(int32_t k, const double *coeff, const double *knots, double u, int32_t i)
{
    k = std::clamp(k, 0, kMaxDegree);
    double d[kMaxDegree + 2];
    // d[j] for j = i - k + 1 ... i + 1 lives at d[j - (i - k + 1)].
    const int32_t base = i - k + 1;
    for (int32_t j = 0; j <= k; ++j)
        d[j] = coeff[base + j];
    // j runs downwards because d[j] is replaced using d[j - 1] from the round before; upwards that
    // would already be overwritten. Equal knots make a 0, which keeps d[j] and avoids dividing by
    // zero.
    for (int32_t r = 1; r <= k; ++r)
        for (int32_t j = i + 1; j >= i - k + r + 1; --j) {
            double denom = knots[j + k - r] - knots[j - 1];
            double a = denom != 0.0 ? (knots[j + k - r] - u) / denom : 0.0;
            d[j - base] = a * d[j - 1 - base] + (1 - a) * d[j - base];
        }
    return d[i + 1 - base];
}

void bspl_to_points(int32_t k, int32_t n, const double *coeff, const double *knots, int32_t steps,
                    double *out, int32_t *count)
{
    *count = 0;
    // Walks n knot spans and skips empty ones. Both ends of a span are sampled, so inner knots
    // appear twice: two spans with steps 4 give 10 values.
    for (int32_t i = k - 1; i <= k + n - 2; ++i) {
        double t0 = knots[i], t1 = knots[i + 1];
        if (!(t1 > t0) || steps < 0)
            continue;
        double h = (1.0 / steps) * (t1 - t0);
        for (int32_t s = 0; s <= steps; ++s)
            out[(*count)++] = deboor(k, coeff, knots, s * h + t0, i);
    }
}

void spline_curve_eval_free(t_spline_curve_eval *e)
{
    if (!e)
        return;
    if (e->data)
        for (long d = 0; d < e->dim; ++d)
            if (e->data[d]) {
                sysmem_freeptr(e->data[d]->vals);
                sysmem_freeptr(e->data[d]);
            }
    sysmem_freeptr(e->data);
    sysmem_freeptr(e);
}

// The result stays null until the last dimension is done, and a failure on the way frees what was
// built so far. The caller releases a finished evaluation with spline_curve_eval_free.
void spline_curve_evaluate(t_spline_curve *c, int32_t steps, t_spline_curve_eval **result)
{
    if (!c || !result)
        return;
    *result = nullptr;
    steps = std::max<int32_t>(steps, 1);
    const long n = c->points ? linklist_getsize(c->points) : 0;
    auto *e = new_block<t_spline_curve_eval>(1);
    if (!e)
        return;
    e->dim = c->dim;
    e->data = new_block<t_spline_curve_dim_eval *>(static_cast<std::size_t>(c->dim));
    if (!e->data) {
        spline_curve_eval_free(e);
        return;
    }
    const bool closed = c->flags & 1;
    for (long d = 0; d < c->dim; ++d) {
        auto *de = new_block<t_spline_curve_dim_eval>(1);
        if (!de) {
            spline_curve_eval_free(e);
            return;
        }
        e->data[d] = de;
        long k = std::min<long>(c->order[d], kMaxDegree);
        if (k < 1) {
            de->vals = new_block<double>(1);
            if (!de->vals) {
                spline_curve_eval_free(e);
                return;
            }
            de->size = de->count = 1;
            auto *first =
                n > 0 ? static_cast<t_spline_curve_point *>(linklist_getindex(c->points, 0)) : nullptr;
            de->vals[0] = first && first->data && d < first->dim ? first->data[d] : 0.0;
            continue;
        }
        if (n < 1) {
            spline_curve_eval_free(e);
            return;
        }
        // These counts cover what deboor reaches in the last span: index n + k - 2 in coeff and n
        // + 2k - 3 in knots.
        const std::size_t ncoeff = static_cast<std::size_t>(n + k - 1);
        const std::size_t nknots = static_cast<std::size_t>(n + 2 * k - 2);
        // Sized in 64 bits; an evaluation larger than kMaxSamples fails as an allocation would.
        const long long want = (static_cast<long long>(steps) + 1) * (static_cast<long long>(n) + 2 + 2 * k);
        if (want > kMaxSamples) {
            spline_curve_eval_free(e);
            return;
        }
        de->size = static_cast<long>(want);
        de->vals = new_block<double>(static_cast<std::size_t>(de->size));
        std::vector<double> coeff, knots;
        // bad_alloc is caught here so that it doesn't pass through the C interface; it ends like
        // the other failures.
        try {
            coeff.assign(ncoeff + 1, 0.0);
            knots.assign(nknots + 1, 0.0);
        } catch (const std::bad_alloc &) {
            spline_curve_eval_free(e);
            return;
        }
        if (!de->vals) {
            spline_curve_eval_free(e);
            return;
        }
        t_spline_curve_point_iter_data it{d, n, 0, coeff.data()};
        linklist_funall(c->points, reinterpret_cast<t_llfun>(spline_curve_point_iter), &it);
        for (long j = 0; j < k - 1; ++j)
            coeff[static_cast<std::size_t>(n + j)] = closed ? coeff[static_cast<std::size_t>((n - 1 + j) % n)]
                                                            : coeff[static_cast<std::size_t>(n - 1)];
        // For an open curve the clamp repeats the end knots: 4 points with k 3 give 0, 0, 0, 1, 2,
        // 3, 3, 3, and sampling starts at index 2, the last of the leading zeros.
        for (std::size_t j = 0; j < nknots; ++j) {
            long v = static_cast<long>(j) - k + 1;
            if (closed) {
                long m = n - k + 1 + static_cast<long>(j);
                // The remainder of a negative number is negative in C++, so m is raised to 0 or
                // more first.
                while (m < 0)
                    m += n;
                v = m % n;
            }
            knots[j] = static_cast<double>(std::clamp<long>(v, 0, n - 1));
        }
        int32_t count = 0;
        bspl_to_points(static_cast<int32_t>(k), static_cast<int32_t>(n - 1), coeff.data(), knots.data(),
                       steps, de->vals, &count);
        // size is the room allocated, count the samples written: 3 points with k 1 and steps 4
        // give 35 and 10.
        de->count = count;
    }
    *result = e;
}

} // extern "C"
