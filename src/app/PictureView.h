// One picture of the picture area: the thumbnail of the chosen file, upright, the outline of every face
// that the service's detection reply places (the one the service took stands out), and under it a line
// that says what the detection found. A screen reader finds it as a picture (Accessibility.h) named
// after its slot, described by the file's name and that line.
#pragma once

#include <QFrame>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>
#include <vector>

namespace ovrano {

class PictureView : public QFrame {
    Q_OBJECT
public:
    explicit PictureView(const QString& placeholder, QWidget* parent = nullptr);

    // The thumbnail and the size of the whole upright picture it shows; a null image shows the
    // placeholder. The face outlines and the verdict go.
    void SetPicture(const QImage& thumbnail, QSize picture);
    // The thumbnail of the picture already shown, made later: the outlines and the verdict stay.
    void SetThumbnail(const QImage& thumbnail, QSize picture);
    // The faces as the reply places them, in the pixels of the picture as sent, the one used first;
    // `sent` is the size of that picture when the reply says it (else the upright size given with the
    // thumbnail is taken).
    void SetFaces(std::vector<QRectF> boxes, std::optional<QSize> sent);
    void SetFace(const QRectF& box, std::optional<QSize> sent) { SetFaces({box}, sent); }
    void ClearFace() { SetFaces({}, std::nullopt); }
    // The line under the picture; empty for none.
    void SetVerdict(const QString& verdict);
    const QString& Verdict() const { return m_verdict; }
    // The name of the file shown, for the description that a screen reader reads.
    void SetFileName(const QString& name);

    const QImage& Picture() const { return m_thumbnail; }
    // The size of the whole upright picture that the thumbnail shows.
    QSize PictureSize() const { return m_picture; }
    // Where the outline of the face used is drawn, in this widget's coordinates; empty when none is.
    QRectF FaceOutline() const;
    // Where every outline is drawn, the face used first.
    std::vector<QRectF> FaceOutlines() const;
    // Where the thumbnail is drawn, in this widget's coordinates.
    QRectF PictureRect() const;
    // The room of the verdict at the bottom of the frame, as tall as its wrapped lines need (at least
    // two lines, at most half the frame); the picture takes what is above it.
    QRectF VerdictRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Describe();

    QString m_placeholder;
    QImage m_thumbnail;
    QSize m_picture;
    std::vector<QRectF> m_faces;
    std::optional<QSize> m_sent;
    QString m_verdict;
    QString m_fileName;
};

} // namespace ovrano
