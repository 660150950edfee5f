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

bool QtHost::print(PrintJob &job)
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
        if (job.show_dialog) {
            QWidget *parent = model_.front_window() ? view(model_.front_window()) : nullptr;
            set_cursor(1);
            QPrintDialog dlg(&printer, parent);
            if (dlg.exec() != QDialog::Accepted)
                return false;
            if (printer.printRange() == QPrinter::PageRange) {
                job.first = printer.fromPage();
                job.last = printer.toPage();
            }
        }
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

} // namespace qib::host
