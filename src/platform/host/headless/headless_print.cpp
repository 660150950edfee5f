// Printing on the headless host: the dialogs take scripted answers (none left: accepted as they
// are), and each page is a world of the page's size that stays for tests to read.
#include "platform/host/headless/headless_host.h"
#include "platform/images/png.h"

#include <cstdio>

namespace qib::host {

void HeadlessHost::clear_pages()
{
    gfx::GrafPtr current = nullptr;
    gfx::GetPort(&current);
    for (gfx::GrafPort *p : pages_) {
        if (p && current == p)
            gfx::SetPort(nullptr);
        if (p)
            gfx::DisposeGWorld(p);
    }
    pages_.clear();
}

namespace {
bool take(std::deque<std::pair<bool, Rect>> &answers, PrintJob &job)
{
    if (answers.empty())
        return true;
    auto [ok, page] = answers.front();
    answers.pop_front();
    if (!ok || empty(page))
        return false;
    job.page = page;
    return true;
}
} // namespace

bool HeadlessHost::page_setup_dialog(PrintJob &job) { return take(print_answers_, job); }

bool HeadlessHost::print_dialog(PrintJob &job)
{
    if (!take(print_answers_, job))
        return false;
    clear_pages();
    page_files_.clear();
    print_jobs_.push_back(job);
    job_open_ = true;
    return true;
}

gfx::GrafPort *HeadlessHost::begin_page(PrintJob &job, int page)
{
    (void)page;
    if (!job_open_)
        return nullptr;
    gfx::Rect r{job.page.top, job.page.left, job.page.bottom, job.page.right};
    gfx::GWorldPtr world = nullptr;
    if (gfx::NewGWorld(&world, gfx::kScreenDepth, &r) != 0)
        world = nullptr;
    pages_.push_back(world);
    return world;
}

// With a page prefix each page is written as it ends and its world let go, so a long job holds
// one page at a time; a page that cannot be written ends the job.
bool HeadlessHost::end_page(PrintJob &job)
{
    (void)job;
    if (!job_open_)
        return false;
    if (page_prefix_.empty() || pages_.empty() || !pages_.back())
        return true;
    std::string path = page_prefix_ + std::to_string(pages_.size()) + ".png";
    std::string why;
    bool written = images::write_png(*pages_.back(), path, &why);
    if (written)
        page_files_.push_back(path);
    else
        std::fprintf(stderr, "qib: %s\n", why.c_str());
    gfx::GrafPtr current = nullptr;
    gfx::GetPort(&current);
    if (current == pages_.back())
        gfx::SetPort(nullptr);
    gfx::DisposeGWorld(pages_.back());
    pages_.back() = nullptr;
    pages_failed_ = pages_failed_ || !written;
    return written;
}

bool HeadlessHost::end_document(PrintJob &job)
{
    (void)job;
    job_open_ = false;
    bool all = !pages_failed_;
    pages_failed_ = false;
    return all;
}

} // namespace qib::host
