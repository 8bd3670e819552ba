// Small pictures of the chosen files, made off the UI thread. A JPEG is scaled while it is decoded
// (libjpeg's DCT scaling through QImageReader::setScaledSize), so that a large photo costs a fraction of
// a full decode; PNG and BMP are decoded whole and then scaled; each is turned upright by the Exif
// orientation that the payload applies (PictureOrientation.h). Every other picture (WebP, HEIC, GIF,
// TIFF), and one that Qt cannot read, comes from the payload's own decoders, upright as it is sent
// (core/PicturePixels.h).
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

namespace ovrano {

struct Thumbnail {
    QImage image;  // upright, within the bound asked for; null when the file could not be read
    QSize picture; // the size of the whole picture upright, as sent to the service
};

// Fails with a null image.
Thumbnail MakeThumbnail(const QString& path, QSize bound);

// The picture upright from the way its pixels are stored (orientation as Exif numbers it, 1 to 8).
QImage Upright(const QImage& stored, int orientation);

// Makes thumbnails on Qt's global thread pool and hands each back on this object's thread. A newer
// request for the same slot supersedes an older one, whose result is dropped; so does Forget.
class ThumbnailMaker : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailMaker(QObject* parent = nullptr);
    ~ThumbnailMaker() override;

    using Done = std::function<void(int slot, const Thumbnail&)>;
    void SetDone(Done done) { m_done = std::move(done); }
    void Request(int slot, const QString& path, QSize bound);
    void Forget(int slot);
    // Requests whose thumbnails have not been handed back.
    int Pending() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    Done m_done;
};

} // namespace ovrano
