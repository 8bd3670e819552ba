// The pieces of the picture area on their own: thumbnails made upright for each Exif orientation, the
// face and the verdict read from replies, and which drags bring picture files.
#include "app/DroppedPictures.h"
#include "app/PictureView.h"
#include "app/ReplyDetails.h"
#include "app/Thumbnail.h"
#include "payload/ExifFixtures.h"
#include "payload/FormatFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace ovrano {
namespace {

// The picture as it is to be shown: four quadrants of distinct colours, wider than high.
constexpr int kWidth = 64;
// The quadrants are 32 by 16 pixels, so their borders fall on multiples of 16, also in the stored
// pictures with width and height swapped. Lossy compression that works in blocks of 8 or 16 pixels
// then blurs little from one colour into the next.
constexpr int kHeight = 32;
const QColor kQuadrants[] = {Qt::red, Qt::green, Qt::blue, Qt::white}; // top left, top right, ...

// The index adds 2 for the lower half and 1 for the right half: (40, 20) gives 2 + 1 = 3, white,
// and (40, 5) gives 1, green.
QColor ShownColour(int x, int y) {
    return kQuadrants[(y < kHeight / 2 ? 0 : 2) + (x < kWidth / 2 ? 0 : 1)];
}

// The stored pixels of that picture under each Exif orientation, from the tag's own definition of
// where the stored rows and columns go (for 5 to 8 the stored picture is kHeight wide).
QImage Stored(int orientation) {
    const bool swaps = orientation >= 5;
    const int ws = swaps ? kHeight : kWidth;
    const int hs = swaps ? kWidth : kHeight;
    QImage stored(ws, hs, QImage::Format_RGB32);
    // The loops walk the picture as shown and work out where each pixel is stored. Each case maps
    // the 64 by 32 shown pixels one to one onto the stored ones, so none keeps the undefined
    // content that a new QImage starts with.
    for (int x = 0; x < kWidth; ++x) {
        for (int y = 0; y < kHeight; ++y) {
            QPoint at;
            // An orientation outside 1 to 8 matches no case and would leave every pixel written to
            // (0, 0), so callers must stay within that range.
            switch (orientation) {
            case 1:
                at = {x, y};
                break;
            case 2:
                at = {ws - 1 - x, y};
                break;
            case 3:
                at = {ws - 1 - x, hs - 1 - y};
                break;
            case 4:
                at = {x, hs - 1 - y};
                break;
            case 5:
                at = {y, x};
                break;
            case 6:
                // Here the stored picture is 32 wide and 64 high, so the shown top left (0, 0) is
                // stored at (0, 63), the bottom left, and the shown top right (63, 0) at (0, 0). A
                // quarter turn clockwise makes it upright.
                at = {y, hs - 1 - x};
                break;
            case 7:
                at = {ws - 1 - y, hs - 1 - x};
                break;
            case 8:
                // The opposite turn of case 6: the shown top left (0, 0) is stored at (31, 0), the
                // top right.
                at = {ws - 1 - y, x};
                break;
            }
            stored.setPixelColor(at, ShownColour(x, y));
        }
    }
    return stored;
}

Bytes Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 keeps the JPEG colours close enough for Near(). The buffer writes straight into
    // `bytes`, which is therefore complete once save() returns.
    image.save(&buffer, format, 100);
    return Bytes(bytes.begin(), bytes.end());
}

// Allows for the colour shifts of lossy formats. Any two quadrant colours differ by 255 in at
// least one channel, so a tolerance below 40 cannot take one for another. Alpha is not compared.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one named without it. Names must match exactly for the pairing to work. As the class with
// Q_OBJECT is defined in a .cpp file, the .moc file has to be included at the end.
class PictureAreaTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each of its data rows. A failure here keeps that test
    // from running without a directory to write to.
    void init() { QVERIFY(m_temp.isValid()); }

    void thumbnailIsUpright_data();
    void thumbnailIsUpright();
    void largeJpegIsScaledWhileDecoded();
    void unreadableFileGivesNoThumbnail();
    void faceOfReply_data();
    void faceOfReply();
    void outlineFollowsThePicture();
    void verdictFitsUnderThePicture_data();
    void verdictFitsUnderThePicture();
    void resultLine_data();
    void resultLine();
    void droppedPictures_data();
    void droppedPictures();

