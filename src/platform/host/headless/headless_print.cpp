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

bool HeadlessHost::end_page(PrintJob &job)
{
    (void)job;
    return job_open_;
}

bool HeadlessHost::end_document(PrintJob &job)
{
    (void)job;
    job_open_ = false;
    if (page_prefix_.empty())
        return true;
    bool all = true;
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (!pages_[i])
            continue;
        std::string path = page_prefix_ + std::to_string(i + 1) + ".png";
        std::string why;
        if (images::write_png(*pages_[i], path, &why)) {
            page_files_.push_back(path);
        } else {
            std::fprintf(stderr, "qib: %s\n", why.c_str());
            all = false;
        }
    }
    return all;
}

} // namespace qib::host
