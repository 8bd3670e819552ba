// One picture of the picture area: the thumbnail of the chosen file, upright, and the outline of the
// face that the service took when its detection reply said where it is.
#pragma once

#include <QFrame>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>

namespace ovrano {

class PictureView : public QFrame {
    Q_OBJECT
public:
    explicit PictureView(const QString& placeholder, QWidget* parent = nullptr);

    // The thumbnail and the size of the whole upright picture it shows; a null image shows the
    // placeholder. Any face outline goes.
    void SetPicture(const QImage& thumbnail, QSize picture);
    // The face as the reply places it, in the pixels of the picture as sent; `sent` is the size of that
    // picture when the reply says it (else the upright size given with the thumbnail is taken).
    void SetFace(const QRectF& box, std::optional<QSize> sent);
    void ClearFace() { SetFace({}, std::nullopt); }

    const QImage& Picture() const { return m_thumbnail; }
    // Where the face outline is drawn, in this widget's coordinates; empty when none is.
    QRectF FaceOutline() const;
    // Where the thumbnail is drawn, in this widget's coordinates.
    QRectF PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_placeholder;
    QImage m_thumbnail;
    QSize m_picture;
    QRectF m_face;
    std::optional<QSize> m_sent;
};

} // namespace ovrano
