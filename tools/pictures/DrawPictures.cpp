// SPDX-License-Identifier: GPL-3.0-or-later
// Draws every picture of the Velmora program into resources/: JPEG window pictures and
// button pairs, PNG state and legend images, the frames of the busy animation, and the
// resource list, and the application icon. Each picture is drawn twice, at 1x and at 2x ("@2x"), from the
// same vector code so that both stay crisp and alike.
//
// Usage: velmora_draw_pictures <resources folder> <folder for the animation frames>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One palette around the dialog colour RGB(38, 87, 136).
const QColor kPrimary(38, 87, 136);
const QColor kPrimaryDark(27, 64, 102);
const QColor kPrimaryLight(62, 117, 172);
const QColor kHoverOutline(160, 198, 234);
const QColor kPale(234, 241, 248);
const QColor kPaleLine(200, 217, 234);
const QColor kHoverPale(221, 234, 247);
const QColor kInk(31, 45, 61);
const QColor kMuted(96, 112, 128);
const QColor kGrey(160, 174, 188);
const QColor kRed(192, 69, 58);
const QColor kAmber(224, 165, 56);
const QColor kGreen(76, 143, 104);
const QColor kHeaderTop(47, 103, 158);
const QColor kHeaderBottom(30, 70, 112);
const int kHeaderHeight = 111;
const int kBandHeight = 34; // title band of the dialogs

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QFont Font(double pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The main window's header is a vertical gradient; the pictures lying on it draw the same
// gradient from their own top, so that their edges do not show.
void FillHeader(QPainter& p, const QRectF& r, double headerY) {
    QLinearGradient g(0, -headerY, 0, kHeaderHeight - headerY);
    g.setColorAt(0, kHeaderTop);
    g.setColorAt(1, kHeaderBottom);
    p.fillRect(r, g);
}

void DrawText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour,
              int flags = Qt::AlignCenter) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, flags, text);
}

// Two arrows chasing each other round a circle: the program's emblem and the "can move" sign.
void DrawSyncArrows(QPainter& p, QPointF c, double radius, const QColor& colour, double width) {
    p.save();
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    for (int half = 0; half < 2; ++half) {
        const double start = 200 + half * 180; // degrees, counter-clockwise in Qt
        const double span = -140;
        p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(span * 16));
        const double end = (start + span) * M_PI / 180.0;
        const QPointF tip(c.x() + radius * std::cos(end), c.y() - radius * std::sin(end));
        // Tangent pointing along the arc's clockwise travel.
        const QPointF dir(std::sin(end), std::cos(end));
        const QPointF normal(-dir.y(), dir.x());
        const double head = width * 1.9;
        QPainterPath arrow;
        arrow.moveTo(tip + dir * head);
        arrow.lineTo(tip + normal * head);
        arrow.lineTo(tip - normal * head);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(arrow);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    }
    p.restore();
}

// A horizontal arrow from x0 to x1 (pointing at x1) centred on y.
QPainterPath ArrowPath(double x0, double x1, double y, double shaft, double head, double headLen) {
    const double s = x1 > x0 ? 1 : -1;
    const double neck = x1 - s * headLen;
    QPainterPath path;
    path.moveTo(x0, y - shaft / 2);
    path.lineTo(neck, y - shaft / 2);
    path.lineTo(neck, y - head / 2);
    path.lineTo(x1, y);
    path.lineTo(neck, y + head / 2);
    path.lineTo(neck, y + shaft / 2);
    path.lineTo(x0, y + shaft / 2);
    path.closeSubpath();
    return path;
}

enum class ButtonStyle { Primary, Secondary, OnHeader };
enum class Glyph { None, Magnifier, Sync, Cross, Folder, Refresh, Plus, Minus, Clear };