private:
    // Puts the bytes in the temporary directory under `name`, replacing a file of that name, and
    // returns the full path. QVERIFY cannot be used here because it returns without a value, so a
    // failed open gives only a warning. The file is closed on return, which flushes it before the
    // caller reads it.
    QString Write(const QString& name, const Bytes& bytes) {
        const QString path = m_temp.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning("cannot write %s", qPrintable(path));
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // One directory serves all tests and rows, so files written earlier are still there later. It
    // is removed with the test object.
    QTemporaryDir m_temp;
};

void PictureAreaTest::thumbnailIsUpright_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    // Qt reads WebP and TIFF but not their orientation, and no HEIC at all: those come from the
    // payload's own decoders.
    for (const QString& format : {QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WEBP"),
                                  QStringLiteral("TIFF"), QStringLiteral("HEIC")}) {
        // Five formats with eight orientations each make 40 rows, named like "JPEG 6".
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString name = format + u' ' + QString::number(orientation);
            QTest::newRow(qPrintable(name)) << format << orientation;
        }
    }
}

namespace {

Pixels PixelsOf(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Pixels pixels{rgb.width(), rgb.height(), 3, {}};
    // QImage pads each row to a multiple of 4 bytes, while `samples` is filled without gaps.
    // Copying width * 3 bytes per row leaves the padding out: a row 33 pixels wide has 99 bytes of
    // samples in 100 bytes of storage.
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(rgb.constScanLine(y));
        pixels.samples.insert(pixels.samples.end(), row, row + rgb.width() * 3);
    }
    return pixels;
}

// The picture in `format` whose stored pixels are shown upright under `orientation`.
Bytes InFormat(const QString& format, int orientation) {
    // This small TIFF structure is the Exif block for JPEG, PNG and WebP. The TIFF and HEIC
    // builders take the orientation itself instead.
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
    // Any format name not matched above ends up here, so a new format in the data rows needs its
    // own branch before this line.
    return MakeHeif(PixelsOf(stored), orientation);
}

} // namespace

void PictureAreaTest::thumbnailIsUpright() {
    QFETCH(QString, format);
    QFETCH(int, orientation);
    const Bytes file = InFormat(format, orientation);
    QVERIFY(!file.empty());
    const QString path = Write(QStringLiteral("picture.") + format.toLower(), file);

    // The bounds are larger than the picture, so the expected 64 by 32 also shows that small
    // pictures are not enlarged. For orientations 5 to 8 the stored size is 32 by 64, and a
    // forgotten turn already fails on the size.
    const Thumbnail thumbnail = MakeThumbnail(path, QSize(200, 200));
    QCOMPARE(thumbnail.picture, QSize(kWidth, kHeight));
    QCOMPARE(thumbnail.image.size(), QSize(kWidth, kHeight));
    // The points are the quadrant centres (16, 8), (48, 8), (16, 24) and (48, 24), at least 8
    // pixels from any border between colours. All four are needed: a mirrored or upside-down
    // picture has the right size and differs only in where the colours lie.
    for (const QPoint at : {QPoint(kWidth / 4, kHeight / 4), QPoint(3 * kWidth / 4, kHeight / 4),
                            QPoint(kWidth / 4, 3 * kHeight / 4), QPoint(3 * kWidth / 4, 3 * kHeight / 4)}) {
        const QColor seen = thumbnail.image.pixelColor(at);
        QVERIFY2(Near(seen, ShownColour(at.x(), at.y())),
                 qPrintable(QStringLiteral("at %1,%2: %3").arg(at.x()).arg(at.y()).arg(seen.name())));
    }
}

