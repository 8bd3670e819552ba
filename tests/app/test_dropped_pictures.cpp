// The picture files that a drag brings.
#include "app/DroppedPictures.h"
#include "app/PictureAreaFixtures.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace ovrano {

// Puts small files into a temporary folder, wraps their addresses in a QMimeData as a drag would,
// and compares what DroppedPictures returns with the expected number and paths. The data function
// gives a payload shape and its items; the test body runs once for each row. QtTest uses one
// object for the whole run, so the rows share one folder and write the same files into it again.
class DroppedPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_temp.isValid()); }

    void droppedPictures_data();
    void droppedPictures();

private:
    QString Write(const QString& name, const Bytes& bytes) { return WriteFile(m_temp, name, bytes); }

    QTemporaryDir m_temp;
};

void DroppedPicturesTest::droppedPictures_data() {
    QTest::addColumn<QString>("format"); // "urls" or a MIME type for the text
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("found");

    QTest::newRow("one file") << "urls" << QStringList{"a.jpg"} << 1;
    QTest::newRow("two files") << "urls" << QStringList{"a.jpg", "B.PNG"} << 2;
    QTest::newRow("upper-case jpeg") << "urls" << QStringList{"c.JPEG"} << 1;
    // Every name the payload reads, however rare.
    QTest::newRow("newer formats") << "urls" << QStringList{"d.webp", "e.HEIC", "f.gif", "g.tiff"} << 4;
    QTest::newRow("rare names") << "urls" << QStringList{"h.jfif", "i.jpe", "j.DIB", "k.hif", "l.Tif"} << 5;
    QTest::newRow("a picture format not read") << "urls" << QStringList{"m.svg"} << 0;
    QTest::newRow("not a picture name") << "urls" << QStringList{"notes.txt"} << 0;
    // One wrong name refuses the whole drag: the expected number is 0 here, not 1 for the good
    // half.
    QTest::newRow("one of two not a picture") << "urls" << QStringList{"a.jpg", "notes.txt"} << 0;
    QTest::newRow("missing file") << "urls" << QStringList{"gone.jpg"} << 0;
    // A folder whose name ends like a picture's, so an extension without a regular file behind it
    // must not count.
    QTest::newRow("folder") << "urls" << QStringList{"folder.png"} << 0;
    QTest::newRow("remote address") << "urls" << QStringList{"http://example.com/a.jpg"} << 0;
    QTest::newRow("file addresses as text") << "text" << QStringList{"a.jpg", "B.PNG"} << 2;
    QTest::newRow("plain text") << "plain" << QStringList{"hello"} << 0;
    QTest::newRow("a path as text") << "path" << QStringList{"a.jpg"} << 0;
}

void DroppedPicturesTest::droppedPictures() {
    QFETCH(QString, format);
    QFETCH(QStringList, items);
    QFETCH(int, found);
    Write(QStringLiteral("a.jpg"), Encoded(Stored(1), "JPEG"));
    Write(QStringLiteral("B.PNG"), Encoded(Stored(1), "PNG"));
    Write(QStringLiteral("c.JPEG"), Encoded(Stored(1), "JPEG"));
    Write(QStringLiteral("notes.txt"), Bytes{'x'});
    // One byte is no image, yet the rows that use these names expect them found: the choice rests
    // on the name, not the contents.
    for (const char* name :
         {"d.webp", "e.HEIC", "f.gif", "g.tiff", "h.jfif", "i.jpe", "j.DIB", "k.hif", "l.Tif", "m.svg"}) {
        Write(QString::fromLatin1(name), Bytes{'x'});
    }
    QDir(m_temp.path()).mkpath(QStringLiteral("folder.png"));

    QList<QUrl> urls;
    for (const QString& item : items) {
        // A colon marks an item as a complete address, as in the http row; a bare name becomes a
        // file URL in the temporary folder.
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
        data.setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    } else if (format == QLatin1String("path")) {
        // A path without the file: scheme, which must stay ordinary text.
        data.setText(m_temp.filePath(items.first()));
    } else {
        data.setText(items.join(u'\n'));
    }
    const QStringList paths = DroppedPictures(&data);
    QCOMPARE(paths.size(), found);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The items are compared by position, so the order of the drag has to survive too.
        QCOMPARE(paths[i], m_temp.filePath(items[i]));
    }
}

} // namespace ovrano

QTEST_MAIN(ovrano::DroppedPicturesTest)
#include "test_dropped_pictures.moc"
