// The picture frame: the face outline on the thumbnail and the verdict under it.
#include "app/PictureView.h"

#include <QTest>

namespace ovrano {

class PictureViewTest : public QObject {
    Q_OBJECT
private slots:
    void outlineFollowsThePicture();
    void verdictFitsUnderThePicture_data();
    void verdictFitsUnderThePicture();
};

// The outline sits on the thumbnail where the box lies on the picture as sent, however the thumbnail
// is scaled into the frame.
void PictureViewTest::outlineFollowsThePicture() {
    PictureView view(QStringLiteral("图1"));
    view.resize(220, 220);
    QImage thumbnail(100, 50, QImage::Format_RGB32);
    thumbnail.fill(Qt::gray);
    view.SetPicture(thumbnail, QSize(400, 200));
    QVERIFY(view.FaceOutline().isEmpty());
    const QRectF shown = view.PictureRect();
    QVERIFY(qFuzzyCompare(shown.width() / shown.height(), 2.0));

    view.SetFace(QRectF(100, 50, 40, 80), std::nullopt);
    const double scale = shown.width() / 400;
    QCOMPARE(view.FaceOutline(),
             QRectF(shown.left() + 100 * scale, shown.top() + 50 * scale, 40 * scale, 80 * scale));

    // The reply's own size of the picture it was sent wins.
    view.SetFace(QRectF(10, 5, 4, 8), QSize(40, 20));
    const double sentScale = shown.width() / 40;
    QCOMPARE(view.FaceOutline(), QRectF(shown.left() + 10 * sentScale, shown.top() + 5 * sentScale,
                                        4 * sentScale, 8 * sentScale));

    // The thumbnail made after the detection's reply came keeps its outline and verdict.
    view.SetVerdict(QStringLiteral("找到人脸"));
    view.SetThumbnail(thumbnail, QSize(400, 200));
    QCOMPARE(view.FaceOutline(), QRectF(shown.left() + 10 * sentScale, shown.top() + 5 * sentScale,
                                        4 * sentScale, 8 * sentScale));
    QCOMPARE(view.Verdict(), QStringLiteral("找到人脸"));

    // A new picture takes the outline and the verdict away.
    view.SetPicture(thumbnail, QSize(400, 200));
    QVERIFY(view.FaceOutline().isEmpty());
    QVERIFY(view.Verdict().isEmpty());
}

void PictureViewTest::verdictFitsUnderThePicture_data() {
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
void PictureViewTest::verdictFitsUnderThePicture() {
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
    QVERIFY(picture.height() >= view.contentsRect().height() / 3);
    QFont font = view.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetricsF metrics(font);
    const QRectF needed =
        metrics.boundingRect(QRectF(0, 0, text.width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, verdict);
    // A verdict longer than half the frame keeps its first lines in that half.
    if (needed.height() <= view.contentsRect().height() / 2.0) {
        QVERIFY2(needed.height() <= text.height() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(text.height())));
    } else {
        QVERIFY(text.height() <= view.contentsRect().height() / 2.0);
    }
}

} // namespace ovrano

QTEST_MAIN(ovrano::PictureViewTest)
#include "test_picture_view.moc"
