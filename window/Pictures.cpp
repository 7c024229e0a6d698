/*
 * Paints the window's pictures with QPainter at any pixel size. Each shape is laid out in
 * fractions of the side s, so one drawing serves every size. PicturePixmap picks the drawing per
 * enum value from a few shared helpers, PictureIcon packs two sizes into one icon, and
 * ProductPixmap reuses the page and magnifier helpers on a rectangle that need not be square.
 */
#include "window/Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Shared by several pictures so that their outlines and accents match.
const QColor Ink(40, 60, 90);
const QColor Blue(30, 100, 200);
const QColor PaperEdge(150, 150, 150);

// Draws a bordered sheet with four text lines; pen widths scale with the rectangle, so thin pages
// get thin strokes.
void DrawPage(QPainter& p, const QRectF& r) {
    p.setPen(QPen(PaperEdge, r.width() / 16));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(170, 170, 170), r.height() / 14));
    for (int i = 1; i <= 4; ++i) {
        // With the search page's height of 0.8s, the lines fall at 0.145s, 0.29s, 0.436s and 0.58s
        // below its top, leaving a lower margin.
        const qreal y = r.top() + r.height() * i / 5.5;
        p.drawLine(QPointF(r.left() + r.width() * 0.18, y),
                   QPointF(r.right() - r.width() * 0.18, y));
    }
}

// Draws a translucent lens with a handle running down to the right.
void DrawMagnifier(QPainter& p, const QPointF& centre, qreal radius) {
    p.setPen(QPen(Blue, radius / 2.6));
    p.setBrush(QColor(200, 225, 255, 160));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Ink, radius / 1.8, Qt::SolidLine, Qt::RoundCap));
    // The handle starts at 0.75r on both axes, about 1.06r from the centre, just beyond the rim,
    // and ends at about 2.4r.
    p.drawLine(centre + QPointF(radius * 0.75, radius * 0.75),
               centre + QPointF(radius * 1.7, radius * 1.7));
}

// Draws a square of side 0.7s inset by 0.15s; mark 0 leaves it empty, 1 adds a tick, and 2 fills
// its upper-left half.
void DrawBox(QPainter& p, qreal s, int mark) {
    p.setPen(QPen(Ink, s / 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
    if (mark == 1) {
        p.setPen(QPen(QColor(0, 140, 0), s / 8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.45, s * 0.68));
        p.drawLine(QPointF(s * 0.45, s * 0.68), QPointF(s * 0.75, s * 0.3));
    } else if (mark == 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 140, 0));
        QPainterPath half;
        half.moveTo(s * 0.15, s * 0.15);
        half.lineTo(s * 0.85, s * 0.15);
        // The three corners form the triangle above the box's diagonal from top right to bottom
        // left.
        half.lineTo(s * 0.15, s * 0.85);
        half.closeSubpath();
        p.drawPath(half);
    }
}

}  // namespace

