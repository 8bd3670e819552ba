#include "app/PictureView.h"

#include <QPainter>
#include <QPalette>

namespace ovrano {

PictureView::PictureView(const QString& placeholder, QWidget* parent)
    : QFrame(parent), m_placeholder(placeholder) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void PictureView::SetPicture(const QImage& thumbnail, QSize picture) {
    m_thumbnail = thumbnail;
    m_picture = picture;
    m_face = {};
    m_sent.reset();
    update();
}

void PictureView::SetFace(const QRectF& box, std::optional<QSize> sent) {
    m_face = box;
    m_sent = sent;
    update();
}

QRectF PictureView::PictureRect() const {
    if (m_thumbnail.isNull()) {
        return {};
    }
    // Thumbnails are made in device pixels; they are drawn at the logical size that fills the frame.
    const QRectF inside = contentsRect().adjusted(2, 2, -2, -2);
    const QSizeF size = QSizeF(m_thumbnail.size()).scaled(inside.size(), Qt::KeepAspectRatio);
    return QRectF(inside.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF PictureView::FaceOutline() const {
    const QSize reference = m_sent.value_or(m_picture);
    if (m_face.isEmpty() || m_thumbnail.isNull() || reference.isEmpty()) {
        return {};
    }
    const QRectF shown = PictureRect();
    const double sx = shown.width() / reference.width();
    const double sy = shown.height() / reference.height();
    const QRectF outline(shown.left() + m_face.left() * sx, shown.top() + m_face.top() * sy,
                         m_face.width() * sx, m_face.height() * sy);
    return outline.intersected(shown);
}

void PictureView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (m_thumbnail.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), m_thumbnail);
    const QRectF outline = FaceOutline();
    if (!outline.isEmpty()) {
        // A light line inside a dark one shows on any picture.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
        painter.drawRect(outline);
        painter.setPen(QPen(QColor(80, 230, 120), 1.5));
        painter.drawRect(outline);
    }
}

} // namespace ovrano