// The longer side decides the scale: 150 / 3000 = 0.05, and 2000 * 0.05 = 100 for the height.
// `picture` must keep the full size, not the reduced one. The upper-case suffix must be no
// obstacle.
void PictureAreaTest::largeJpegIsScaledWhileDecoded() {
    QImage large(3000, 2000, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    const QString path = Write(QStringLiteral("large.JPG"), Encoded(large, "JPEG"));
    const Thumbnail thumbnail = MakeThumbnail(path, QSize(150, 150));
    QCOMPARE(thumbnail.picture, QSize(3000, 2000));
    QCOMPARE(thumbnail.image.size(), QSize(150, 100));
}

// Three ways to fail: text under a picture's name, a file that does not exist, and a JPEG that
// breaks off after 20 bytes, before any image data. Each must end in a null image.
void PictureAreaTest::unreadableFileGivesNoThumbnail() {
    const QString text = Write(QStringLiteral("notes.jpg"), Bytes{'n', 'o', 't', '\n'});
    QVERIFY(MakeThumbnail(text, QSize(100, 100)).image.isNull());
    QVERIFY(MakeThumbnail(m_temp.filePath(QStringLiteral("missing.png")), QSize(100, 100)).image.isNull());
    const Bytes jpeg = Encoded(Stored(1), "JPEG");
    const QString cut = Write(QStringLiteral("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + 20));
    QVERIFY(MakeThumbnail(cut, QSize(100, 100)).image.isNull());
}

void PictureAreaTest::faceOfReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QRectF>("box"); // empty: no face
    QTest::addColumn<QSize>("sent"); // invalid: not given

    // Two faces are given and the box of the first one is expected, so the order in the reply
    // matters, not the size of the box.
    QTest::newRow("reference service")
        << R"({"face_id":"f","face_count":2,"faces":[{"box":{"left":10,"top":20,"width":30,"height":40}},)"
           R"({"box":{"left":0,"top":0,"width":99,"height":99}}],"image":{"width":200,"height":100}})"
        << QRectF(10, 20, 30, 40) << QSize(200, 100);
    QTest::newRow("without image size") << R"({"faces":[{"box":{"left":1.5,"top":2,"width":3,"height":4}}]})"
                                        << QRectF(1.5, 2, 3, 4) << QSize();
    QTest::newRow("no faces") << R"({"face_id":"f"})" << QRectF() << QSize();
    QTest::newRow("empty faces") << R"({"faces":[]})" << QRectF() << QSize();
    QTest::newRow("box not an object") << R"({"faces":[{"box":[1,2,3,4]}]})" << QRectF() << QSize();
    QTest::newRow("member missing") << R"({"faces":[{"box":{"left":1,"top":2,"width":3}}]})" << QRectF()
                                    << QSize();
    QTest::newRow("text for a number")
        << R"({"faces":[{"box":{"left":"1","top":2,"width":3,"height":4}}]})" << QRectF() << QSize();
    // Every member is present and a number, yet a box without area counts as no face.
    QTest::newRow("zero width") << R"({"faces":[{"box":{"left":1,"top":2,"width":0,"height":4}}]})"
                                << QRectF() << QSize();
    QTest::newRow("not JSON") << "face_id=f" << QRectF() << QSize();
    // A width of 1e300 fits no int. Only the size is dropped; the face itself stays valid.
    QTest::newRow("absurd image size")
        << R"({"faces":[{"box":{"left":1,"top":2,"width":3,"height":4}}],"image":{"width":1e300,"height":5}})"
        << QRectF(1, 2, 3, 4) << QSize();
}

void PictureAreaTest::faceOfReply() {
    QFETCH(QString, reply);
    QFETCH(QRectF, box);
    QFETCH(QSize, sent);
    const std::optional<FaceInReply> face = FaceOf(reply);
    // An empty `box` stands for a reply without a face, so one column gives both the expected box
    // and whether there is one.
    QCOMPARE(face.has_value(), !box.isEmpty());
    if (face) {
        QCOMPARE(face->box, box);
        // A default QSize is invalid (-1 by -1), the same value the rows use for a size not given,
        // so a missing size compares equal to it.
        QCOMPARE(face->sent.value_or(QSize()), sent);
    }
}

// The outline sits on the thumbnail where the box lies on the picture as sent, however the thumbnail
// is scaled into the frame.
void PictureAreaTest::outlineFollowsThePicture() {
    PictureView view(QStringLiteral("图1"));
    view.resize(220, 220);
    QImage thumbnail(100, 50, QImage::Format_RGB32);
    thumbnail.fill(Qt::gray);
    view.SetPicture(thumbnail, QSize(400, 200));
    QVERIFY(view.FaceOutline().isEmpty());
    const QRectF shown = view.PictureRect();
    // The frame is square but the picture is twice as wide as high; the rectangle it is drawn in
    // must keep that shape.
    QVERIFY(qFuzzyCompare(shown.width() / shown.height(), 2.0));

    view.SetFace(QRectF(100, 50, 40, 80), std::nullopt);
    // Without a size from the reply, the box is measured in pixels of the 400 by 200 picture, not
    // of the 100 by 50 thumbnail. If the picture were shown 200 wide, the scale would be 0.5 and
    // the box 40 by 80 would be drawn 20 by 40.
    const double scale = shown.width() / 400;
    QCOMPARE(view.FaceOutline(),
             QRectF(shown.left() + 100 * scale, shown.top() + 50 * scale, 40 * scale, 80 * scale));

    // The reply's own size of the picture it was sent wins.
    view.SetFace(QRectF(10, 5, 4, 8), QSize(40, 20));
    // The box is now measured on a picture 40 wide. Since 10 / 40 equals 100 / 400, and likewise
    // for the other values, the outline lands where it was before. Measured against 400 it would
    // come out ten times too small.
    const double sentScale = shown.width() / 40;
    QCOMPARE(view.FaceOutline(), QRectF(shown.left() + 10 * sentScale, shown.top() + 5 * sentScale,
                                        4 * sentScale, 8 * sentScale));

    // The thumbnail made after the detection's reply came keeps its outline and verdict.
    view.SetVerdict(QStringLiteral("找到人脸"));
    // SetThumbnail() gets the same arguments as SetPicture() below; the two differ in whether the
    // face and the verdict survive.
    view.SetThumbnail(thumbnail, QSize(400, 200));
    QCOMPARE(view.FaceOutline(), QRectF(shown.left() + 10 * sentScale, shown.top() + 5 * sentScale,
                                        4 * sentScale, 8 * sentScale));
    QCOMPARE(view.Verdict(), QStringLiteral("找到人脸"));

    // A new picture takes the outline and the verdict away.
    view.SetPicture(thumbnail, QSize(400, 200));
    QVERIFY(view.FaceOutline().isEmpty());
    QVERIFY(view.Verdict().isEmpty());
}

void PictureAreaTest::verdictFitsUnderThePicture_data() {
    QTest::addColumn<QString>("verdict");
    QTest::newRow("short") << QStringLiteral("找到人脸");
    // Chinese with Latin words: the Chinese glyphs come from a fallback font whose lines are taller
    // than the widget's own font says.
    QTest::newRow("no face, two lines")
        << QStringLiteral("没有找到人脸，服务的回复中没有人脸 id（no face found）");
    QTest::newRow("longer than the room")
        << QStringLiteral("无法连接 http://127.0.0.1:8470/ 处的服务：连接被拒绝或无法建立（Failed to "
                          "connect to 127.0.0.1 port 8470 after 0 ms: Couldn't connect to server）");
}

// The frame as the dialog makes it at 1x: every line of the verdict that is drawn lies under the
// picture, none behind it.
void PictureAreaTest::verdictFitsUnderThePicture() {
    QFETCH(QString, verdict);
    PictureView view(QStringLiteral("图1"));
    view.resize(147, 154);
    QImage thumbnail(100, 120, QImage::Format_RGB32);
    thumbnail.fill(Qt::gray);
    view.SetPicture(thumbnail, QSize(500, 600));
    view.SetVerdict(verdict);

    const QRectF text = view.VerdictRect();
    const QRectF picture = view.PictureRect();
    QVERIFY2(picture.bottom() <= text.top(), "the picture covers the verdict");
    // The verdict may not squeeze the picture away: at least a third of the frame's height remains
    // for it.
    QVERIFY(picture.height() >= view.contentsRect().height() / 3);
    QFont font = view.font();
    // The text has to be measured at the size it is drawn in, here 0.85 of the widget's font, or
    // the comparison below means nothing. This relies on a font sized in points, as pointSizeF()
    // gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetricsF metrics(font);
    // The verdict is wrapped at the width the view gives it, with a height of 10000 so that
    // nothing limits the result. It is the room the whole text would take.
    const QRectF needed =
        metrics.boundingRect(QRectF(0, 0, text.width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, verdict);
    // A verdict longer than half the frame keeps its first lines in that half.
    if (needed.height() <= view.contentsRect().height() / 2.0) {
        // Half a pixel is allowed for rounding.
        QVERIFY2(needed.height() <= text.height() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(text.height())));
    } else {
        // Such a verdict cannot be shown whole, so only the limit is checked: at most 77 pixels if
        // the contents fill the 154 of the view.
        QVERIFY(text.height() <= view.contentsRect().height() / 2.0);
    }
}

void PictureAreaTest::resultLine_data() {
    QTest::addColumn<double>("similarity");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    // The similarity is rounded to two decimals, 87.456 to 87.46. Qt Test reads plain string
    // literals for a QString column as UTF-8, so this source has to stay in UTF-8.
    QTest::newRow("same person") << 87.456 << R"({"similarity":87.456,"threshold":80,"same_person":true})"
                                 << "相似度 87.46%：同一人";
    // 87 is above the threshold of 80, yet the reply's own `same_person` decides.
    QTest::newRow("verdict wins over threshold") << 87.0 << R"({"threshold":80,"same_person":false})"
                                                 << "相似度 87.00%：不是同一人";
    // Reaching the threshold exactly counts as the same person; the next row, 0.01 lower, does
    // not.
    QTest::newRow("threshold reached") << 80.0 << R"({"threshold":80})"
                                       << "相似度 80.00%：同一人";
    QTest::newRow("threshold missed") << 79.99 << R"({"threshold":80})"
                                      << "相似度 79.99%：不是同一人";
    QTest::newRow("neither") << 50.0 << R"({"similarity":50})"
                             << "相似度 50.00%";
    // The text "yes" is not taken for true, and with no threshold to fall back on the line ends
    // after the number.
    QTest::newRow("verdict not a boolean") << 50.0 << R"({"same_person":"yes"})"
                                           << "相似度 50.00%";
}

void PictureAreaTest::resultLine() {
    QFETCH(double, similarity);
    QFETCH(QString, reply);
    QFETCH(QString, line);
    QCOMPARE(ResultLine(similarity, reply), line);
}

void PictureAreaTest::droppedPictures_data() {
    QTest::addColumn<QString>("format"); // "urls" or a MIME type for the text
    QTest::addColumn<QStringList>("items");
    // Either the number of items or 0: one unsuitable item makes the whole drag give nothing, as
    // the row with a.jpg and notes.txt shows.
    QTest::addColumn<int>("found");

    QTest::newRow("one file") << "urls" << QStringList{"a.jpg"} << 1;
    QTest::newRow("two files") << "urls" << QStringList{"a.jpg", "B.PNG"} << 2;
    QTest::newRow("upper-case jpeg") << "urls" << QStringList{"c.JPEG"} << 1;
    // Every name the payload reads, however rare.
    QTest::newRow("newer formats") << "urls" << QStringList{"d.webp", "e.HEIC", "f.gif", "g.tiff"} << 4;
    QTest::newRow("rare names") << "urls" << QStringList{"h.jfif", "i.jpe", "j.DIB", "k.hif", "l.Tif"} << 5;
    QTest::newRow("a picture format not read") << "urls" << QStringList{"m.svg"} << 0;
    QTest::newRow("not a picture name") << "urls" << QStringList{"notes.txt"} << 0;
    QTest::newRow("one of two not a picture") << "urls" << QStringList{"a.jpg", "notes.txt"} << 0;
    // No test writes this file, so a picture's name alone is not enough.
    QTest::newRow("missing file") << "urls" << QStringList{"gone.jpg"} << 0;
    QTest::newRow("folder") << "urls" << QStringList{"folder.png"} << 0;
    QTest::newRow("remote address") << "urls" << QStringList{"http://example.com/a.jpg"} << 0;
    QTest::newRow("file addresses as text") << "text" << QStringList{"a.jpg", "B.PNG"} << 2;
    QTest::newRow("plain text") << "plain" << QStringList{"hello"} << 0;
    QTest::newRow("a path as text") << "path" << QStringList{"a.jpg"} << 0;
}

void PictureAreaTest::droppedPictures() {
    QFETCH(QString, format);
    QFETCH(QStringList, items);
    QFETCH(int, found);
    Write(QStringLiteral("a.jpg"), Encoded(Stored(1), "JPEG"));
    Write(QStringLiteral("B.PNG"), Encoded(Stored(1), "PNG"));
    Write(QStringLiteral("c.JPEG"), Encoded(Stored(1), "JPEG"));
    Write(QStringLiteral("notes.txt"), Bytes{'x'});
    // These hold a single byte and most are still expected to be found, so names decide and not
    // content. m.svg exists too, which makes its name the reason for its 0.
    for (const char* name :
         {"d.webp", "e.HEIC", "f.gif", "g.tiff", "h.jfif", "i.jpe", "j.DIB", "k.hif", "l.Tif", "m.svg"}) {
        Write(QString::fromLatin1(name), Bytes{'x'});
    }
    // A folder with a picture's name, to show that the suffix does not suffice. Making it again
    // for each row does no harm.
    QDir(m_temp.path()).mkpath(QStringLiteral("folder.png"));

    QList<QUrl> urls;
    for (const QString& item : items) {
        // An item with a colon is taken as a complete address, any other as a file name in the
        // temporary directory.
        urls.append(item.contains(u':') ? QUrl(item) : QUrl::fromLocalFile(m_temp.filePath(item)));
    }
    QMimeData data;
    if (format == QLatin1String("urls")) {
        data.setUrls(urls);
    } else if (format == QLatin1String("text")) {
        QStringList lines;
        for (const QUrl& url : urls) {
            lines.append(url.toString());
        }
        // The form of a URI list: one file address per line, each line ended by CR LF, the last
        // one too. The text therefore ends in an empty line that must not count as an item.
        data.setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    } else if (format == QLatin1String("path")) {
        // The file exists, but a bare path is not a file address, so nothing is expected from it.
        data.setText(m_temp.filePath(items.first()));
    } else {
        data.setText(items.join(u'\n'));
    }
    const QStringList paths = DroppedPictures(&data);
    QCOMPARE(paths.size(), found);
    // The paths must come back in the order of the items. The size check above stops the test on a
    // mismatch, and no row expects more paths than items, so items[i] stays in range.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QCOMPARE(paths[i], m_temp.filePath(items[i]));
    }
}

} // namespace ovrano

// Supplies main() with the application object that PictureView, a widget, needs before it can be
// created.
QTEST_MAIN(ovrano::PictureAreaTest)
#include "test_picture_area.moc"
