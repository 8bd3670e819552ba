/*
 * Paints a thumbnail fitted into a frame, the face outlines scaled onto it and a wrapped verdict
 * below. The setters store state, and those that change what is drawn request a repaint. Geometry
 * is not cached but derived on demand in a chain: VerdictRect reserves the bottom, PictureRect
 * fits the thumbnail above it, and FaceOutlines maps the boxes into that rectangle. paintEvent
 * uses these same functions, so the public getters report what is really drawn.
 */
#include "app/PictureView.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>

namespace ovrano {
namespace {

// Lines of small type kept for the verdict under the picture.
constexpr int kVerdictLines = 2;

// Scales the point size, so the verdict follows the widget's font: 10 pt gives 8.5 pt.
QFont VerdictFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// The whole lines of a verdict that are kept and their height.
struct VerdictLines {
    int count = 0;
    qreal height = 0;
};

// Lays the verdict out in `width` with the fonts its glyphs really come from (a Chinese glyph's
// fallback font has taller lines than the widget's own font says), keeping the whole lines that fit
// in `room` (the first one always).
VerdictLines LayOutVerdict(QTextLayout& layout, qreal width, qreal room) {
    QTextOption option(Qt::AlignHCenter);
    // Breaks inside a word only where no word boundary fits, so a long unbroken name still stays
    // within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    VerdictLines kept;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, kept.height));
        if (kept.count > 0 && kept.height + line.height() > room) {
            break;
        }
        kept.height += line.height();
        ++kept.count;
    }
    layout.endLayout();
    return kept;
}

} // namespace

PictureView::PictureView(const QString& placeholder, QWidget* parent)
    : QFrame(parent), m_placeholder(placeholder) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    Describe();
}

void PictureView::SetPicture(const QImage& thumbnail, QSize picture) {
    m_thumbnail = thumbnail;
    m_picture = picture;
    // Boxes, sent size and verdict belong to the previous picture and would be drawn over the new
    // one. The file name is kept until SetFileName replaces it.
    m_faces.clear();
    m_sent.reset();
    m_verdict.clear();
    Describe();
    update();
}

void PictureView::SetThumbnail(const QImage& thumbnail, QSize picture) {
    m_thumbnail = thumbnail;
    m_picture = picture;
    update();
}

void PictureView::SetFaces(std::vector<QRectF> boxes, std::optional<QSize> sent) {
    m_faces = std::move(boxes);
    m_sent = sent;
    update();
}

void PictureView::SetVerdict(const QString& verdict) {
    m_verdict = verdict;
    Describe();
    update();
}

void PictureView::SetFileName(const QString& name) {
    m_fileName = name;
    Describe();
}

void PictureView::Describe() {
    QString description = m_fileName.isEmpty() ? tr("没有图片") : m_fileName;
    if (!m_verdict.isEmpty()) {
        // Both arguments go into one arg() call, which substitutes in a single pass, so a file
        // name containing "%2" is not taken for a placeholder.
        description = tr("%1：%2").arg(description, m_verdict);
    }
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
    }
}

void PictureView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Only the wording made here is translated again; the verdict stays as its caller passed it.
    if (event->type() == QEvent::LanguageChange) {
        Describe();
    }
}

QRectF PictureView::VerdictRect() const {
    const QRectF inside = contentsRect().adjusted(2, 2, -2, -2);
    const QFont font = VerdictFont(this->font());
    // Two lines are reserved even without a verdict, so the picture does not move when one that
    // fits in them arrives.
    qreal height = QFontMetricsF(font).lineSpacing() * kVerdictLines;
    if (!m_verdict.isEmpty()) {
        QTextLayout layout(m_verdict, font, const_cast<PictureView*>(this));
        // A longer verdict may grow to half the inner height: with 200 inside, whole lines are
        // kept up to 100.
        height = std::max(height, LayOutVerdict(layout, inside.width(), inside.height() / 2).height);
    }
    return QRectF(inside.left(), inside.bottom() - height, inside.width(), height);
}

