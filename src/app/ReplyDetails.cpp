/*
 * Turns the service's JSON replies into face boxes, the size of the picture they refer to, and
 * translated lines for the detection and comparison results. Each function parses the reply text
 * it is given and keeps no state. Malformed input raises no error: it reads as an empty object,
 * whose missing members lead to nullopt, empty boxes or default counts. DetectionVerdict takes its
 * count from FacesOf, while ResultLine reads the comparison reply on its own.
 */
#include "app/ReplyDetails.h"

#include "app/Translations.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace ovrano {
namespace {

// Text that does not parse, or whose top level is an array, gives an empty object.
QJsonObject ObjectOf(const QString& reply) {
    return QJsonDocument::fromJson(reply.toUtf8()).object();
}

// A number written as a JSON string, such as "12", is refused, and infinities and NaN are kept out
// of the geometry.
std::optional<double> FiniteNumber(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace

std::optional<FaceInReply> FaceOf(const QString& reply) {
    const QJsonObject document = ObjectOf(reply);
    // An empty or missing list needs no check of its own: first() gives an undefined value, which
    // passes down as empty objects until the number checks below fail.
    const QJsonObject box = document.value(QLatin1String("faces"))
                                .toArray()
                                .first()
                                .toObject()
                                .value(QLatin1String("box"))
                                .toObject();
    const auto left = FiniteNumber(box.value(QLatin1String("left")));
    const auto top = FiniteNumber(box.value(QLatin1String("top")));
    const auto width = FiniteNumber(box.value(QLatin1String("width")));
    const auto height = FiniteNumber(box.value(QLatin1String("height")));
    // A box needs a positive width and height, but left and top may be negative, for a face cut
    // off at the edge.
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    FaceInReply face{QRectF(*left, *top, *width, *height), std::nullopt};
    const QJsonObject image = document.value(QLatin1String("image")).toObject();
    const auto imageWidth = FiniteNumber(image.value(QLatin1String("width")));
    const auto imageHeight = FiniteNumber(image.value(QLatin1String("height")));
    // The range is checked before the cast, because converting a double that does not fit in an
    // int is undefined. The lower bound keeps 0.5 from truncating to 0, which would make the size
    // empty; 1920.7 becomes 1920.
    if (imageWidth && imageHeight && *imageWidth >= 1 && *imageHeight >= 1 && *imageWidth <= 1e6 &&
        *imageHeight <= 1e6) {
        face.sent = QSize(int(*imageWidth), int(*imageHeight));
    }
    return face;
}

FacesInReply FacesOf(const QString& reply) {
    FacesInReply faces;
    const QJsonObject document = ObjectOf(reply);
    const QJsonArray list = document.value(QLatin1String("faces")).toArray();
    for (const QJsonValue& item : list) {
        const QJsonObject box = item.toObject().value(QLatin1String("box")).toObject();
        const auto left = FiniteNumber(box.value(QLatin1String("left")));
        const auto top = FiniteNumber(box.value(QLatin1String("top")));
        const auto width = FiniteNumber(box.value(QLatin1String("width")));
        const auto height = FiniteNumber(box.value(QLatin1String("height")));
        const bool valid = left && top && width && height && *width > 0 && *height > 0;
        // An unusable box stays in the list as an empty rectangle, so positions still match the
        // reply and the count includes it.
        faces.boxes.push_back(valid ? QRectF(*left, *top, *width, *height) : QRectF());
    }
    if (const std::optional<FaceInReply> first = FaceOf(reply)) {
        faces.sent = first->sent;
    }
    const auto counted = FiniteNumber(document.value(QLatin1String("face_count")));
    // The list outranks face_count: three entries with a face_count of 5 give 3. Without entries a
    // face_count of 4 gives 4; lacking both, a reply with any members counts as 1 and an empty or
    // unreadable one as 0.
    if (!list.isEmpty()) {
        faces.count = int(list.size());
    } else if (counted && *counted >= 1 && *counted <= 1e6) {
        faces.count = int(*counted);
    } else {
        faces.count = document.isEmpty() ? 0 : 1;
    }
    return faces;
}

QString DetectionVerdict(const QString& reply, const Reason& noFace) {
    if (!noFace.Empty()) {
        const QString why = TranslatedReason(noFace);
        // With a reason given, an empty reply means that the service did not answer with a
        // detection, while any other reply means that it answered without a face.
        return reply.isEmpty()
                   ? QCoreApplication::translate("ovrano::ReplyDetails", "服务未能检测这张图片：%1").arg(why)
                   : QCoreApplication::translate("ovrano::ReplyDetails", "没有找到人脸：%1").arg(why);
    }
    // No reason means a face was found, so the count is raised to at least 1 even when the reply
    // lists none.
    const int count = std::max(1, FacesOf(reply).count);
    if (count == 1) {
        return QCoreApplication::translate("ovrano::ReplyDetails", "找到人脸");
    }
    return QCoreApplication::translate("ovrano::ReplyDetails", "找到 %1 张人脸，比对用粗框的那张").arg(count);
}

QString ResultLine(double similarity, const QString& reply) {
    QString line =
        QCoreApplication::translate("ovrano::ReplyDetails", "相似度 %1%").arg(similarity, 0, 'f', 2);
    const QJsonObject document = ObjectOf(reply);
    std::optional<bool> same;
    // The service's own boolean wins over the threshold; with neither, the line carries the
    // similarity alone.
    if (const QJsonValue verdict = document.value(QLatin1String("same_person")); verdict.isBool()) {
        same = verdict.toBool();
    } else if (const auto threshold = FiniteNumber(document.value(QLatin1String("threshold")))) {
        // Compares the unrounded value, and equality counts as the same person. Against a
        // threshold of 80, 79.999 is shown as 80.00% yet gives a different person.
        same = similarity >= *threshold;
    }
    if (same) {
        line = *same ? QCoreApplication::translate("ovrano::ReplyDetails", "%1：同一人").arg(line)
                     : QCoreApplication::translate("ovrano::ReplyDetails", "%1：不是同一人").arg(line);
    }
    return line;
}

} // namespace ovrano
