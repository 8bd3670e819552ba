// Thumbnails: upright under every orientation, scaled while decoded, none for an unreadable file.
#include "app/PictureAreaFixtures.h"
#include "app/Thumbnail.h"
#include "payload/ExifFixtures.h"

#include <QTest>

namespace ovrano {

// Writes pictures into a temporary folder and checks what MakeThumbnail makes of them: the turn
// and the colours for five formats under eight orientations, the size for a large JPEG, and a null
// image for files that cannot be read. InFormat takes pixels stored turned for an orientation and
// marks the file with that orientation, so the colours match ShownColour after the reader has
// applied the mark. PixelsOf carries a QImage over to the fixture writers that take raw samples.
// The folder belongs to the test object and is shared by all rows.
class ThumbnailTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each row, and a failure here skips that row's test.
    void init() { QVERIFY(m_temp.isValid()); }

    void thumbnailIsUpright_data();
    void thumbnailIsUpright();
    void largeJpegIsScaledWhileDecoded();
    void unreadableFileGivesNoThumbnail();

private:
    QString Write(const QString& name, const Bytes& bytes) { return WriteFile(m_temp, name, bytes); }

    QTemporaryDir m_temp;
};

void ThumbnailTest::thumbnailIsUpright_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    // Qt reads WebP and TIFF but not their orientation, and no HEIC at all: those come from the
    // payload's own decoders.
    for (const QString& format : {QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WEBP"),
                                  QStringLiteral("TIFF"), QStringLiteral("HEIC")}) {
        // EXIF knows the orientations 1 to 8, so five formats give 40 rows, named "JPEG 1" to
        // "HEIC 8".
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString name = format + u' ' + QString::number(orientation);
            QTest::newRow(qPrintable(name)) << format << orientation;
        }
    }
}

namespace {

// Gives the image as tightly packed RGB, three bytes to a pixel. QImage pads its lines to a
// multiple of 4 bytes, so a row 5 pixels wide has 15 bytes of samples but takes 16; copying width
// * 3 bytes line by line leaves the padding out, where one copy of the whole buffer would shift
// the later rows.
Pixels PixelsOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Pixels pixels{rgb.width(), rgb.height(), 3, {}};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(rgb.constScanLine(y));
        pixels.samples.insert(pixels.samples.end(), row, row + rgb.width() * 3);
    }
    return pixels;
}

// The picture in `format` whose stored pixels are shown upright under `orientation`.
Bytes InFormat(const QString& format, int orientation) {
    // JPEG, PNG and WebP carry the orientation in this EXIF block; the TIFF and HEIF writers take
    // it as a number.
    const Bytes tiff = BuildTiff(std::uint16_t(orientation));
    const QImage stored = Stored(orientation);
    if (format == QLatin1String("JPEG")) {
        return WithSegmentAfterSoi(Encoded(stored, "JPEG"), ExifSegment(tiff));
    }
    if (format == QLatin1String("PNG")) {
        return WithChunk(Encoded(stored, "PNG"), PngChunk("eXIf", tiff));
    }
    if (format == QLatin1String("WEBP")) {
        return MakeWebp(PixelsOf(stored), true, tiff);
    }
    if (format == QLatin1String("TIFF")) {
        TiffOptions options;
        options.orientation = orientation;
        return MakeTiff(PixelsOf(stored), options);
    }
    // Whatever matched no branch above is written as HEIF, so a new format in the table needs a
    // branch of its own.
    return MakeHeif(PixelsOf(stored), orientation);
}

} // namespace

void ThumbnailTest::thumbnailIsUpright() {
    QFETCH(QString, format);
    QFETCH(int, orientation);
    const Bytes file = InFormat(format, orientation);
    QVERIFY(!file.empty());
    const QString path = Write(QStringLiteral("picture.") + format.toLower(), file);

    // The expected size is the upright picture's own, so a box of 200 x 200 must not enlarge it,
    // and the size must be taken after the turn: orientations 5 to 8 swap width and height.
    const Thumbnail thumbnail = MakeThumbnail(path, QSize(200, 200));
    QCOMPARE(thumbnail.picture, QSize(kWidth, kHeight));
    QCOMPARE(thumbnail.image.size(), QSize(kWidth, kHeight));
    // The middle of each quarter is sampled, away from edges and centre lines where lossy coding
    // blurs colours. A wrong turn or mirroring moves the quarters about.
    for (const QPoint at : {QPoint(kWidth / 4, kHeight / 4), QPoint(3 * kWidth / 4, kHeight / 4),
                            QPoint(kWidth / 4, 3 * kHeight / 4), QPoint(3 * kWidth / 4, 3 * kHeight / 4)}) {
        const QColor seen = thumbnail.image.pixelColor(at);
        QVERIFY2(Near(seen, ShownColour(at.x(), at.y())),
                 qPrintable(QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(seen.name())));
    }
}

// The longer side sets the scale: 150 / 3000 = 0.05, so 2000 lines become 100. The reported
// picture size stays that of the file, not of the reduced image. The upper-case ending is part of
// the test.
void ThumbnailTest::largeJpegIsScaledWhileDecoded() {
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const QString path = Write(QStringLiteral("large.JPG"), Encoded(large, "JPEG"));
    const Thumbnail thumbnail = MakeThumbnail(path, QSize(150, 150));
    QCOMPARE(thumbnail.picture, QSize(3000, 2000));
    QCOMPARE(thumbnail.image.size(), QSize(150, 100));
}

// Covers three ways to fail: text under a picture's name, a path with no file, and a JPEG that
// begins properly but ends after 20 bytes, before its picture data.
void ThumbnailTest::unreadableFileGivesNoThumbnail() {
    const QString text = Write(QStringLiteral("notes.jpg"), Bytes{'n', 'o', 't', '\n'});
    QVERIFY(MakeThumbnail(text, QSize(100, 100)).image.isNull());
    QVERIFY(MakeThumbnail(m_temp.filePath(QStringLiteral("missing.png")), QSize(100, 100)).image.isNull());
    const Bytes jpeg = Encoded(Stored(1), "JPEG");
    const QString cut = Write(QStringLiteral("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + 20));
    QVERIFY(MakeThumbnail(cut, QSize(100, 100)).image.isNull());
}

} // namespace ovrano

QTEST_MAIN(ovrano::ThumbnailTest)
#include "test_thumbnail.moc"
