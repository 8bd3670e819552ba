// What the picture area shows from the service's replies beyond what the commands read: where the face
// taken lies, and whether the two faces are one person's. Display only: a reply without these members
// shows nothing more.
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

namespace ovrano {

struct FaceInReply {
    QRectF box;                // in the pixels of the picture as sent
    std::optional<QSize> sent; // that picture's size, when the reply says it ("image")
};

// faces[0].box (left, top, width, height: finite numbers, width and height above 0) of a detection
// reply; none when it is missing or malformed.
std::optional<FaceInReply> FaceOf(const QString& reply);

// The line under the pictures after a comparison: the similarity as the message shows it, followed by
// "同一人" or "不是同一人" when the reply carries same_person (a boolean) or else threshold (a number that
// the similarity reaches or not).
QString ResultLine(double similarity, const QString& reply);

} // namespace ovrano