QRectF PictureView::PictureRect() const {
    if (m_thumbnail.isNull()) {
        return {};
    }
    // Thumbnails are made in device pixels; they are drawn at the logical size that fills the frame above
    // the verdict.
    QRectF inside = contentsRect().adjusted(2, 2, -2, -2);
    // Leaves a gap of 2 above the verdict, and at least 1 of height, so that a tiny frame never
    // gives a negative size to scale into.
    inside.setBottom(std::max(inside.top() + 1, VerdictRect().top() - 2));
    // An 800x400 thumbnail in a 200x150 space becomes 200x100, centred with 25 free above and
    // below. Small thumbnails are enlarged the same way.
    const QSizeF size = QSizeF(m_thumbnail.size()).scaled(inside.size(), Qt::KeepAspectRatio);
    return QRectF(inside.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

std::vector<QRectF> PictureView::FaceOutlines() const {
    const QSize reference = m_sent.value_or(m_picture);
    std::vector<QRectF> outlines;
    if (m_thumbnail.isNull() || reference.isEmpty()) {
        return outlines;
    }
    // Example: the sent picture is 1000x500 and is shown as 200x100 at (10, 30), so both scales
    // are 0.2. A face at (400, 100) of size 100x150 is outlined at (90, 50) with size 20x30.
    const QRectF shown = PictureRect();
    const double sx = shown.width() / reference.width();
    const double sy = shown.height() / reference.height();
    for (const QRectF& face : m_faces) {
        if (face.isEmpty()) {
            // An empty entry keeps the indexes aligned with m_faces; index 0 must remain the face
            // used.
            outlines.emplace_back();
            continue;
        }
        const QRectF outline(shown.left() + face.left() * sx, shown.top() + face.top() * sy,
                             face.width() * sx, face.height() * sy);
        // Clips to the picture; a box wholly outside becomes empty, and paintEvent skips it.
        outlines.push_back(outline.intersected(shown));
    }
    return outlines;
}

QRectF PictureView::FaceOutline() const {
    const std::vector<QRectF> outlines = FaceOutlines();
    return outlines.empty() ? QRectF() : outlines.front();
}

void PictureView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (!m_verdict.isEmpty()) {
        const QRectF room = VerdictRect();
        QTextLayout layout(m_verdict, VerdictFont(font()), this);
        // Uses the same text, font and width as VerdictRect, so the lines break at the same
        // places.
        const VerdictLines lines = LayOutVerdict(layout, room.width(), room.height());
        painter.setPen(palette().color(QPalette::Text));
        // Sits the text on the bottom edge; any spare room stays between it and the picture.
        const QPointF origin(room.left(), room.bottom() - lines.height);
        for (int i = 0; i < lines.count; ++i) {
            layout.lineAt(i).draw(&painter, origin);
        }
    }
    // Checked after the verdict is drawn, so a verdict shows even when there is only the
    // placeholder.
    if (m_thumbnail.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), m_thumbnail);
    const std::vector<QRectF> outlines = FaceOutlines();
    painter.setBrush(Qt::NoBrush);
    // The others thin and pale, the face used last and bold, so that it lies on top. A light line inside
    // a dark one shows on any picture.
    for (std::size_t i = outlines.size(); i-- > 0;) {
        if (outlines[i].isEmpty()) {
            continue;
        }
        // The loop counts down, so three outlines are drawn as 2, 1, 0.
        const bool used = i == 0;
        painter.setPen(QPen(QColor(0, 0, 0, used ? 160 : 110), used ? 3 : 2));
        painter.drawRect(outlines[i]);
        painter.setPen(used ? QPen(QColor(80, 230, 120), 1.5)
                            : QPen(QColor(255, 255, 255, 200), 1, Qt::DashLine));
        painter.drawRect(outlines[i]);
    }
}

} // namespace ovrano
