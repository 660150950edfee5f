// The text box widget: wrapping a long text, a fixed line count that widens the box, fitting the
// natural width, and typing into a long text.
#include <benchmark/benchmark.h>

#include <string>

#include <qib/qib.h>

#include "app/startup.h"
#include "platform/gfx/port.h"
#include "platform/host/host.h"
#include "toolkit/textbox.h"

namespace {

// Times a text box drawing into an offscreen 32-bit port, with no window. Each benchmark first
// makes a World, which starts the kernel and sets the port, then gets a box and a filler text from
// the helpers. The World is declared first and the box is freed by hand at the end, so the port
// outlives the box. The callback given to the boxes does nothing and returns 0.
long no_change(void *, t_textbox *, t_rect *, long) { return 0; }

struct World {
    qib::gfx::GWorldPtr w = nullptr;
    World()
    {
        qib::kernel_init();
        qib::gfx::Rect b{0, 0, 400, 600};
        qib::gfx::NewGWorld(&w, 32, &b);
        qib::gfx::SetPort(w);
    }
    ~World()
    {
        // The port is unset before its world is disposed, so the current port never refers to
        // freed memory.
        qib::gfx::SetPort(nullptr);
        qib::gfx::DisposeGWorld(w);
    }
};

std::string words(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "lorem ipsum dolor sit amet ";
    // The phrase is 27 characters long, so the loop overshoots: for n = 100 it stops at 108 and
    // this cuts the text to exactly 100.
    s.resize(n);
    return s;
}

t_textbox *box(short linecount, int width)
{
    t_rect r = qib::host::make_rect(10, 10, 30, 10 + width);
    return textbox_new(nullptr, &r, 3, 9, reinterpret_cast<method>(no_change), nullptr, 0, 1, linecount);
}

void BM_textbox_set_and_wrap(benchmark::State &state)
{
    World world;
    t_textbox *t = box(0, 200);
    std::string text = words(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        textbox_setbuffer(t, text.data(), static_cast<long>(text.size()));
    textbox_free(t);
}
BENCHMARK(BM_textbox_set_and_wrap)->Arg(100)->Arg(32767);

void BM_textbox_fixed_one_line_widens(benchmark::State &state)
{
    World world;
    std::string text = words(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A new box is made in each pass because the text widens it; a reused box would start out
        // wide already. Making and freeing the box therefore count in the time.
        t_textbox *t = box(1, 40);
        textbox_setbuffer(t, text.data(), static_cast<long>(text.size()));
        textbox_free(t);
    }
}
BENCHMARK(BM_textbox_fixed_one_line_widens)->Arg(100)->Arg(2000);

void BM_textbox_fixwidth(benchmark::State &state)
{
    World world;
    t_textbox *t = box(0, 200);
    std::string text = words(static_cast<size_t>(state.range(0)));
    // The text is set once, ahead of the loop, so the cost of setting it stays out of the
    // measurement.
    textbox_setbuffer(t, text.data(), static_cast<long>(text.size()));
    short w = 0;
    for (auto _ : state)
        textbox_fixwidth(t, &w);
    textbox_free(t);
}
BENCHMARK(BM_textbox_fixwidth)->Arg(20)->Arg(2000);

void BM_textbox_type_into_long_text(benchmark::State &state)
{
    World world;
    t_textbox *t = box(0, 400);
    std::string text = words(20000);
    textbox_setbuffer(t, text.data(), static_cast<long>(text.size()));
    textbox_select(t, 100, 100);
    for (auto _ : state) {
        // The character typed is taken out again by the backspace (8), so the text is back at
        // 20000 characters after each pass and the time doesn't drift with the iteration count.
        // One pass is two keystrokes.
        textbox_key(t, 'x');
        textbox_key(t, 8);
    }
    textbox_free(t);
}
BENCHMARK(BM_textbox_type_into_long_text);

} // namespace
