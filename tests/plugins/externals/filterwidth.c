/* filterwidth: resamples one row through each named filter at two widths and posts whether the
 * results are the same: a named filter brings its own support, whatever width a caller gives. */
#include <qib/qib.h>

#include <string.h>

static int resample(t_bitwrap_filterfun fn, double width, unsigned char *out)
{
    unsigned char src[16 * 2 * 4], dst[5 * 2 * 4];
    t_bitwrap s, d;
    int i;
    memset(src, 0, sizeof src);
    for (i = 0; i < 32; ++i) /* two rows of a ramp with a spike: every filter shape shows in it */
        src[i * 4 + 1] = src[i * 4 + 2] = src[i * 4 + 3] = (unsigned char)(i % 16 == 7 ? 255 : (i % 16) * 8);
    memset(dst, 0, sizeof dst);
    bitwrap_set(&s, src, 16, 2, 16 * 4, 4, 8);
    bitwrap_set(&d, dst, 5, 2, 5 * 4, 4, 8);
    if (bitwrap_interp(&s, &d, fn, width) != 0)
        return -1;
    memcpy(out, dst, sizeof dst);
    return 0;
}

static void check(const char *name, t_bitwrap_filterfun fn)
{
    unsigned char a[5 * 2 * 4], b[5 * 2 * 4];
    if (resample(fn, 0.25, a) || resample(fn, 5.0, b))
        post("filterwidth: %s failed", name);
    else
        post("filterwidth: %s %s", name, memcmp(a, b, sizeof a) == 0 ? "same" : "differs");
}

QIB_EXT_MAIN()
{
    check("mitchell", bitwrap_mitchell_filter);
    check("lanczos3", bitwrap_lanczos3_filter);
    check("box", bitwrap_box_filter);
}
