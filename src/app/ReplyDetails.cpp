#include "app/ReplyDetails.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace ovrano {
namespace {

QJsonObject ObjectOf(const QString& reply) {
    return QJsonDocument::fromJson(reply.toUtf8()).object();
}

std::optional<double> FiniteNumber(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace

std::optional<FaceInReply> FaceOf(const QString& reply) {
    const QJsonObject document = ObjectOf(reply);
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
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    FaceInReply face{QRectF(*left, *top, *width, *height), std::nullopt};
    const QJsonObject image = document.value(QLatin1String("image")).toObject();
    const auto imageWidth = FiniteNumber(image.value(QLatin1String("width")));
    const auto imageHeight = FiniteNumber(image.value(QLatin1String("height")));
    if (imageWidth && imageHeight && *imageWidth >= 1 && *imageHeight >= 1 && *imageWidth <= 1e6 &&
        *imageHeight <= 1e6) {
        face.sent = QSize(int(*imageWidth), int(*imageHeight));
    }
    return face;
}

QString ResultLine(double similarity, const QString& reply) {
    QString line =
        QCoreApplication::translate("ovrano::ReplyDetails", "相似度 %1%").arg(similarity, 0, 'f', 2);
    const QJsonObject document = ObjectOf(reply);
    std::optional<bool> same;
    if (const QJsonValue verdict = document.value(QLatin1String("same_person")); verdict.isBool()) {
        same = verdict.toBool();
    } else if (const auto threshold = FiniteNumber(document.value(QLatin1String("threshold")))) {
        same = similarity >= *threshold;
    }
    if (same) {
        line = *same ? QCoreApplication::translate("ovrano::ReplyDetails", "%1：同一人").arg(line)
                     : QCoreApplication::translate("ovrano::ReplyDetails", "%1：不是同一人").arg(line);
    }
    return line;
}

} // namespace ovrano
