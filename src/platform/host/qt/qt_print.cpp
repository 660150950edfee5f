// Printing: each page is drawn by its owner into a world of the page's size in 72-dpi units,
// whose drawing is recorded and whose text is kept aside as text. The page is then rendered onto
// the printer's page (or the PDF's) at the printer's resolution: the recording played again at
// that size, drawn without lossy compression, and over it the text, set in the same fonts so that
// it can be found and copied.
#include "platform/host/qt/qt_print.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/port.h"
#include "platform/text/macroman.h"
#include "platform/text/text.h"
#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_view.h"

namespace qib::host {

namespace {

// Pages are rendered at the printer's resolution, at least 300 dpi; 600 at most keeps a page's
// pixels within a few tens of megabytes.
constexpr int kMinDpi = 300, kMaxDpi = 600;

void set_resolution(QPrinter &printer)
{
    int dpi = printer.outputFormat() == QPrinter::PdfFormat
                  ? kMinDpi
                  : std::clamp(printer.resolution(), kMinDpi, kMaxDpi);
    if (printer.resolution() != dpi)
        printer.setResolution(dpi);
}

// The page's text goes to `runs` instead of its pixels.
void collect_text(gfx::GrafPort *world, std::vector<PageTextRun> &runs)
{
    world->textHook = [&runs](gfx::GrafPort &p, gfx::Point at, const uint8_t *t, size_t n) {
        PageTextRun r;
        r.x = at.h - p.pixOrigin.h;
        r.y = at.v - p.pixOrigin.v;
        r.font = p.txFont;
        r.size = p.txSize;
        r.face = p.txFace;
        r.red = p.fg.red;
        r.green = p.fg.green;
        r.blue = p.fg.blue;
        r.width = gfx::text::width(p.txFont, p.txSize, p.txFace, t, n);
        gfx::Rect c = p.clipRgn.bounds();
        gfx::Rect port = p.portRect;
        r.clip = make_rect(
            std::max(c.top, port.top) - p.pixOrigin.v, std::max(c.left, port.left) - p.pixOrigin.h,
            std::min(c.bottom, port.bottom) - p.pixOrigin.v, std::min(c.right, port.right) - p.pixOrigin.h);
        r.text.assign(reinterpret_cast<const char *>(t), n);
        runs.push_back(std::move(r));
    };
}

// The family Qt knows a font file by, the file added once.
QString family_of(int16_t font, int16_t face)
{
    static std::map<std::string, QString> families;
    std::string file = gfx::text::font_file(font, face);
    auto it = families.find(file);
    if (it == families.end()) {
        QString family;
        int id = file.empty() ? -1 : QFontDatabase::addApplicationFont(QString::fromStdString(file));
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).front();
        it = families.emplace(file, family).first;
    }
    return it->second;
}

// Starts recording what the owner draws on a page, so that the page can be drawn again at the
// printer's resolution.
gfx::PicHandle record_page(gfx::GrafPort *world)
{
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(world);
    gfx::Rect frame{0, 0, static_cast<int16_t>(world->pm.height), static_cast<int16_t>(world->pm.width)};
    gfx::PicHandle pic = gfx::open_page_recording(&frame);
    gfx::SetPort(saved);
    return pic;
}

gfx::PicHandle end_recording(gfx::GrafPort *world, gfx::PicHandle pic)
{
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(world);
    // An owner that recorded a picture of its own on the page ended this recording with it.
    bool whole = world->recording == pic;
    if (whole)
        gfx::ClosePicture();
    gfx::SetPort(saved);
    if (!whole) {
        gfx::KillPicture(pic);
        return nullptr;
    }
    return pic;
}

// The page's pixels at the device's size: its drawing played again at that size (pens, shapes
// and images scaled), or, when it could not be recorded, each of its pixels a block of the
// device's.
QImage page_pixels(const gfx::GrafPort &world, gfx::PicHandle pic, QSize device)
{
    if (pic && device.width() <= 32767 && device.height() <= 32767) {
        gfx::Rect bounds{0, 0, static_cast<int16_t>(device.height()), static_cast<int16_t>(device.width())};
        gfx::GWorldPtr big = nullptr;
        if (gfx::NewGWorld(&big, 32, &bounds) == gfx::noErr && big) {
            gfx::GrafPtr saved = nullptr;
            gfx::GetPort(&saved);
            gfx::SetPort(big);
            gfx::PictureResult played = gfx::draw_picture_scaled(pic->data.data(), pic->data.size(), bounds);
            gfx::SetPort(saved);
            QImage out;
            if (played.err == gfx::noErr)
                out = world_image(*big, QRect(0, 0, big->pm.width, big->pm.height)).copy();
            gfx::DisposeGWorld(big);
            if (!out.isNull())
                return out;
        }
    }
    return world_image(world, QRect(0, 0, world.pm.width, world.pm.height))
        .scaled(device, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// One page onto the painter: its pixels at the device's resolution, then its text as text.
void render_page(QPainter &painter, QPrinter &printer, const gfx::GrafPort &world, gfx::PicHandle pic,
                 const std::vector<PageTextRun> &runs)
{
    QRect device = printer.pageLayout().paintRectPixels(printer.resolution());
    if (device.isEmpty() || world.pm.width <= 0 || world.pm.height <= 0)
        return;
    QImage pixels = page_pixels(world, pic, device.size());
    const double sx = double(device.width()) / world.pm.width, sy = double(device.height()) / world.pm.height;
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), pixels);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PageTextRun &r : runs) {
        QString text = QString::fromStdString(macroman_to_utf8(r.text));
        if (text.isEmpty() || empty(r.clip))
            continue;
        QFont f(family_of(r.font, r.face));
        f.setPixelSize(std::max(1, int(std::lround(gfx::text::point_size(r.size) * sy))));
        f.setBold(r.face & gfx::bold);
        f.setItalic(r.face & gfx::italic);
        f.setUnderline(r.face & gfx::underline);
        f.setHintingPreference(QFont::PreferNoHinting);
        // The run keeps the width it has on the page's pixels.
        double natural = QFontMetricsF(f).horizontalAdvance(text);
        if (natural > 0 && r.width > 0)
            f.setStretch(std::clamp(int(std::lround(100.0 * r.width * sx / natural)), 50, 200));
        painter.setFont(f);
        painter.setPen(QColor(r.red >> 8, r.green >> 8, r.blue >> 8));
        painter.setClipRect(
            QRectF(r.clip.left * sx, r.clip.top * sy, width(r.clip) * sx, height(r.clip) * sy));
        painter.drawText(QPointF(r.x * sx, r.y * sy), text);
    }
    painter.restore();
}

} // namespace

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
    set_resolution(printer);
    QPainter painter;
    if (!painter.begin(&printer)) {
        job.error = job.pdf.empty() ? "the printer could not be opened" : "the PDF file could not be written";
        return false;
    }
    for (long page = first; page <= last; ++page) {
        gfx::Rect bounds{0, 0, page_rect.bottom, page_rect.right};
        gfx::GWorldPtr world = nullptr;
        if (gfx::NewGWorld(&world, 32, &bounds) != gfx::noErr || !world) {
            job.error = "not enough memory for a page";
            break;
        }
        std::vector<PageTextRun> runs;
        collect_text(world, runs);
        gfx::PicHandle pic = record_page(world);
        gfx::GrafPtr saved = nullptr;
        gfx::GetPort(&saved);
        gfx::SetPort(world);
        job.draw(page_rect, &page, world);
        gfx::SetPort(saved);
        world->textHook = nullptr;
        pic = end_recording(world, pic);
        if (job.printed > 0 && !printer.newPage()) {
            gfx::KillPicture(pic);
            gfx::DisposeGWorld(world);
            break;
        }
        render_page(painter, printer, *world, pic, runs);
        gfx::KillPicture(pic);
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
    set_resolution(printer);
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
    page_text_.clear();
    collect_text(world, page_text_);
    page_picture_ = record_page(world);
    return world;
}

bool QtHost::end_page(PrintJob &)
{
    if (!painter_ || !page_world_)
        return false;
    page_world_->textHook = nullptr;
    gfx::PicHandle pic = end_recording(page_world_, page_picture_);
    page_picture_ = nullptr;
    bool ok = pages_done_ == 0 || printer_->newPage();
    if (ok) {
        render_page(*painter_, *printer_, *page_world_, pic, page_text_);
        ++pages_done_;
    }
    gfx::KillPicture(pic);
    page_text_.clear();
    gfx::DisposeGWorld(page_world_);
    page_world_ = nullptr;
    return ok;
}

bool QtHost::end_document(PrintJob &)
{
    if (page_world_) {
        gfx::KillPicture(end_recording(page_world_, page_picture_));
        page_picture_ = nullptr;
        gfx::DisposeGWorld(page_world_);
        page_world_ = nullptr;
    }
    page_text_.clear();
    bool delivered = true;
    if (painter_) {
        delivered = painter_->end();
        painter_.reset();
    }
    return delivered;
}

} // namespace qib::host
