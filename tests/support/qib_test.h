// Shared helpers for the test executables.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qib/qib.h>

#include "app/startup.h"
#include "files/load_context.h"
#include "kernel/console.h"
#include "message/binbuf.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/host.h"
#include "platform/text/macroman.h"

namespace qib::test {

// The console's lines, converted to UTF-8 for readable comparisons.
inline std::vector<std::string> console_utf8_lines()
{
    std::vector<std::string> out;
    for (auto &l : console_lines())
        out.push_back(macroman_to_utf8(l));
    return out;
}
inline std::string console_utf8_text()
{
    std::string out;
    for (auto &l : console_utf8_lines())
        out += l + "\n";
    return out;
}

// Sends a selector and atoms to "#N", as an object box does; answers the live object made, or null.
inline t_object *make_through_registry(t_symbol *s, short argc, t_atom *argv)
{
    LoadContext::current().set_newest(nullptr);
    typedmess(g_qib_qnewobj, s, argc, argv);
    t_object *x = LoadContext::current().newest();
    return x && is_live_object(x) ? x : nullptr;
}

// Evaluates message text as lines of a document are; answers the live object the last "#N" line
// made, or null.
inline t_object *eval_text(std::string text)
{
    t_binbuf *b = binbuf_new();
    char *p = text.data();
    EXPECT_EQ(binbuf_text(b, &p, static_cast<long>(text.size())), 0);
    LoadContext::current().set_newest(nullptr);
    binbuf_eval(b, 0, nullptr, nullptr);
    freeobject(b);
    t_object *x = LoadContext::current().newest();
    return x && is_live_object(x) ? x : nullptr;
}

// Brings the kernel up once and clears the console before each test.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_init();
        wire_upcalls();
        console_clear();
        if (host::HeadlessHost *h = host::headless())
            s_asked_mark = h->asked().size();
    }

public:
    // The texts of the alerts the program put up on the headless host since the test began.
    static std::vector<std::string> alerts()
    {
        std::vector<std::string> out;
        if (host::HeadlessHost *h = host::headless())
            for (std::size_t i = s_asked_mark; i < h->asked().size(); ++i)
                out.push_back(h->asked()[i].text);
        return out;
    }

protected:
    // The console's lines since the test began, converted to UTF-8 for readable comparisons.
    static std::vector<std::string> lines() { return console_utf8_lines(); }
    static std::string text() { return console_utf8_text(); }

private:
    inline static std::size_t s_asked_mark = 0;
};

} // namespace qib::test
