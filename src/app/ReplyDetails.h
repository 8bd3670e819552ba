// What the picture area shows from the service's replies beyond what the commands read: where the face
// taken lies, and whether the two faces are one person's. Display only: a reply without these members
// shows nothing more.
#pragma once

#include "platform/Reason.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace ovrano {

struct FaceInReply {
    QRectF box;                // in the pixels of the picture as sent
    std::optional<QSize> sent; // that picture's size, when the reply says it ("image")
};

// faces[0].box (left, top, width, height: finite numbers, width and height above 0) of a detection
// reply; none when it is missing or malformed.
std::optional<FaceInReply> FaceOf(const QString& reply);

// Every face of a detection reply: the box of each member of "faces", in order (an empty rectangle for
// one without a valid box, so that the first stays the one the service took), the picture's size as
// FaceOf reads it, and how many faces there are ("faces", else "face_count", else 1 for a reply that
// names a face at all).
struct FacesInReply {
    std::vector<QRectF> boxes;
    std::optional<QSize> sent;
    int count = 0;
};
FacesInReply FacesOf(const QString& reply);

// The line under a chosen picture, in the user's language: a face found, how many when there are
// several and which is used, or why none was found. `noFace` is empty when the detection gave a face
// id; a failed exchange (no reply) is the service's failure, a reply without one says no face.
QString DetectionVerdict(const QString& reply, const Reason& noFace);

// The line under the pictures after a comparison: the similarity as the message shows it, followed by
// "同一人" or "不是同一人" when the reply carries same_person (a boolean) or else threshold (a number that
// the similarity reaches or not).
QString ResultLine(double similarity, const QString& reply);

} // namespace ovrano