QPixmap PicturePixmap(TPicture picture, int size) {
    QPixmap pixmap(size, size);
    // Transparent, so the picture sits on any background; only drawn shapes show.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Every enum value has a case; a value outside the enum leaves the pixmap blank.
    switch (picture) {
        case TPicture::SearchTab:
        case TPicture::Search:
            DrawPage(p, QRectF(s * 0.08, s * 0.05, s * 0.6, s * 0.8));
            DrawMagnifier(p, QPointF(s * 0.55, s * 0.5), s * 0.2);
            break;
        case TPicture::SettingsTab: {
            // The origin moves to the centre, so the gear's teeth can be drawn by rotating around
            // it.
            p.translate(s / 2, s / 2);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(90, 100, 120));
            for (int i = 0; i < 8; ++i) {
                p.drawRect(QRectF(-s * 0.07, -s * 0.46, s * 0.14, s * 0.2));
                // Eight turns of 45 degrees make a full circle, so each tooth sits 45 degrees from
                // the last.
                p.rotate(45);
            }
            p.drawEllipse(QPointF(0, 0), s * 0.32, s * 0.32);
            p.setBrush(Qt::white);
            // The smaller filled circle punches a hole in the gear's hub.
            p.drawEllipse(QPointF(0, 0), s * 0.13, s * 0.13);
            break;
        }
        case TPicture::MessagesTab:
            p.setPen(QPen(Ink, s / 16));
            p.setBrush(QColor(255, 250, 210));
            p.drawRoundedRect(QRectF(s * 0.06, s * 0.12, s * 0.88, s * 0.6), s * 0.1, s * 0.1);
            p.setPen(QPen(Ink, s / 12));
            for (int i = 0; i < 3; ++i) {
                // Lines fall at 0.26s, 0.41s and 0.56s and end at 0.82s, 0.67s and 0.52s, each one
                // shorter than the line above.
                const qreal y = s * (0.26 + 0.15 * i);
                p.drawLine(QPointF(s * 0.18, y), QPointF(s * (0.82 - 0.15 * i), y));
            }
            break;
        case TPicture::Stop:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 40, 40));
            p.drawRoundedRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7), s * 0.12, s * 0.12);
            break;
        case TPicture::Help:
        case TPicture::About: {
            p.setPen(Qt::NoPen);
            p.setBrush(Blue);
            p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
            QFont font;
            font.setBold(true);
            // The glyph is 70 percent of the side, so it fits inside the circle of diameter 0.88s.
            font.setPixelSize(static_cast<int>(s * 0.7));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter,
                       picture == TPicture::Help ? QStringLiteral("?") : QStringLiteral("i"));
            break;
        }
        case TPicture::Exit:
            p.setPen(QPen(Ink, s / 12));
            p.setBrush(QColor(180, 140, 90));
            // The door takes the left 45 percent; the arrow starts inside it at 0.4s and points
            // out to the right.
            p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.45, s * 0.8));
            p.setPen(QPen(QColor(200, 40, 40), s / 8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.4, s * 0.5), QPointF(s * 0.9, s * 0.5));
            p.drawLine(QPointF(s * 0.9, s * 0.5), QPointF(s * 0.72, s * 0.32));
            p.drawLine(QPointF(s * 0.9, s * 0.5), QPointF(s * 0.72, s * 0.68));
            break;
        case TPicture::MarkAll:
            DrawBox(p, s, 1);
            break;
        case TPicture::ClearAll:
            DrawBox(p, s, 0);
            break;
        case TPicture::Invert:
            DrawBox(p, s, 2);
            break;
        case TPicture::Keep: {
            // The funnel narrows from a 0.8s top edge to a spout 0.16s wide between 0.42s and
            // 0.58s.
            p.setPen(QPen(Ink, s / 14));
            p.setBrush(QColor(120, 170, 230));
            QPainterPath funnel;
            funnel.moveTo(s * 0.1, s * 0.15);
            funnel.lineTo(s * 0.9, s * 0.15);
            funnel.lineTo(s * 0.58, s * 0.5);
            funnel.lineTo(s * 0.58, s * 0.88);
            funnel.lineTo(s * 0.42, s * 0.78);
            funnel.lineTo(s * 0.42, s * 0.5);
            funnel.closeSubpath();
            p.drawPath(funnel);
            break;
        }
        case TPicture::Folder:
            p.setPen(QPen(QColor(150, 110, 20), s / 14));
            p.setBrush(QColor(240, 200, 90));
            p.drawRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.55));
            // The second rectangle is the tab on the folder's upper-left edge.
            p.drawRect(QRectF(s * 0.08, s * 0.18, s * 0.35, s * 0.12));
            break;
        case TPicture::Clear:
            p.setPen(QPen(Ink, s / 14));
            p.setBrush(QColor(200, 200, 205));
            p.drawRect(QRectF(s * 0.25, s * 0.28, s * 0.5, s * 0.62));
            // The bin's lid line is above its body, and its handle is above the lid.
            p.drawLine(QPointF(s * 0.15, s * 0.2), QPointF(s * 0.85, s * 0.2));
            p.drawLine(QPointF(s * 0.42, s * 0.1), QPointF(s * 0.58, s * 0.1));
            break;
        case TPicture::Save:
            p.setPen(QPen(Ink, s / 14));
            p.setBrush(QColor(60, 90, 160));
            p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
            p.setBrush(Qt::white);
            // The white rectangle across the top is the floppy's shutter.
            p.drawRect(QRectF(s * 0.25, s * 0.1, s * 0.5, s * 0.3));
            break;
        case TPicture::Discard:
            p.setPen(QPen(QColor(200, 90, 20), s / 8, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree; starting at the top, a span of -270 degrees
            // runs three quarters of a turn clockwise, and the two lines form an arrowhead at its
            // start.
            p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.65, s * 0.65), 90 * 16, -270 * 16);
            p.drawLine(QPointF(s * 0.52, s * 0.2), QPointF(s * 0.34, s * 0.08));
            p.drawLine(QPointF(s * 0.52, s * 0.2), QPointF(s * 0.36, s * 0.34));
            break;
        case TPicture::Web:
            p.setPen(QPen(Blue, s / 12));
            p.setBrush(QColor(220, 235, 255));
            p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
            // A narrower ellipse of the same height forms the globe's meridian.
            p.drawEllipse(QRectF(s * 0.32, s * 0.08, s * 0.36, s * 0.84));
            p.drawLine(QPointF(s * 0.08, s * 0.5), QPointF(s * 0.92, s * 0.5));
            break;
        case TPicture::Mail:
            p.setPen(QPen(Ink, s / 14));
            p.setBrush(QColor(255, 250, 230));
            p.drawRect(QRectF(s * 0.06, s * 0.2, s * 0.88, s * 0.6));
            p.drawLine(QPointF(s * 0.06, s * 0.2), QPointF(s * 0.5, s * 0.55));
            // The two lines meet at the centre to form the envelope's flap.
            p.drawLine(QPointF(s * 0.94, s * 0.2), QPointF(s * 0.5, s * 0.55));
            break;
    }
    return pixmap;
}

// Holds the picture at size and twice size, so the icon stays sharp on high-density screens.
QIcon PictureIcon(TPicture picture, int size) {
    QIcon icon;
    icon.addPixmap(PicturePixmap(picture, size));
    icon.addPixmap(PicturePixmap(picture, size * 2));
    return icon;
}

QPixmap ProductPixmap(int width, int height) {
    QPixmap pixmap(width, height);
    // Filled white rather than transparent, so the picture is opaque on any background.
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width;
    const qreal h = height;
    DrawPage(p, QRectF(w * 0.12, h * 0.08, w * 0.55, h * 0.72));
    DrawMagnifier(p, QPointF(w * 0.55, h * 0.5), w * 0.18);
    return pixmap;
}
