// What the service's replies say: the face found in a detection, the line shown for a comparison.
#include "app/ReplyDetails.h"

#include <QTest>

namespace ovrano {

// Runs FaceOf and ResultLine over tables of reply texts, one for reading a face box out of a
// detection and one for wording a comparison. Qt Test calls the function ending in _data first and
// then the test of the same name once per row, with QFETCH picking the columns by name. In the
// face table an empty box stands for no face and an invalid size for no size given, so plain
// columns can describe optional results. No translation is loaded, so the expected lines are the
// Chinese source texts.
class ReplyDetailsTest : public QObject {
    Q_OBJECT
private slots:
    void faceOfReply_data();
    void faceOfReply();
    void resultLine_data();
    void resultLine();
};

void ReplyDetailsTest::faceOfReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QRectF>("box"); // empty: no face
    QTest::addColumn<QSize>("sent"); // invalid: not given

    // The first face is taken and not the largest: its box covers 30 x 40 = 1200, the second one's
    // 99 x 99 = 9801.
    QTest::newRow("reference service")
        << R"({"face_id":"f","face_count":2,"faces":[{"box":{"left":10,"top":20,"width":30,"height":40}},)"
           R"({"box":{"left":0,"top":0,"width":99,"height":99}}],"image":{"width":200,"height":100}})"
        << QRectF(10, 20, 30, 40) << QSize(200, 100);
    // The left edge of 1.5 must come back unrounded, which is why the box is a QRectF.
    QTest::newRow("without image size") << R"({"faces":[{"box":{"left":1.5,"top":2,"width":3,"height":4}}]})"
                                        << QRectF(1.5, 2, 3, 4) << QSize();
    QTest::newRow("no faces") << R"({"face_id":"f"})" << QRectF() << QSize();
    QTest::newRow("empty faces") << R"({"faces":[]})" << QRectF() << QSize();
    QTest::newRow("box not an object") << R"({"faces":[{"box":[1,2,3,4]}]})" << QRectF() << QSize();
    QTest::newRow("member missing") << R"({"faces":[{"box":{"left":1,"top":2,"width":3}}]})" << QRectF()
                                    << QSize();
    // A number written as text is not converted; one such member makes the whole box unusable.
    QTest::newRow("text for a number")
        << R"({"faces":[{"box":{"left":"1","top":2,"width":3,"height":4}}]})" << QRectF() << QSize();
    QTest::newRow("zero width") << R"({"faces":[{"box":{"left":1,"top":2,"width":0,"height":4}}]})"
                                << QRectF() << QSize();
    QTest::newRow("not JSON") << "face_id=f" << QRectF() << QSize();
    // A width of 1e300 fits no int, so the size is dropped, while the box beside it is still good
    // and is kept.
    QTest::newRow("absurd image size")
        << R"({"faces":[{"box":{"left":1,"top":2,"width":3,"height":4}}],"image":{"width":1e300,"height":5}})"
        << QRectF(1, 2, 3, 4) << QSize();
}

void ReplyDetailsTest::faceOfReply() {
    QFETCH(QString, reply);
    QFETCH(QRectF, box);
    QFETCH(QSize, sent);
    const std::optional<FaceInReply> face = FaceOf(reply);
    // QCOMPARE leaves the function on a mismatch, so below this line a face is present exactly
    // when the row has a box.
    QCOMPARE(face.has_value(), !box.isEmpty());
    if (face) {
        QCOMPARE(face->box, box);
        // A reply without a size becomes QSize(), the same invalid value the table holds for it.
        QCOMPARE(face->sent.value_or(QSize()), sent);
    }
}

void ReplyDetailsTest::resultLine_data() {
    QTest::addColumn<double>("similarity");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("same person") << 87.456 << R"({"similarity":87.456,"threshold":80,"same_person":true})"
                                 << "相似度 87.46%：同一人";
    // By the threshold alone 87 against 80 would be the same person; the service's own verdict
    // goes first.
    QTest::newRow("verdict wins over threshold") << 87.0 << R"({"threshold":80,"same_person":false})"
                                                 << "相似度 87.00%：不是同一人";
    // The threshold itself counts as reached: 80.00 against 80 is the same person, 79.99 in the
    // next row is not.
    QTest::newRow("threshold reached") << 80.0 << R"({"threshold":80})"
                                       << "相似度 80.00%：同一人";
    QTest::newRow("threshold missed") << 79.99 << R"({"threshold":80})"
                                      << "相似度 79.99%：不是同一人";
    QTest::newRow("neither") << 50.0 << R"({"similarity":50})"
                             << "相似度 50.00%";
    // Text in place of true or false is no verdict, and with no threshold to fall back on the line
    // ends after the number.
    QTest::newRow("verdict not a boolean") << 50.0 << R"({"same_person":"yes"})"
                                           << "相似度 50.00%";
}

void ReplyDetailsTest::resultLine() {
    QFETCH(double, similarity);
    QFETCH(QString, reply);
    QFETCH(QString, line);
    // The number shown comes from the argument and not from the reply, as several rows have no
    // similarity in their JSON.
    QCOMPARE(ResultLine(similarity, reply), line);
}

} // namespace ovrano

QTEST_MAIN(ovrano::ReplyDetailsTest)
#include "test_reply_details.moc"
