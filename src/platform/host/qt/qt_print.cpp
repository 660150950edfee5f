// Printing: each page is drawn by its owner into a world of the page's size in 72-dpi units,
// then that world is rendered onto the printer's page (or the PDF's).
#include "platform/host/qt/qt_print.h"

#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_view.h"

namespace qib::host {

std::pair<int, int> page_range(int first, int last)
{
    first = std::max(1, first);
    return {first, std::max(first, last)};
}

// The print dialog over the front window; false for Cancel. A page range chosen there replaces
// first and last.
bool QtHost::run_print_dialog(int &first, int &last)
{
    QWidget *parent = model_.front_window() ? view(model_.front_window()) : nullptr;
    set_cursor(1);
    QPrintDialog dlg(printer_.get(), parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (printer_->printRange() == QPrinter::PageRange) {
        first = printer_->fromPage();
        last = printer_->toPage();
    }
    return true;
}

bool QtHost::page_setup()
{
    present();
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QWidget *parent = model_.front_window() ? view(model_.front_window()) : nullptr;
    set_cursor(1);
    QPageSetupDialog dlg(printer_.get(), parent);
    return dlg.exec() == QDialog::Accepted;
}

bool QtHost::print(QtPrintJob &job)
{
    present();
    job.printed = 0;
    job.error.clear();
    if (!job.draw) {
        job.error = "nothing to print";
        return false;
    }
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter &printer = *printer_;
    if (!job.pdf.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(job.pdf));
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setOutputFileName(QString());
        if (job.show_dialog && !run_print_dialog(job.first, job.last))
            return false;
    }
    auto [first, last] = page_range(job.first, job.last);
    QRectF points = printer.pageLayout().paintRect(QPageLayout::Point);
    Rect page_rect = make_rect(0, 0, static_cast<int>(points.height()), static_cast<int>(points.width()));
    if (empty(page_rect)) {
        job.error = "the page has no printable area";
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        job.error = job.pdf.empty() ? "the printer could not be opened" : "the PDF file could not be written";
        return false;
    }
    QRect device = printer.pageLayout().paintRectPixels(printer.resolution());
    QRectF target(0, 0, device.width(), device.height());
    for (long page = first; page <= last; ++page) {
        gfx::Rect bounds{0, 0, page_rect.bottom, page_rect.right};
        gfx::GWorldPtr world = nullptr;
        if (gfx::NewGWorld(&world, 32, &bounds) != gfx::noErr || !world) {
            job.error = "not enough memory for a page";
            break;
        }
        gfx::GrafPtr saved = nullptr;
        gfx::GetPort(&saved);
        gfx::SetPort(world);
        job.draw(page_rect, &page, world);
        gfx::SetPort(saved);
        if (job.printed > 0 && !printer.newPage()) {
            gfx::DisposeGWorld(world);
            break;
        }
        painter.drawImage(target, world_image(*world, QRect(0, 0, world->pm.width, world->pm.height)));
        gfx::DisposeGWorld(world);
        ++job.printed;
        if (page == -1)
            break;
    }
    painter.end();
    return job.error.empty();
}

namespace {

Rect printable(const QPrinter &printer)
{
    QRectF points = printer.pageLayout().paintRect(QPageLayout::Point);
    return make_rect(0, 0, static_cast<int>(points.height()), static_cast<int>(points.width()));
}

} // namespace

bool QtHost::page_setup_dialog(PrintJob &job)
{
    if (!page_setup())
        return false;
    job.page = printable(*printer_);
    return true;
}

bool QtHost::print_dialog(PrintJob &job)
{
    present();
    if (painter_)
        end_document(job);
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter &printer = *printer_;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setOutputFileName(QString());
    printer.setDocName(QString::fromStdString(job.title));
    if (job.show_dialog && !run_print_dialog(job.first_page, job.last_page))
        return false;
    Rect page = printable(printer);
    if (empty(page))
        return false;
    job.page = page;
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&printer)) {
        painter_.reset();
        return false;
    }
    pages_done_ = 0;
    return true;
}

gfx::GrafPort *QtHost::begin_page(PrintJob &job, int)
{
    if (!painter_ || page_world_)
        return nullptr;
    gfx::Rect bounds{0, 0, job.page.bottom, job.page.right};
    gfx::GWorldPtr world = nullptr;
    if (gfx::NewGWorld(&world, 32, &bounds) != gfx::noErr)
        return nullptr;
    page_world_ = world;
    return world;
}

bool QtHost::end_page(PrintJob &)
{
    if (!painter_ || !page_world_)
        return false;
    bool ok = pages_done_ == 0 || printer_->newPage();
    if (ok) {
        QRect device = printer_->pageLayout().paintRectPixels(printer_->resolution());
        painter_->drawImage(
            QRectF(0, 0, device.width(), device.height()),
            world_image(*page_world_, QRect(0, 0, page_world_->pm.width, page_world_->pm.height)));
        ++pages_done_;
    }
    gfx::DisposeGWorld(page_world_);
    page_world_ = nullptr;
    return ok;
}

bool QtHost::end_document(PrintJob &)
{
    if (page_world_) {
        gfx::DisposeGWorld(page_world_);
        page_world_ = nullptr;
    }
    bool delivered = true;
    if (painter_) {
        delivered = painter_->end();
        painter_.reset();
    }
    return delivered;
}

} // namespace qib::host
