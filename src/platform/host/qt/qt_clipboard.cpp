// The system clipboard of the Qt host, by outside type.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/host/qt/qt_host.h"

namespace qib::host {

void QtHost::clipboard_clear()
{
    // Without this the next put would bring the old flavours back.
    clipboard_.clear();
    QGuiApplication::clipboard()->clear();
}

// Every flavour put since the last clear goes up together: the clipboard holds one set of data.
void QtHost::clipboard_put(const std::string &mime, std::string bytes)
{
    // A second put of the same type replaces the first.
    clipboard_[mime] = std::move(bytes);
    // A new object for each put, because setMimeData takes ownership of it.
    auto *data = new QMimeData;
    for (const auto &[type, b] : clipboard_) {
        QByteArray a(b.data(), static_cast<qsizetype>(b.size()));
        if (type == kMimeText)
            data->setText(QString::fromUtf8(a));
        else if (type == kMimePng)
            data->setImageData(QImage::fromData(a, "PNG"));
        // The raw bytes go in under their own type too, which is the form clipboard_get looks for
        // first.
        data->setData(QString::fromStdString(type), a);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

// Tries the exact type, then Qt's own conversion for text and images. On false, `bytes` is left
// unchanged.
bool QtHost::clipboard_get(const std::string &mime, std::string &bytes) const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    QString type = QString::fromStdString(mime);
    if (data->hasFormat(type)) {
        QByteArray a = data->data(type);
        bytes.assign(a.constData(), static_cast<std::size_t>(a.size()));
        return true;
    }
    if (mime == kMimeText && data->hasText()) {
        bytes = data->text().toStdString();
        return true;
    }
    // Another program may offer an image in some other format; it is encoded as PNG here.
    if (mime == kMimePng && data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray a;
        QBuffer buffer(&a);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            return false;
        bytes.assign(a.constData(), static_cast<std::size_t>(a.size()));
        return true;
    }
    return false;
}

} // namespace qib::host