void DrawGlyph(QPainter& p, Glyph glyph, QPointF c, double size, const QColor& colour) {
    p.save();
    QPen pen(colour, size * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double h = size / 2;
    switch (glyph) {
    case Glyph::None:
        break;
    case Glyph::Magnifier:
        p.drawEllipse(QPointF(c.x() - h * 0.2, c.y() - h * 0.2), h * 0.55, h * 0.55);
        p.drawLine(QPointF(c.x() + h * 0.22, c.y() + h * 0.22), QPointF(c.x() + h * 0.8, c.y() + h * 0.8));
        break;
    case Glyph::Sync:
        DrawSyncArrows(p, c, h * 0.72, colour, size * 0.15);
        break;
    case Glyph::Cross:
    case Glyph::Clear:
        p.drawLine(QPointF(c.x() - h * 0.6, c.y() - h * 0.6), QPointF(c.x() + h * 0.6, c.y() + h * 0.6));
        p.drawLine(QPointF(c.x() - h * 0.6, c.y() + h * 0.6), QPointF(c.x() + h * 0.6, c.y() - h * 0.6));
        break;
    case Glyph::Folder: {
        QPainterPath path;
        path.moveTo(c.x() - h * 0.9, c.y() - h * 0.55);
        path.lineTo(c.x() - h * 0.3, c.y() - h * 0.55);
        path.lineTo(c.x() - h * 0.1, c.y() - h * 0.3);
        path.lineTo(c.x() + h * 0.9, c.y() - h * 0.3);
        path.lineTo(c.x() + h * 0.9, c.y() + h * 0.7);
        path.lineTo(c.x() - h * 0.9, c.y() + h * 0.7);
        path.closeSubpath();
        p.setPen(QPen(colour, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        break;
    }
    case Glyph::Refresh:
        DrawSyncArrows(p, c, h * 0.7, colour, size * 0.14);
        break;
    case Glyph::Plus:
        p.drawLine(QPointF(c.x() - h * 0.6, c.y()), QPointF(c.x() + h * 0.6, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - h * 0.6), QPointF(c.x(), c.y() + h * 0.6));
        break;
    case Glyph::Minus:
        p.drawLine(QPointF(c.x() - h * 0.6, c.y()), QPointF(c.x() + h * 0.6, c.y()));
        break;
    }
    p.restore();
}

// A push button picture. The hover picture is lighter and carries an outline.
void DrawButton(QPainter& p, QSizeF size, const QString& label, ButtonStyle style, bool hover,
                Glyph glyph = Glyph::None, double headerY = 0) {
    const QRectF full(0, 0, size.width(), size.height());
    if (style == ButtonStyle::OnHeader)
        FillHeader(p, full, headerY);
    else
        p.fillRect(full, Qt::white);
    const QRectF body = full.adjusted(1, 1, -1, -1);
    const double radius = 4;
    QColor text;
    switch (style) {
    case ButtonStyle::Primary:
        p.setPen(hover ? QPen(kHoverOutline, 1.5) : QPen(kPrimaryDark, 1));
        p.setBrush(hover ? kPrimaryLight : kPrimary);
        text = Qt::white;
        break;
    case ButtonStyle::Secondary:
        p.setPen(QPen(hover ? kPrimaryLight : kPrimary, hover ? 1.6 : 1));
        p.setBrush(hover ? kHoverPale : QColor(Qt::white));
        text = hover ? kPrimaryDark : kPrimary;
        break;
    case ButtonStyle::OnHeader:
        p.setPen(hover ? QPen(QColor(255, 255, 255, 150), 1) : Qt::NoPen);
        p.setBrush(hover ? QColor(255, 255, 255, 48) : QColor(Qt::transparent));
        text = Qt::white;
        break;
    }
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const QFont font = Font(size.height() >= 30 ? 13 : 12, style != ButtonStyle::Secondary);
    if (glyph == Glyph::None) {
        DrawText(p, full, label, font, text);
        return;
    }
    const QFontMetricsF fm(font);
    const double glyphSize = size.height() * 0.46;
    const double gap = 6;
    const double total = glyphSize + gap + fm.horizontalAdvance(label);
    const double x = (size.width() - total) / 2;
    DrawGlyph(p, glyph, QPointF(x + glyphSize / 2, size.height() / 2), glyphSize, text);
    DrawText(p, QRectF(x + glyphSize + gap, 0, size.width(), size.height()), label, font, text,
             Qt::AlignLeft | Qt::AlignVCenter);
}

// The small title-bar buttons: minimise, maximise, close.
enum class WindowGlyph { Minimise, Maximise, Close };
void DrawWindowButton(QPainter& p, QSizeF size, WindowGlyph glyph, bool hover, double headerY,
                      const QColor& band = QColor()) {
    const QRectF full(0, 0, size.width(), size.height());
    if (band.isValid())
        p.fillRect(full, band);
    else
        FillHeader(p, full, headerY);
    if (hover) {
        p.setPen(QPen(QColor(255, 255, 255, 170), 1));
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(full.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    QPen pen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c(size.width() / 2, size.height() / 2);
    switch (glyph) {
    case WindowGlyph::Minimise:
        p.drawLine(QPointF(c.x() - 4.5, c.y() + 3), QPointF(c.x() + 4.5, c.y() + 3));
        break;
    case WindowGlyph::Maximise:
        p.drawRect(QRectF(c.x() - 4.5, c.y() - 4, 9, 8));
        p.drawLine(QPointF(c.x() - 4.5, c.y() - 2.8), QPointF(c.x() + 4.5, c.y() - 2.8));
        break;
    case WindowGlyph::Close:
        p.drawLine(QPointF(c.x() - 3.8, c.y() - 3.8), QPointF(c.x() + 3.8, c.y() + 3.8));
        p.drawLine(QPointF(c.x() - 3.8, c.y() + 3.8), QPointF(c.x() + 3.8, c.y() - 3.8));
        break;
    }
}

// The frame shared by the dialogs: white body, a title band, a thin border.
void DrawDialogFrame(QPainter& p, QSizeF size, const QString& title) {
    p.fillRect(QRectF(0, 0, size.width(), size.height()), Qt::white);
    p.fillRect(QRectF(0, 0, size.width(), kBandHeight), kPrimary);
    DrawSyncArrows(p, QPointF(19, kBandHeight / 2.0), 6.5, Qt::white, 1.8);
    DrawText(p, QRectF(34, 0, size.width() - 80, kBandHeight), title, Font(14, true), Qt::white,
             Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(QPen(kPrimaryDark, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
}

// A field frame drawn behind a borderless control.
void DrawField(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kPaleLine, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// ---------------------------------------------------------------- state images (16 x 16)

void StateArrow(QPainter& p, bool right, const QColor& fill, bool outline) {
    const QPainterPath path = right ? ArrowPath(2, 14.5, 8, 4, 10, 6) : ArrowPath(14, 1.5, 8, 4, 10, 6);
    if (outline) {
        p.setPen(QPen(fill, 1.3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::white);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
    }
    p.drawPath(path);
}

// A page with its corner folded: the document picture, and the one struck out for a deletion.
void DrawPage(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(kMuted, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
}

void DrawStateImage(QPainter& p, int index) {
    if (index % 2 == 1 && index >= 5) {
        // The highlighted twin of the next image: a pale tile with an outline behind it.
        p.setPen(QPen(kPrimaryLight, 1));
        p.setBrush(kHoverPale);
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        DrawStateImage(p, index + 1);
        return;
    }
    switch (index) {
    case 0:
        break;
    case 1:
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        DrawText(p, QRectF(0, 0, 16, 16.5), QStringLiteral("?"), Font(11, true), Qt::white);
        break;
    case 2: {
        QPainterPath tri;
        tri.moveTo(8, 1.5);
        tri.lineTo(15, 14.5);
        tri.lineTo(1, 14.5);
        tri.closeSubpath();
        p.setPen(QPen(kAmber.darker(125), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kAmber);
        p.drawPath(tri);
        DrawText(p, QRectF(0, 4, 16, 11), QStringLiteral("!"), Font(10, true), kInk);
        break;
    }
    case 3: {
        p.setPen(QPen(kAmber.darker(140), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kAmber.lighter(115));
        QPainterPath back;
        back.moveTo(1.5, 3.5);
        back.lineTo(6, 3.5);
        back.lineTo(7.5, 5);
        back.lineTo(13.5, 5);
        back.lineTo(13.5, 13.5);
        back.lineTo(1.5, 13.5);
        back.closeSubpath();
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(3.5, 7.5);
        front.lineTo(15, 7.5);
        front.lineTo(13.5, 13.5);
        front.lineTo(1.5, 13.5);
        front.closeSubpath();
        p.setBrush(kAmber);
        p.drawPath(front);
        break;
    }
    case 4: {
        DrawPage(p);
        p.setPen(QPen(kGrey, 1));
        for (double y : {7.5, 9.5, 11.5})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        break;
    }
    case 6:
        DrawSyncArrows(p, QPointF(8, 8), 5.2, kPrimary, 1.7);
        break;
    case 8:
    case 12:
        StateArrow(p, index == 8, kPrimary, false);
        break;
    case 10:
    case 14:
        StateArrow(p, index == 10, kGrey, false);
        break;
    case 16:
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(2.5, 4.5, 11, 2.6), 1, 1);
        p.drawRoundedRect(QRectF(2.5, 8.9, 11, 2.6), 1, 1);
        break;
    case 18:
        p.setPen(Qt::NoPen);
        p.setBrush(kMuted);
        p.drawRoundedRect(QRectF(4, 3, 3, 10), 1, 1);
        p.drawRoundedRect(QRectF(9, 3, 3, 10), 1, 1);
        break;
    case 20:
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        break;
    case 22:
    case 24:
        StateArrow(p, index == 22, kPrimary, true);
        break;
    case 26: {
        // Conflict: two arrows meeting head on, with a spark where they meet.
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawPath(ArrowPath(0.5, 7, 8, 3.2, 6.5, 4.5));
        p.drawPath(ArrowPath(15.5, 9, 8, 3.2, 6.5, 4.5));
        p.setPen(QPen(kAmber.darker(110), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(9, 1), QPointF(7, 5), QPointF(9.5, 5.5)}));
        p.drawPolyline(QPolygonF({QPointF(6.5, 15), QPointF(9, 11), QPointF(6.5, 10.5)}));
        break;
    }
    case 28: {
        // Delete on this side: a page struck out, as it goes into "__Save__".
        DrawPage(p);
        p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 6.5), QPointF(11, 12.5));
        p.drawLine(QPointF(5, 12.5), QPointF(11, 6.5));
        break;
    }
    case 30: {
        // Move: a page and a bent arrow leaving it for its new place.
        QPainterPath page;
        page.moveTo(1.5, 5.5);
        page.lineTo(6, 5.5);
        page.lineTo(8.5, 8);
        page.lineTo(8.5, 15);
        page.lineTo(1.5, 15);
        page.closeSubpath();
        p.setPen(QPen(kMuted, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.setPen(QPen(kPrimary, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath bend;
        bend.moveTo(5, 4.5);
        bend.cubicTo(5, 1.5, 9, 2, 12.5, 2.5);
        p.drawPath(bend);
        p.setPen(Qt::NoPen);
        p.setBrush(kPrimary);
        QPainterPath head;
        head.moveTo(15.5, 2.8);
        head.lineTo(11.5, 0);
        head.lineTo(11.5, 5.8);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------- the picture list

enum class Kind { Jpg, Png };

struct Picture {
    QString name;
    QSize size;
    Kind kind;
    std::function<void(QPainter&)> draw;
};

std::vector<Picture> pictures;

void Add(const QString& name, int w, int h, Kind kind, std::function<void(QPainter&)> draw) {
    pictures.push_back({name, QSize(w, h), kind, std::move(draw)});
}

void AddButtonPair(const QString& name, int w, int h, const QString& label, ButtonStyle style,
                   Glyph glyph = Glyph::None, double headerY = 0) {
    for (int state = 1; state <= 2; ++state) {
        const bool hover = state == 2;
        Add(name + QString::number(state), w, h, Kind::Jpg,
            [=](QPainter& p) { DrawButton(p, QSizeF(w, h), label, style, hover, glyph, headerY); });
    }
}

void AddWindowButtonPair(const QString& name, WindowGlyph glyph, double headerY, QColor band = QColor()) {
    for (int state = 1; state <= 2; ++state) {
        const bool hover = state == 2;
        Add(name + QString::number(state), 22, 17, Kind::Jpg,
            [=](QPainter& p) { DrawWindowButton(p, QSizeF(22, 17), glyph, hover, headerY, band); });
    }
}

void DefineButtons() {
    // The main window's header menu buttons lie at top 39 on the header.
    const double menuY = 39;
    AddButtonPair(QStringLiteral("jobbutton"), 75, 35, QStringLiteral("Job"), ButtonStyle::OnHeader,
                  Glyph::None, menuY);
    AddButtonPair(QStringLiteral("actionbutton"), 77, 35, QStringLiteral("Action"), ButtonStyle::OnHeader,
                  Glyph::None, menuY);
    AddButtonPair(QStringLiteral("viewbutton"), 69, 35, QStringLiteral("View"), ButtonStyle::OnHeader,
                  Glyph::None, menuY);
    AddButtonPair(QStringLiteral("toolsbutton"), 70, 35, QStringLiteral("Tools"), ButtonStyle::OnHeader,
                  Glyph::None, menuY);
    AddButtonPair(QStringLiteral("HelpButton"), 83, 35, QStringLiteral("Help"), ButtonStyle::OnHeader,
                  Glyph::None, menuY);
    AddWindowButtonPair(QStringLiteral("MinBtn"), WindowGlyph::Minimise, 6);
    AddWindowButtonPair(QStringLiteral("BigBtn"), WindowGlyph::Maximise, 6);
    AddWindowButtonPair(QStringLiteral("CloseBtn"), WindowGlyph::Close, 6);
    AddWindowButtonPair(QStringLiteral("SMCLoseBtn"), WindowGlyph::Close, 0, kPrimary);
    AddWindowButtonPair(QStringLiteral("OSMCLoseBtn"), WindowGlyph::Close, 0, kPrimary);

    // The add-job button sits at the left end of the tab bar.
    for (int state = 1; state <= 2; ++state) {
        const bool hover = state == 2;
        Add(QStringLiteral("bt_addtask") + QString::number(state), 40, 28, Kind::Jpg, [=](QPainter& p) {
            p.fillRect(QRectF(0, 0, 40, 28), kPale);
            p.fillRect(QRectF(0, 26, 40, 2), kPrimary);
            p.setPen(hover ? QPen(kPrimaryDark, 1.2) : Qt::NoPen);
            p.setBrush(hover ? kPrimaryLight : kPrimary);
            p.drawEllipse(QPointF(20, 13.5), 9.5, 9.5);
            DrawGlyph(p, Glyph::Plus, QPointF(20, 13.5), 13, Qt::white);
        });
    }
    // Tabs: the label with the job's name lies on top, in white.
    for (int state = 1; state <= 2; ++state) {
        const bool chosen = state == 2;
        Add(QStringLiteral("ieb") + QString::number(state), 126, 28, Kind::Jpg, [=](QPainter& p) {
            p.fillRect(QRectF(0, 0, 126, 28), kPale);
            QPainterPath tab;
            tab.addRoundedRect(QRectF(1, 3, 124, 30), 5, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(chosen ? kPrimary : QColor(92, 131, 170));
            p.drawPath(tab);
            if (chosen)
                p.fillRect(QRectF(6, 3, 114, 2), QColor(134, 184, 232));
            p.fillRect(QRectF(0, 26, 126, 2), kPrimary);
        });
    }
    const auto primary = ButtonStyle::Primary;
    const auto secondary = ButtonStyle::Secondary;
    AddButtonPair(QStringLiteral("Ok"), 66, 25, QStringLiteral("OK"), primary);
    AddButtonPair(QStringLiteral("Cancel"), 66, 25, QStringLiteral("Cancel"), secondary);
    AddButtonPair(QStringLiteral("apply"), 66, 25, QStringLiteral("Apply"), primary);
    AddButtonPair(QStringLiteral("Browse"), 66, 25, QStringLiteral("Browse"), secondary);
    AddButtonPair(QStringLiteral("MakeFolderButton"), 138, 25, QStringLiteral("Make Folder"), secondary,
                  Glyph::Folder);
    AddButtonPair(QStringLiteral("BitBtn_Analyze"), 95, 35, QStringLiteral("Analyze"), primary,
                  Glyph::Magnifier);
    AddButtonPair(QStringLiteral("BitBtn_Sync"), 95, 35, QStringLiteral("Sync"), primary, Glyph::Sync);
    AddButtonPair(QStringLiteral("BitBtn_cancel"), 95, 35, QStringLiteral("Cancel"), secondary, Glyph::Cross);
    AddButtonPair(QStringLiteral("CheckUpdateBtn"), 127, 25, QStringLiteral("Check Update"), secondary,
                  Glyph::Refresh);
    AddButtonPair(QStringLiteral("AddScheduleBtn"), 66, 25, QStringLiteral("Add"), secondary);
    AddButtonPair(QStringLiteral("RemoveScheduleBtn"), 66, 25, QStringLiteral("Remove"), secondary);
    AddButtonPair(QStringLiteral("ClearAllBtn"), 66, 25, QStringLiteral("Clear All"), secondary);
}

void DefineMainWindow() {
    Add(QStringLiteral("MainHeaderLeft"), 436, kHeaderHeight, Kind::Jpg, [](QPainter& p) {
        FillHeader(p, QRectF(0, 0, 436, kHeaderHeight), 0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 36));
        p.drawEllipse(QPointF(46, 56), 28, 28);
        DrawSyncArrows(p, QPointF(46, 56), 17, Qt::white, 4);
        DrawText(p, QRectF(86, 26, 340, 40), QStringLiteral("Velmora"), Font(32, true), Qt::white,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, QRectF(88, 66, 340, 20), QStringLiteral("Keeps pairs of folders in step"), Font(13),
                 QColor(208, 226, 244), Qt::AlignLeft | Qt::AlignVCenter);
    });
    Add(QStringLiteral("MainHeaderMiddle"), 16, kHeaderHeight, Kind::Jpg,
        [](QPainter& p) { FillHeader(p, QRectF(0, 0, 16, kHeaderHeight), 0); });
    Add(QStringLiteral("MainHeaderRight"), 23, kHeaderHeight, Kind::Jpg,
        [](QPainter& p) { FillHeader(p, QRectF(0, 0, 23, kHeaderHeight), 0); });
    auto tabBar = [](QPainter& p, double w) {
        p.fillRect(QRectF(0, 0, w, 28), kPale);
        p.fillRect(QRectF(0, 26, w, 2), kPrimary);
    };
    Add(QStringLiteral("TabBarBack"), 16, 28, Kind::Jpg, [=](QPainter& p) { tabBar(p, 16); });
    Add(QStringLiteral("TabBarRight"), 23, 28, Kind::Jpg, [=](QPainter& p) { tabBar(p, 23); });
    Add(QStringLiteral("MainEdgeLeft"), 10, 16, Kind::Jpg, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 10, 16), kPale);
        p.fillRect(QRectF(0, 0, 1, 16), kPrimaryDark);
    });
    Add(QStringLiteral("MainEdgeRight"), 19, 16, Kind::Jpg, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 19, 16), kPale);
        p.fillRect(QRectF(18, 0, 1, 16), kPrimaryDark);
    });
    auto footer = [](QPainter& p, double w, bool left, bool right) {
        p.fillRect(QRectF(0, 0, w, 24), kPale);
        p.fillRect(QRectF(0, 23, w, 1), kPrimaryDark);
        if (left)
            p.fillRect(QRectF(0, 0, 1, 24), kPrimaryDark);
        if (right) {
            p.fillRect(QRectF(w - 1, 0, 1, 24), kPrimaryDark);
            p.setPen(Qt::NoPen);
            p.setBrush(kGrey);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j <= i; ++j)
                    p.drawEllipse(QPointF(w - 6 - 4 * j, 18 - 4 * (i - j) - 0), 1.1, 1.1);
        }
    };
    Add(QStringLiteral("MainFooterLeft"), 23, 24, Kind::Jpg,
        [=](QPainter& p) { footer(p, 23, true, false); });
    Add(QStringLiteral("MainFooterMiddle"), 16, 24, Kind::Jpg,
        [=](QPainter& p) { footer(p, 16, false, false); });
    Add(QStringLiteral("MainFooterRight"), 23, 24, Kind::Jpg,
        [=](QPainter& p) { footer(p, 23, false, true); });
}

void DefineWindows() {
    Add(QStringLiteral("StartForm"), 450, 250, Kind::Jpg, [](QPainter& p) {
        QLinearGradient g(0, 0, 450, 250);
        g.setColorAt(0, kHeaderTop);
        g.setColorAt(1, kPrimaryDark);
        p.fillRect(QRectF(0, 0, 450, 250), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawEllipse(QPointF(96, 110), 52, 52);
        DrawSyncArrows(p, QPointF(96, 110), 32, Qt::white, 6.5);
        DrawText(p, QRectF(168, 70, 270, 46), QStringLiteral("Velmora"), Font(40, true), Qt::white,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, QRectF(170, 116, 270, 24), QStringLiteral("Keeps pairs of folders in step"), Font(14),
                 QColor(214, 230, 246), Qt::AlignLeft | Qt::AlignVCenter);
        p.fillRect(QRectF(0, 212, 450, 38), QColor(0, 0, 0, 40));
        DrawText(p, QRectF(20, 212, 200, 38), QStringLiteral("Starting\u2026"), Font(13), Qt::white,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, QRectF(230, 212, 200, 38), QStringLiteral("Version 3.1.125"), Font(13),
                 QColor(214, 230, 246), Qt::AlignRight | Qt::AlignVCenter);
    });
    Add(QStringLiteral("AboutBox"), 490, 349, Kind::Jpg, [](QPainter& p) {
        DrawDialogFrame(p, QSizeF(490, 349), QStringLiteral("About Velmora"));
        p.setPen(Qt::NoPen);
        p.setBrush(kPale);
        p.drawEllipse(QPointF(92, 126), 52, 52);
        DrawSyncArrows(p, QPointF(92, 126), 32, kPrimary, 6.5);
        DrawText(p, QRectF(170, 72, 300, 44), QStringLiteral("Velmora"), Font(34, true), kPrimary,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, QRectF(172, 116, 300, 22), QStringLiteral("Version 3.1.125"), Font(14, true), kInk,
                 Qt::AlignLeft | Qt::AlignVCenter);
        DrawText(p, QRectF(172, 148, 290, 80),
                 QStringLiteral("Keeps pairs of folders in step: it analyses both sides, shows the copy "
                                "it plans for every file, and synchronises them, keeping the previous "
                                "versions when you ask it to."),
                 Font(12.5), kMuted, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
        p.fillRect(QRectF(24, 236, 442, 1), kPaleLine);
        DrawText(p, QRectF(24, 300, 300, 30), QStringLiteral("\u00a9 Velmora. All rights reserved."),
                 Font(11.5), kMuted, Qt::AlignLeft | Qt::AlignVCenter);
    });
    Add(QStringLiteral("ChooseRoBack"), 640, 440, Kind::Jpg, [](QPainter& p) {
        DrawDialogFrame(p, QSizeF(640, 440), QStringLiteral("Choose a Folder"));
        DrawField(p, QRectF(90, 46, 530, 28));
        DrawField(p, QRectF(20, 86, 600, 296));
        p.fillRect(QRectF(1, 392, 638, 1), kPaleLine);
    });
    // Dialogs with page tabs ("ieb1"/"ieb2") carry a tab strip under the title band.
    auto tabStrip = [](QPainter& p, double width) {
        p.fillRect(QRectF(1, kBandHeight, width - 2, 28), kPale);
        p.fillRect(QRectF(1, kBandHeight + 26, width - 2, 2), kPrimary);
    };
    Add(QStringLiteral("CreatTaskBack"), 570, 550, Kind::Jpg, [=](QPainter& p) {
        DrawDialogFrame(p, QSizeF(570, 550), QStringLiteral("Job Settings"));
        tabStrip(p, 570);
    });
    Add(QStringLiteral("ScheduleBack"), 488, 333, Kind::Jpg,
        [](QPainter& p) { DrawDialogFrame(p, QSizeF(488, 333), QStringLiteral("Schedule")); });
    Add(QStringLiteral("OptionBack"), 500, 385, Kind::Jpg, [=](QPainter& p) {
        DrawDialogFrame(p, QSizeF(500, 385), QStringLiteral("Options"));
        tabStrip(p, 500);
    });
    Add(QStringLiteral("FolderEditBack"), 330, 30, Kind::Jpg, [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 330, 30), Qt::white);
        DrawField(p, QRectF(0, 1, 330, 28));
    });
}

void DefineImages() {
    for (int i = 0; i < 31; ++i)
        Add(QStringLiteral("ImageList1_%1").arg(i), 16, 16, Kind::Png,
            [i](QPainter& p) { DrawStateImage(p, i); });
    // The direction pictures of the sync window's job button: empty, both ways, right, left.
    for (int i = 0; i < 4; ++i)
        Add(QStringLiteral("iml_button_%1").arg(i), 55, 16, Kind::Png, [i](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kPrimary);
            if (i == 1) {
                p.drawPath(ArrowPath(27.5, 50, 8, 3.5, 11, 8));
                p.drawPath(ArrowPath(27.5, 5, 8, 3.5, 11, 8));
            } else if (i == 2) {
                p.drawPath(ArrowPath(5, 50, 8, 3.5, 11, 8));
            } else if (i == 3) {
                p.drawPath(ArrowPath(50, 5, 8, 3.5, 11, 8));
            }
        });
    // Legend pictures: the state images they explain, side by side.
    const struct {
        const char* name;
        std::vector<int> images;
    } legends[] = {{"LegendMove", {12, 8}},  {"LegendCanMove", {14, 10}}, {"LegendCannotMove", {20}},
                   {"LegendDontMove", {18}}, {"LegendCanMoveAny", {6}},   {"LegendSame", {16}},
                   {"LegendConflict", {26}}, {"LegendDeleteHere", {28}},  {"LegendMoveFile", {30}}};
    for (const auto& legend : legends) {
        const int width = static_cast<int>(legend.images.size()) * 18 - 2;
        const auto images = legend.images;
        Add(QString::fromLatin1(legend.name), width, 16, Kind::Png, [images](QPainter& p) {
            for (std::size_t k = 0; k < images.size(); ++k) {
                p.save();
                p.translate(18.0 * static_cast<double>(k), 0);
                DrawStateImage(p, images[k]);
                p.restore();
            }
        });
    }
}

// The busy animation: a ring of dots with one bright dot running round.
QImage LodingFrame(int frame, int scale) {
    const int dots = 12;
    QImage image(32 * scale, 32 * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i) {
        const double angle = 2 * M_PI * i / dots;
        const int age = (frame - i + dots) % dots;
        const double t = age / static_cast<double>(dots - 1);
        p.setBrush(Mix(kPrimary, QColor(220, 230, 240), t));
        const double r = 2.6 - 1.0 * t;
        p.drawEllipse(QPointF(16 + 11 * std::sin(angle), 16 - 11 * std::cos(angle)), r, r);
    }
    return image;
}

// The application icon on a 256-unit canvas: a rounded blue square with the two chasing arrows.
// The same numbers give the scalable SVG and every PNG size of the icon theme.
struct IconArrow {
    QPointF from, to; // the arc's ends, travelling clockwise
    QPointF head[3];  // the arrow head at `to`
};
constexpr double kIconCentre = 128, kIconRadius = 70, kIconStroke = 24;

std::vector<IconArrow> IconArrows() {
    std::vector<IconArrow> arrows;
    for (int half = 0; half < 2; ++half) {
        const double start = (200 + half * 180) * M_PI / 180.0;
        const double end = start - 140 * M_PI / 180.0;
        auto at = [](double a) {
            return QPointF(kIconCentre + kIconRadius * std::cos(a), kIconCentre - kIconRadius * std::sin(a));
        };
        const QPointF tip = at(end);
        const QPointF dir(std::sin(end), std::cos(end));
        const QPointF normal(-dir.y(), dir.x());
        const double head = kIconStroke * 1.25;
        arrows.push_back({at(start), tip, {tip + dir * head, tip + normal * head, tip - normal * head}});
    }
    return arrows;
}

QString Num(double v) {
    return QString::number(v, 'f', 2);
}

QString IconSvg() {
    QString svg;
    QTextStream s(&svg);
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- Drawn by tools/pictures; do not edit. -->\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
      << "  <defs><linearGradient id=\"back\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
      << "<stop offset=\"0\" stop-color=\"" << kPrimaryLight.name() << "\"/>"
      << "<stop offset=\"1\" stop-color=\"" << kPrimaryDark.name() << "\"/></linearGradient></defs>\n"
      << "  <rect x=\"16\" y=\"16\" width=\"224\" height=\"224\" rx=\"48\" fill=\"url(#back)\"/>\n";
    for (const IconArrow& a : IconArrows()) {
        s << "  <path d=\"M " << Num(a.from.x()) << ' ' << Num(a.from.y()) << " A " << Num(kIconRadius) << ' '
          << Num(kIconRadius) << " 0 0 1 " << Num(a.to.x()) << ' ' << Num(a.to.y())
          << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" << Num(kIconStroke) << "\"/>\n"
          << "  <path d=\"M " << Num(a.head[0].x()) << ' ' << Num(a.head[0].y()) << " L "
          << Num(a.head[1].x()) << ' ' << Num(a.head[1].y()) << " L " << Num(a.head[2].x()) << ' '
          << Num(a.head[2].y()) << " Z\" fill=\"#ffffff\"/>\n";
    }
    s << "</svg>\n";
    return svg;
}

QImage IconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    QLinearGradient back(0, 16, 0, 240);
    back.setColorAt(0, kPrimaryLight);
    back.setColorAt(1, kPrimaryDark);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 48, 48);
    const QRectF box(kIconCentre - kIconRadius, kIconCentre - kIconRadius, 2 * kIconRadius, 2 * kIconRadius);
    for (const IconArrow& a : IconArrows()) {
        QPainterPath arc(a.from);
        const double startDeg = std::atan2(kIconCentre - a.from.y(), a.from.x() - kIconCentre) * 180 / M_PI;
        arc.arcTo(box, startDeg, -140);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, kIconStroke, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(arc);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(a.head, 3);
    }
    return image;
}

// resources/icon/: velmora.svg and velmora-<size>.png for the hicolor icon theme.
bool DrawIcon(const QDir& out) {
    out.mkpath(QStringLiteral("icon"));
    QFile svg(out.filePath(QStringLiteral("icon/velmora.svg")));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(IconSvg().toUtf8()) < 0)
        return false;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        if (!IconImage(size).save(out.filePath(QStringLiteral("icon/velmora-%1.png").arg(size)), "PNG"))
            return false;
    return true;
}

bool Render(const Picture& pic, int scale, const QString& file) {
    const QImage::Format format =
        pic.kind == Kind::Jpg ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    QImage image(pic.size * scale, format);
    image.fill(pic.kind == Kind::Jpg ? QColor(Qt::white) : QColor(Qt::transparent));
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        pic.draw(p);
    }
    if (pic.kind == Kind::Jpg)
        return image.save(file, "JPG", 94);
    return image.save(file, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_draw_pictures <resources folder> <frames folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QDir frames(QString::fromLocal8Bit(argv[2]));
    for (const char* sub : {"jpg", "png"})
        out.mkpath(QString::fromLatin1(sub));
    frames.mkpath(QStringLiteral("."));

    if (!DrawIcon(out)) {
        std::fprintf(stderr, "cannot write the icon\n");
        return 1;
    }
    DefineButtons();
    DefineMainWindow();
    DefineWindows();
    DefineImages();

    QFile qrc(out.filePath(QStringLiteral("velmora.qrc")));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream list(&qrc);
    list << "<!-- Written by tools/pictures/draw-pictures.sh; do not edit. -->\n<RCC>\n";
    for (const auto* prefix : {"JPG", "PNG"}) {
        const Kind kind = QLatin1String(prefix) == QLatin1String("JPG") ? Kind::Jpg : Kind::Png;
        const QString folder = kind == Kind::Jpg ? QStringLiteral("jpg") : QStringLiteral("png");
        const QString ext = kind == Kind::Jpg ? QStringLiteral(".jpg") : QStringLiteral(".png");
        list << "  <qresource prefix=\"/" << prefix << "\">\n";
        for (const auto& pic : pictures) {
            if (pic.kind != kind)
                continue;
            for (int scale = 1; scale <= 2; ++scale) {
                const QString name = pic.name + (scale == 2 ? QStringLiteral("@2x") : QString()) + ext;
                if (!Render(pic, scale, out.filePath(folder + QLatin1Char('/') + name))) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                    return 1;
                }
                list << "    <file alias=\"" << name << "\">" << folder << '/' << name << "</file>\n";
            }
        }
        list << "  </qresource>\n";
    }
    list << "  <qresource prefix=\"/GIF\">\n"
         << "    <file alias=\"Loding.gif\">gif/Loding.gif</file>\n"
         << "    <file alias=\"Loding@2x.gif\">gif/Loding@2x.gif</file>\n"
         << "  </qresource>\n</RCC>\n";

    for (int scale = 1; scale <= 2; ++scale)
        for (int f = 0; f < 12; ++f)
            if (!LodingFrame(f, scale).save(
                    frames.filePath(
                        QStringLiteral("loding%1x_%2.png").arg(scale).arg(f, 2, 10, QLatin1Char('0'))),
                    "PNG"))
                return 1;
    std::printf("%zu pictures drawn\n", pictures.size());
    return 0;
}
