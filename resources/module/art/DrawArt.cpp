// Draws the program's own pictures: toolbar strips, list and tab images, the
// tray banner, the logo, the wizard and about pictures and the window icons.
// The PNG files under data/ are its output and are kept in the repository;
// run it again (QT_QPA_PLATFORM=offscreen bv_drawart DATA_DIR) after changing a
// picture here.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <vector>

namespace {

enum class Glyph {
    Power,
    Disk,
    Tray,
    Exit,
    Log,
    Transfer,
    Shield,
    Toolbar,
    Tabs,
    Status,
    Pane,
    Board,
    Route,
    Ban,
    Speaker,
    Bubble,
    Gear,
    People,
    Person,
    Bell,
    Wand,
    Help,
    Update,
    Globe,
    Info,
    Kick,
    Plus,
    Pencil,
    Cross,
    Lock,
    Cascade,
    TileH,
    TileV,
    Arrange,
    Split,
    Window,
    Eraser,
    Folder,
    Copy,
    Check,
    Pause,
    Up,
    Down,
    NewWindow,
    Printer,
    NextPane,
    Server,
    Clock,
    Page
};

struct Art {
    Glyph glyph;
    QColor colour;
};

// What each command looks like wherever it has a picture.
const std::map<int, Art>& CommandArt() {
    static const std::map<int, Art> art = {
        {32772, {Glyph::Power, QColor(0, 150, 60)}},
        {32789, {Glyph::Disk, QColor(40, 80, 170)}},
        {32805, {Glyph::Tray, QColor(90, 90, 90)}},
        {32806, {Glyph::Window, QColor(40, 110, 190)}},
        {32804, {Glyph::Exit, QColor(190, 40, 40)}},
        {32812, {Glyph::Log, QColor(40, 80, 170)}},
        {32825, {Glyph::Transfer, QColor(0, 140, 140)}},
        {32842, {Glyph::Shield, QColor(200, 120, 0)}},
        {32847, {Glyph::Bell, QColor(200, 140, 0)}},
        {59392, {Glyph::Toolbar, QColor(90, 90, 90)}},
        {32784, {Glyph::Tabs, QColor(90, 90, 90)}},
        {59393, {Glyph::Status, QColor(90, 90, 90)}},
        {107, {Glyph::Pane, QColor(40, 110, 190)}},
        {32835, {Glyph::Board, QColor(0, 120, 170)}},
        {32827, {Glyph::Route, QColor(120, 60, 170)}},
        {32841, {Glyph::Route, QColor(120, 60, 170)}},
        {32815, {Glyph::Ban, QColor(200, 30, 30)}},
        {32843, {Glyph::Speaker, QColor(60, 60, 60)}},
        {32844, {Glyph::Bubble, QColor(200, 140, 0)}},
        {32771, {Glyph::Gear, QColor(80, 80, 100)}},
        {32845, {Glyph::Gear, QColor(80, 80, 100)}},
        {32785, {Glyph::People, QColor(0, 130, 80)}},
        {32782, {Glyph::Person, QColor(40, 90, 180)}},
        {32838, {Glyph::Bell, QColor(200, 140, 0)}},
        {32819, {Glyph::Wand, QColor(120, 60, 170)}},
        {32846, {Glyph::Wand, QColor(120, 60, 170)}},
        {32821, {Glyph::Wand, QColor(0, 130, 80)}},
        {32822, {Glyph::Wand, QColor(40, 90, 180)}},
        {57667, {Glyph::Help, QColor(40, 90, 180)}},
        {32855, {Glyph::Update, QColor(0, 140, 60)}},
        {32828, {Glyph::Globe, QColor(0, 110, 170)}},
        {57664, {Glyph::Info, QColor(40, 90, 180)}},
        {32810, {Glyph::Kick, QColor(190, 40, 40)}},
        {32811, {Glyph::Ban, QColor(150, 0, 80)}},
        {32816, {Glyph::Plus, QColor(200, 30, 30)}},
        {32817, {Glyph::Pencil, QColor(170, 110, 0)}},
        {32818, {Glyph::Cross, QColor(190, 40, 40)}},
        {32830, {Glyph::Lock, QColor(120, 90, 0)}},
        {57650, {Glyph::Cascade, QColor(40, 110, 190)}},
        {57651, {Glyph::TileH, QColor(40, 110, 190)}},
        {57652, {Glyph::TileV, QColor(40, 110, 190)}},
        {57649, {Glyph::Arrange, QColor(40, 110, 190)}},
        {57653, {Glyph::Split, QColor(40, 110, 190)}},
        {32807, {Glyph::Window, QColor(0, 130, 80)}},
        {32857, {Glyph::NewWindow, QColor(0, 130, 80)}},
        {32829, {Glyph::Gear, QColor(40, 80, 170)}},
        {32824, {Glyph::Eraser, QColor(190, 60, 120)}},
        {32854, {Glyph::Folder, QColor(200, 150, 30)}},
        {57634, {Glyph::Copy, QColor(60, 60, 60)}},
        {32848, {Glyph::Kick, QColor(150, 0, 80)}},
        {32849, {Glyph::Window, QColor(120, 60, 170)}},
        {32856, {Glyph::NewWindow, QColor(120, 60, 170)}},
        {32779, {Glyph::Check, QColor(0, 150, 60)}},
        {32780, {Glyph::Ban, QColor(200, 30, 30)}},
        {32778, {Glyph::Pause, QColor(120, 120, 120)}},
        {32790, {Glyph::Pause, QColor(120, 120, 120)}},
        {32776, {Glyph::Up, QColor(40, 90, 180)}},
        {32791, {Glyph::Up, QColor(40, 90, 180)}},
        {32777, {Glyph::Down, QColor(40, 90, 180)}},
        {32792, {Glyph::Down, QColor(40, 90, 180)}},
        {32773, {Glyph::Plus, QColor(0, 140, 60)}},
        {32793, {Glyph::Plus, QColor(0, 140, 60)}},
        {32796, {Glyph::Plus, QColor(0, 140, 60)}},
        {32774, {Glyph::Pencil, QColor(170, 110, 0)}},
        {32795, {Glyph::Pencil, QColor(170, 110, 0)}},
        {32798, {Glyph::Pencil, QColor(170, 110, 0)}},
        {32775, {Glyph::Cross, QColor(190, 40, 40)}},
        {32794, {Glyph::Cross, QColor(190, 40, 40)}},
        {32797, {Glyph::Cross, QColor(190, 40, 40)}},
        {32799, {Glyph::Pause, QColor(120, 120, 120)}},
        {32800, {Glyph::Cross, QColor(190, 40, 40)}},
        {32801, {Glyph::Person, QColor(40, 90, 180)}},
        {32802, {Glyph::Gear, QColor(80, 80, 100)}},
        {32803, {Glyph::Clock, QColor(170, 110, 0)}},
        {57600, {Glyph::NewWindow, QColor(40, 110, 190)}},
        {57607, {Glyph::Printer, QColor(60, 60, 60)}},
        {57680, {Glyph::NextPane, QColor(40, 110, 190)}},
        {32851, {Glyph::Log, QColor(40, 80, 170)}},
        {32832, {Glyph::Transfer, QColor(0, 140, 140)}},
        {32833, {Glyph::Ban, QColor(200, 30, 30)}},
        {32850, {Glyph::Board, QColor(0, 120, 170)}},
        {32853, {Glyph::Shield, QColor(200, 120, 0)}},
        {32834, {Glyph::Pane, QColor(40, 110, 190)}},
    };
    return art;
}

// What a glyph is drawn with: the painter, set to the glyph's outline pen and
// fill, the glyph's colours, and the shapes that several glyphs share. The
// glyphs are drawn in families of like shapes.
class CGlyphCanvas {
public:
    CGlyphCanvas(QPainter& painter, const QColor& colour)
        : m_painter(painter), m_colour(colour), m_dark(colour.darker(160)),
          m_light(colour.lighter(170)),
          m_pen(m_dark, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) {
        m_painter.setPen(m_pen);
        m_painter.setBrush(m_colour);
    }

    void Draw(Glyph g);

private:
    // Windows, bars and panes: the view commands and the window arrangements.
    void DrawWindowGlyphs(Glyph g);
    // Arrows and strokes: starting, leaving, moving and updating.
    void DrawArrowGlyphs(Glyph g);
    // Marks: add, delete, allow, refuse and hold.
    void DrawMarkGlyphs(Glyph g);
    // Things on a desk: pages, folders, the disk, the printer and the tools.
    void DrawDeskGlyphs(Glyph g);
    // Signs: security, sound, pop-ups, alerts, help and the network.
    void DrawSignGlyphs(Glyph g);
    // The server and who uses it: its settings, its wizards, accounts, groups
    // and sessions.
    void DrawServerGlyphs(Glyph g);

    // A stroke in the glyph's colour; the outline pen is back after it.
    void Line(qreal x1, qreal y1, qreal x2, qreal y2, qreal width = 1.6) {
        m_painter.setPen(QPen(m_colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
        m_painter.setPen(m_pen);
    }
    // A rectangle filled with `fill`, which stays the brush after it.
    void Box(const QBrush& fill, QRectF rect) {
        m_painter.setBrush(fill);
        m_painter.drawRect(rect);
    }
    // A white window with a title bar in the glyph's colour.
    void Window(QRectF frame) {
        Box(Qt::white, frame);
        Box(m_colour, QRectF(frame.left(), frame.top(), frame.width(), 3));
    }
    // A head over shoulders, the head centred on (x, y), `scale` times the
    // design size.
    void Person(qreal x, qreal y, qreal scale, const QColor& colour) {
        m_painter.setBrush(colour);
        m_painter.drawEllipse(QPointF(x, y), 2.4 * scale, 2.4 * scale);
        m_painter.drawChord(QRectF(x - 4.5 * scale, y + 2.6 * scale, 9 * scale, 9 * scale), 0,
                            180 * 16);
    }

    // A closed outline through `corners`, drawn with the pen and fill set.
    void Outline(std::initializer_list<QPointF> corners) {
        QPainterPath path;
        path.moveTo(*corners.begin());
        for (auto corner = corners.begin() + 1; corner != corners.end(); ++corner)
            path.lineTo(*corner);
        path.closeSubpath();
        m_painter.drawPath(path);
    }

    QPainter& m_painter;
    const QColor m_colour;
    const QColor m_dark;
    const QColor m_light;
    // The outline, which every shape but a stroke is drawn with.
    const QPen m_pen;
};

void CGlyphCanvas::Draw(Glyph g) {
    // Every glyph is named here, so the compiler points out one that no
    // family draws.
    switch (g) {
    case Glyph::Toolbar:
    case Glyph::Tabs:
    case Glyph::Status:
    case Glyph::Pane:
    case Glyph::Board:
    case Glyph::Cascade:
    case Glyph::TileH:
    case Glyph::TileV:
    case Glyph::Arrange:
    case Glyph::Split:
    case Glyph::Window:
    case Glyph::NewWindow:
    case Glyph::NextPane:
        DrawWindowGlyphs(g);
        break;
    case Glyph::Power:
    case Glyph::Tray:
    case Glyph::Exit:
    case Glyph::Transfer:
    case Glyph::Route:
    case Glyph::Update:
    case Glyph::Up:
    case Glyph::Down:
        DrawArrowGlyphs(g);
        break;
    case Glyph::Plus:
    case Glyph::Cross:
    case Glyph::Check:
    case Glyph::Ban:
    case Glyph::Pause:
        DrawMarkGlyphs(g);
        break;
    case Glyph::Disk:
    case Glyph::Log:
    case Glyph::Page:
    case Glyph::Folder:
    case Glyph::Copy:
    case Glyph::Printer:
    case Glyph::Pencil:
    case Glyph::Eraser:
    case Glyph::Clock:
    case Glyph::Lock:
        DrawDeskGlyphs(g);
        break;
    case Glyph::Shield:
    case Glyph::Speaker:
    case Glyph::Bubble:
    case Glyph::Bell:
    case Glyph::Help:
    case Glyph::Info:
    case Glyph::Globe:
        DrawSignGlyphs(g);
        break;
    case Glyph::Server:
    case Glyph::Gear:
    case Glyph::Wand:
    case Glyph::People:
    case Glyph::Person:
    case Glyph::Kick:
        DrawServerGlyphs(g);
        break;
    }
}

void CGlyphCanvas::DrawWindowGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Toolbar:
        Window(QRectF(1.5, 2.5, 13, 11));
        Box(m_light, QRectF(3, 7, 3, 3));
        m_painter.drawRect(QRectF(7, 7, 3, 3));
        break;
    case Glyph::Tabs:
        Box(m_light, QRectF(1.5, 3, 5, 3));
        Box(m_colour, QRectF(6.5, 3, 5, 3));
        Box(Qt::white, QRectF(1.5, 6, 13, 8));
        break;
    case Glyph::Status:
        Box(Qt::white, QRectF(1.5, 2.5, 13, 11));
        Box(m_colour, QRectF(1.5, 10.5, 13, 3));
        break;
    case Glyph::Pane:
        Box(Qt::white, QRectF(1.5, 2.5, 13, 11));
        Box(m_colour, QRectF(1.5, 2.5, 5, 11));
        break;
    case Glyph::Board:
        Box(Qt::white, QRectF(1.5, 2.5, 13, 11));
        m_painter.setBrush(m_colour);
        for (int i = 0; i < 3; ++i)
            m_painter.drawRect(QRectF(3.5 + i * 3.5, 12 - (i + 1) * 2.5, 2.5, (i + 1) * 2.5));
        break;
    case Glyph::Cascade:
        Window(QRectF(1.5, 1.5, 9, 7));
        Window(QRectF(5.5, 7.5, 9, 7));
        break;
    case Glyph::TileH:
        Window(QRectF(1.5, 1.5, 13, 6));
        Window(QRectF(1.5, 8.5, 13, 6));
        break;
    case Glyph::TileV:
        Window(QRectF(1.5, 1.5, 6, 13));
        Window(QRectF(8.5, 1.5, 6, 13));
        break;
    case Glyph::Arrange:
        for (int i = 0; i < 3; ++i)
            Window(QRectF(1 + i * 5, 10.5, 4, 4));
        break;
    case Glyph::Split:
        Box(Qt::white, QRectF(1.5, 1.5, 13, 13));
        Line(8, 1.5, 8, 14.5, 1.4);
        Line(1.5, 8, 14.5, 8, 1.4);
        break;
    case Glyph::Window:
        Window(QRectF(1.5, 2.5, 13, 11));
        break;
    case Glyph::NewWindow:
        Window(QRectF(1.5, 4.5, 10, 10));
        m_painter.setBrush(QColor(230, 180, 0));
        m_painter.drawEllipse(QPointF(12.5, 3.5), 2.5, 2.5);
        break;
    case Glyph::NextPane:
        Window(QRectF(1.5, 2.5, 13, 11));
        Line(5, 9.5, 11, 9.5, 1.8);
        Line(8.5, 7, 11, 9.5, 1.8);
        Line(8.5, 12, 11, 9.5, 1.8);
        break;
    default:
        break;
    }
}

void CGlyphCanvas::DrawArrowGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Power:
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(m_colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
        m_painter.drawLine(QPointF(8, 1.5), QPointF(8, 8));
        break;
    case Glyph::Tray:
        Box(m_light, QRectF(1.5, 10, 13, 4.5));
        Line(8, 1.5, 8, 8.5, 2);
        Line(5, 5.5, 8, 8.5, 2);
        Line(11, 5.5, 8, 8.5, 2);
        break;
    case Glyph::Exit:
        Box(m_light, QRectF(2, 1.5, 8, 13));
        Line(7, 8, 14.5, 8, 2);
        Line(12, 5.5, 14.5, 8, 2);
        Line(12, 10.5, 14.5, 8, 2);
        break;
    case Glyph::Transfer:
        Line(5, 14, 5, 3, 2.2);
        Line(2, 6, 5, 2.5, 2.2);
        Line(8, 6, 5, 2.5, 2.2);
        m_painter.setPen(QPen(m_dark, 2.2, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(QPointF(11, 2), QPointF(11, 13));
        m_painter.drawLine(QPointF(8, 10), QPointF(11, 13.5));
        m_painter.drawLine(QPointF(14, 10), QPointF(11, 13.5));
        break;
    case Glyph::Route:
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(m_colour, 1.6, Qt::DashLine));
        m_painter.drawLine(QPointF(3, 13), QPointF(8, 8));
        m_painter.drawLine(QPointF(8, 8), QPointF(13, 3));
        m_painter.setPen(m_pen);
        m_painter.setBrush(m_colour);
        m_painter.drawEllipse(QPointF(3, 13), 2, 2);
        m_painter.drawEllipse(QPointF(8, 8), 2, 2);
        m_painter.drawEllipse(QPointF(13, 3), 2, 2);
        break;
    case Glyph::Update:
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(m_colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 280 * 16);
        m_painter.setPen(m_pen);
        m_painter.setBrush(m_colour);
        Outline({{14.5, 2}, {14.5, 7.5}, {9, 7.5}});
        break;
    case Glyph::Up:
    case Glyph::Down:
        m_painter.save();
        if (g == Glyph::Down) {
            m_painter.translate(0, 16);
            m_painter.scale(1, -1);
        }
        Outline({{8, 1.5}, {14, 8}, {10.5, 8}, {10.5, 14.5}, {5.5, 14.5}, {5.5, 8}, {2, 8}});
        m_painter.restore();
        break;
    default:
        break;
    }
}

void CGlyphCanvas::DrawMarkGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Plus:
        m_painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        m_painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
        m_painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case Glyph::Cross:
        m_painter.setPen(QPen(m_colour, 3, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        m_painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case Glyph::Check:
        m_painter.setPen(QPen(m_colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPolyline(
            QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
        break;
    case Glyph::Ban:
        m_painter.setBrush(Qt::white);
        m_painter.setPen(QPen(m_colour, 2.2));
        m_painter.drawEllipse(QRectF(2, 2, 12, 12));
        m_painter.drawLine(QPointF(4, 12), QPointF(12, 4));
        break;
    case Glyph::Pause:
        m_painter.drawRect(QRectF(3.5, 2.5, 3, 11));
        m_painter.drawRect(QRectF(9.5, 2.5, 3, 11));
        break;
    default:
        break;
    }
}

void CGlyphCanvas::DrawDeskGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Disk:
        m_painter.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
        Box(Qt::white, QRectF(4.5, 2.5, 7, 4));
        Box(m_light, QRectF(4.5, 9, 7, 4.5));
        break;
    case Glyph::Log:
    case Glyph::Page:
        Box(Qt::white, QRectF(2.5, 1.5, 11, 13));
        for (int y = 4; y <= 12; y += 2)
            Line(4.5, y, y == 12 ? 9 : 11.5, y, 1.1);
        break;
    case Glyph::Folder:
        Outline({{1.5, 3}, {6, 3}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1.5, 13.5}});
        break;
    case Glyph::Copy:
        Box(Qt::white, QRectF(1.5, 1.5, 8, 10));
        Box(m_light, QRectF(6.5, 4.5, 8, 10));
        break;
    case Glyph::Printer:
        Box(Qt::white, QRectF(4.5, 1.5, 7, 5));
        m_painter.setBrush(m_colour);
        m_painter.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1, 1);
        Box(Qt::white, QRectF(4.5, 10, 7, 4.5));
        break;
    case Glyph::Pencil:
        Outline({{11, 1.5}, {14.5, 5}, {5, 14.5}, {1.5, 14.5}, {1.5, 11}});
        break;
    case Glyph::Eraser:
        m_painter.save();
        m_painter.translate(8, 8);
        m_painter.rotate(-40);
        m_painter.drawRoundedRect(QRectF(-6.5, -3, 13, 6), 1, 1);
        Box(Qt::white, QRectF(-6.5, -3, 4.5, 6));
        m_painter.restore();
        break;
    case Glyph::Clock:
        m_painter.setBrush(Qt::white);
        m_painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        Line(8, 8, 8, 4, 1.6);
        Line(8, 8, 11, 9.5, 1.6);
        break;
    case Glyph::Lock:
        m_painter.setBrush(Qt::NoBrush);
        m_painter.setPen(QPen(m_dark, 1.8));
        m_painter.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        m_painter.drawLine(QPointF(4.5, 6), QPointF(4.5, 7.5));
        m_painter.drawLine(QPointF(11.5, 6), QPointF(11.5, 7.5));
        m_painter.setPen(m_pen);
        m_painter.setBrush(m_colour);
        m_painter.drawRoundedRect(QRectF(2.5, 7, 11, 7.5), 1, 1);
        break;
    default:
        break;
    }
}

void CGlyphCanvas::DrawSignGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Shield: {
        QPainterPath path;
        path.moveTo(8, 1.5);
        path.lineTo(14, 4);
        path.cubicTo(14, 10, 11, 13, 8, 15);
        path.cubicTo(5, 13, 2, 10, 2, 4);
        path.closeSubpath();
        m_painter.drawPath(path);
        Box(m_light, QRectF(6.5, 4.5, 3, 5));
        m_painter.drawRect(QRectF(6.5, 10.5, 3, 2));
        break;
    }
    case Glyph::Speaker:
        Outline({{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}});
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
        m_painter.drawArc(QRectF(7, 3, 8, 10), -60 * 16, 120 * 16);
        break;
    case Glyph::Bubble: {
        m_painter.setBrush(m_light);
        m_painter.drawRoundedRect(QRectF(1.5, 2, 13, 9), 3, 3);
        QPainterPath tail;
        tail.moveTo(4, 10.5);
        tail.lineTo(4, 14.5);
        tail.lineTo(8, 10.5);
        m_painter.drawPath(tail);
        Box(m_colour, QRectF(7, 4, 2, 3.5));
        break;
    }
    case Glyph::Bell: {
        QPainterPath path;
        path.moveTo(3, 12);
        path.cubicTo(5, 10, 3.5, 2.5, 8, 2.5);
        path.cubicTo(12.5, 2.5, 11, 10, 13, 12);
        path.closeSubpath();
        m_painter.drawPath(path);
        m_painter.drawEllipse(QPointF(8, 13.5), 1.6, 1.6);
        break;
    }
    case Glyph::Help:
    case Glyph::Info: {
        m_painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        m_painter.setPen(Qt::white);
        QFont f("Noto Sans");
        f.setPixelSize(11);
        f.setBold(true);
        m_painter.setFont(f);
        m_painter.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, g == Glyph::Help ? "?" : "i");
        break;
    }
    case Glyph::Globe:
        m_painter.setBrush(m_light);
        m_painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawEllipse(QRectF(5, 1.5, 6, 13));
        m_painter.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        break;
    default:
        break;
    }
}

void CGlyphCanvas::DrawServerGlyphs(Glyph g) {
    switch (g) {
    case Glyph::Server:
        for (int i = 0; i < 3; ++i) {
            m_painter.setBrush(i == 1 ? m_light : m_colour);
            m_painter.drawRoundedRect(QRectF(2.5, 1.5 + i * 4.5, 11, 4), 1, 1);
            m_painter.setBrush(QColor(0, 220, 0));
            m_painter.drawEllipse(QPointF(11, 3.5 + i * 4.5), 0.9, 0.9);
        }
        break;
    case Glyph::Gear: {
        QPainterPath path;
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const double r = (i % 2) ? 7.0 : 5.2;
            const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        m_painter.drawPath(path);
        m_painter.setBrush(Qt::white);
        m_painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        break;
    }
    case Glyph::Wand:
        Line(2.5, 13.5, 10, 6, 2.4);
        m_painter.setPen(QPen(QColor(230, 180, 0), 1.4, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(QPointF(12, 1.5), QPointF(12, 6.5));
        m_painter.drawLine(QPointF(9.5, 4), QPointF(14.5, 4));
        m_painter.drawLine(QPointF(10.3, 2.3), QPointF(13.7, 5.7));
        m_painter.drawLine(QPointF(13.7, 2.3), QPointF(10.3, 5.7));
        break;
    case Glyph::People:
        Person(10.5, 4.5, 0.85, m_light);
        Person(6, 5.5, 1.0, m_colour);
        break;
    case Glyph::Person:
        Person(8, 4.5, 1.1, m_colour);
        break;
    case Glyph::Kick:
        Person(6, 4.5, 0.95, QColor(90, 90, 90));
        m_painter.setPen(QPen(m_colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        m_painter.drawLine(QPointF(10, 9), QPointF(14.5, 13.5));
        m_painter.drawLine(QPointF(14.5, 9), QPointF(10, 13.5));
        break;
    default:
        break;
    }
}

// Each glyph is designed on a 16 x 16 grid; the painter is scaled to the cell.
void DrawGlyph(QPainter& p, Glyph g, const QColor& c) {
    CGlyphCanvas(p, c).Draw(g);
}

QImage Cell(int w, int h, const QColor& background) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

// A picture for a bitmap that the windows cut with a key (mask) colour. The
// art is drawn on a see-through canvas; then every pixel that is mostly
// see-through becomes exactly the key colour and every other one takes its
// own colour at full strength. So no edge is blended into the key colour
// (which would leave a fringe of it around each image once the key is made
// see-through), and no pixel of an image equals the key colour by chance.
QImage OnKey(const QImage& art, const QColor& key) {
    QImage out = art.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = key.rgb();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) < 128) {
                line[x] = keyRgb;
                continue;
            }
            int blue = qBlue(pixel);
            if ((pixel & 0xFFFFFF) == (keyRgb & 0xFFFFFF))
                blue += blue > 0 ? -1 : 1;
            line[x] = qRgb(qRed(pixel), qGreen(pixel), blue);
        }
    }
    return out;
}

// Paints one glyph scaled into (x, y, size, size) of the image.
void Put(QImage& image, int x, int y, int size, Glyph g, const QColor& c, bool hot = false) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (hot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 240, 190));
        p.drawRoundedRect(QRectF(x + 0.5, y + 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    }
    p.translate(x, y);
    p.scale(size / 16.0, size / 16.0);
    DrawGlyph(p, g, hot ? c.lighter(115) : c);
}

// The art in grey, see-through where it was (the disabled look).
QImage Greyed(const QImage& art) {
    QImage out = art.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return out;
}

// The colour every toolbar strip is drawn on (the resource module makes it
// see-through when it loads a toolbar).
constexpr QRgb kToolbarFace = 0xFFC0C0C0;

// A toolbar: the strip holds one image per distinct command, in entry order,
// on the toolbar face colour. The toolbars that the windows show from bitmaps
// of their own (normal, hot and disabled pictures) get those bitmaps too, on
// `bitmapKey`.
void Toolbar(const QString& dir, int id, int w, int h, const std::vector<int>& entries,
             const QColor& bitmapKey = QColor(), const QString& hotFile = {},
             const QString& normalFile = {}, const QString& disabledFile = {}) {
    std::vector<int> images;
    QString list =
        QString(
            "# Toolbar %1: image size, then one command id a line (0 = separator).\nSIZE %2 %3\n")
            .arg(id)
            .arg(w)
            .arg(h);
    for (int e : entries) {
        list += QString::number(e) + "\n";
        if (e != 0)
            images.push_back(e);
    }
    for (bool hot : {false, true}) {
        if (hot && hotFile.isEmpty())
            continue;
        QImage strip = Cell(w * int(images.size()), h, Qt::transparent);
        const int size = std::min(w, h);
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Art& art = CommandArt().at(images[i]);
            Put(strip, int(i) * w + (w - size) / 2, (h - size) / 2, size, art.glyph, art.colour,
                hot);
        }
        if (!hot)
            OnKey(strip, QColor::fromRgb(kToolbarFace))
                .save(dir + QString("/toolbars/%1.png").arg(id));
        if (hot)
            OnKey(strip, bitmapKey).save(dir + hotFile);
        else if (!normalFile.isEmpty())
            OnKey(strip, bitmapKey).save(dir + normalFile);
        if (!hot && !disabledFile.isEmpty())
            OnKey(Greyed(strip), bitmapKey).save(dir + disabledFile);
    }
    QFile file(dir + QString("/toolbars/%1.toolbar").arg(id));
    file.open(QIODevice::WriteOnly);
    file.write(list.toUtf8());
}

// An image list strip of 16-pixel images.
void Strip(const QString& file, const std::vector<Art>& arts, const QColor& background,
           int size = 16) {
    QImage strip = Cell(size * int(arts.size()), size, Qt::transparent);
    for (std::size_t i = 0; i < arts.size(); ++i)
        Put(strip, int(i) * size, 0, size, arts[i].glyph, arts[i].colour);
    OnKey(strip, background).save(file);
}

// The built-in pictures, or the Korean language pack's own under the same ids.
enum class Edition { BuiltIn, Korean };

QImage Icon(Glyph g, const QColor& c, const QColor& badge = QColor(),
            Edition edition = Edition::BuiltIn) {
    QImage image = Cell(32, 32, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient grad(0, 0, 0, 32);
    if (edition == Edition::Korean) {
        // Red over blue, as the pack's edition is marked.
        grad.setColorAt(0, QColor(205, 46, 58));
        grad.setColorAt(1, QColor(0, 71, 160));
    } else {
        grad.setColorAt(0, QColor(70, 120, 200));
        grad.setColorAt(1, QColor(30, 60, 130));
    }
    p.setBrush(grad);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.scale(2, 2);
    DrawGlyph(p, g, c);
    if (badge.isValid()) {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(badge);
        p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
    }
    return image;
}

// Icons: the program (128), the window kinds (129-134, 166), tray (137-139, 145),
// state (141-144), and the two about icons (163, 164). The Korean pack has
// its own of all but the program's and the session windows' (129, 166).
void Icons(const QString& dir, Edition edition) {
    QDir(dir).mkpath("icons");
    const bool builtIn = edition == Edition::BuiltIn;
    auto save = [&](const QImage& image, int id) {
        image.save(dir + QString("/icons/%1.png").arg(id));
    };
    if (builtIn)
        save(Icon(Glyph::Server, QColor(230, 230, 240)), 128);
    // The session windows (129 in the main window, 166 on their own), the
    // server log (130) and a group's log (131).
    if (builtIn) {
        save(Icon(Glyph::Person, QColor(120, 220, 150)), 129);
        save(Icon(Glyph::Person, QColor(120, 220, 150)), 166);
    }
    save(Icon(Glyph::Log, QColor(40, 80, 170), {}, edition), 130);
    save(Icon(Glyph::People, QColor(120, 220, 150), {}, edition), 131);
    save(Icon(Glyph::Ban, QColor(240, 80, 80), {}, edition), 132);
    save(Icon(Glyph::Transfer, QColor(120, 230, 230), {}, edition), 133);
    save(Icon(Glyph::Board, QColor(150, 210, 250), {}, edition), 134);
    const QColor states[] = {QColor(0, 200, 0), QColor(250, 200, 0), QColor(0, 160, 255),
                             QColor(220, 0, 0)};
    const int tray[] = {137, 138, 139, 145};
    const int state[] = {141, 142, 143, 144};
    for (int i = 0; i < 4; ++i) {
        save(Icon(Glyph::Server, QColor(230, 230, 240), states[i], edition), tray[i]);
        QImage dot = Cell(16, 16, Qt::transparent);
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(states[i].darker(150), 1));
        p.setBrush(states[i]);
        if (builtIn)
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        else
            p.drawPolygon(
                QPolygonF({QPointF(8, 1.5), QPointF(14.5, 8), QPointF(8, 14.5), QPointF(1.5, 8)}));
        p.end();
        save(dot, state[i]);
    }
    save(Icon(Glyph::Globe, QColor(150, 210, 250), {}, edition), 140);
    save(Icon(Glyph::Shield, QColor(250, 190, 60), {}, edition), 146);
    save(Icon(Glyph::Info, QColor(230, 230, 240), {}, edition), 163);
    save(Icon(Glyph::Update, QColor(120, 230, 150), {}, edition), 164);
}

// The toolbars and the menus' images, which share the commands' pictures.
void DrawToolbars(const QString& dir) {
    // Menu images of the main window.
    Toolbar(dir, 129, 16, 15,
            {32772, 32789, 0,     32805, 32806, 32804, 0,     32812, 32825, 32842, 0,     59392,
             32784, 59393, 107,   0,     32835, 32827, 32815, 32843, 32844, 0,     32771, 32785,
             32782, 32838, 0,     32819, 32821, 32822, 0,     32851, 32832, 32833, 32850, 32853,
             32834, 0,     57667, 32855, 32828, 57664, 0,     32810, 32811, 32816, 0,     32817,
             32818, 32830, 0,     57650, 57651, 57652, 57649, 57653});
    // Menu images of the right-click menus.
    Toolbar(dir, 136, 16, 15,
            {32807, 32857, 0,     32810, 32811, 32816, 0,     32841, 32782, 32785,
             0,     32848, 32849, 32856, 0,     32817, 32818, 32830, 0,     32829,
             0,     32824, 32854, 57634, 0,     32779, 32780, 32778, 32776, 32777,
             32773, 32774, 32775, 0,     32790, 32791, 32792, 32793, 32794, 32795,
             0,     32796, 32797, 32798, 0,     32799, 32800, 32801, 32802, 32803});
    // The main toolbar: 35 x 35 buttons, normal and hot pictures on white
    // (their mask colour).
    Toolbar(dir, 128, 35, 35, {32772, 0, 32812, 32825, 0, 32845, 0, 32847, 0, 32846, 0, 32804},
            Qt::white, "/bitmaps/151.png", "/bitmaps/150.png");
    // The black list window's toolbar: 24 x 24, normal, hot and disabled
    // pictures on blue (their mask colour).
    Toolbar(dir, 141, 24, 24, {32816, 32817, 32818, 0, 32830}, QColor(0, 0, 255),
            "/bitmaps/154.png", "/bitmaps/153.png", "/bitmaps/155.png");
}

// The image lists of the tabs, trees and lists.
void DrawImageStrips(const QString& dir) {
    // Window tab images (0 server log, 2 black list, 3 transfers, 5 board),
    // which the connection board's tree shares: 0 its root and branches, 1 the
    // group branch, 6 sessions in their own home, 7 sessions in another
    // member's home.
    Strip(dir + "/bitmaps/156.png",
          {{Glyph::Server, QColor(80, 80, 100)},
           {Glyph::People, QColor(0, 130, 80)},
           {Glyph::Ban, QColor(200, 30, 30)},
           {Glyph::Transfer, QColor(0, 140, 140)},
           {Glyph::Log, QColor(0, 130, 80)},
           {Glyph::Board, QColor(0, 120, 170)},
           {Glyph::Person, QColor(0, 130, 80)},
           {Glyph::Person, QColor(40, 90, 180)},
           {Glyph::Folder, QColor(200, 150, 30)}},
          QColor(0, 0, 255));
    // IP rule images: allow, allow off, deny, deny off (black = mask).
    Strip(dir + "/bitmaps/131.png",
          {{Glyph::Check, QColor(0, 160, 60)},
           {Glyph::Check, QColor(150, 150, 150)},
           {Glyph::Ban, QColor(210, 30, 30)},
           {Glyph::Ban, QColor(150, 150, 150)}},
          Qt::black);
    // Session list images (13), by the session's state: connected, logged in,
    // uploading, downloading; then logged in, uploading and downloading in the
    // group folder (+3), in another member's home (+6) and in a virtual folder
    // (+9), each place in its own colour.
    {
        const QColor normal(40, 90, 180), group(0, 130, 80), other(190, 110, 0),
            virtualFolder(0, 130, 150);
        Strip(dir + "/bitmaps/137.png",
              {{Glyph::Person, QColor(150, 150, 150)},
               {Glyph::Person, normal},
               {Glyph::Up, normal},
               {Glyph::Down, normal},
               {Glyph::People, group},
               {Glyph::Up, group},
               {Glyph::Down, group},
               {Glyph::Folder, other},
               {Glyph::Up, other},
               {Glyph::Down, other},
               {Glyph::Globe, virtualFolder},
               {Glyph::Up, virtualFolder},
               {Glyph::Down, virtualFolder}},
              Qt::black);
    }
    // Log line images, one per line kind (letters "iSDUCRE?"): plain text,
    // server, download, upload, client command, server reply, error, hint.
    Strip(dir + "/bitmaps/138.png",
          {{Glyph::Info, QColor(40, 90, 180)},
           {Glyph::Server, QColor(80, 80, 100)},
           {Glyph::Down, QColor(40, 90, 180)},
           {Glyph::Up, QColor(0, 140, 60)},
           {Glyph::Person, QColor(0, 130, 80)},
           {Glyph::Transfer, QColor(0, 140, 140)},
           {Glyph::Cross, QColor(190, 40, 40)},
           {Glyph::Bell, QColor(200, 140, 0)}},
          Qt::black);
    // Settings tab images.
    Strip(dir + "/bitmaps/139.png",
          {{Glyph::Person, QColor(40, 90, 180)},
           {Glyph::Gear, QColor(80, 80, 100)},
           {Glyph::Clock, QColor(170, 110, 0)},
           {Glyph::Folder, QColor(200, 150, 30)},
           {Glyph::Shield, QColor(200, 120, 0)},
           {Glyph::Log, QColor(40, 80, 170)},
           {Glyph::Globe, QColor(0, 110, 170)}},
          QColor(0, 0, 255));
    // Navigation pane tabs: server page, connections page (white = mask).
    Strip(dir + "/bitmaps/140.png",
          {{Glyph::Server, QColor(80, 80, 100)}, {Glyph::People, QColor(0, 130, 80)}}, Qt::white);
    // Alert settings tree: the four event groups (server, group, own
    // account, another member's home) and an event; then the same five
    // brighter, as a selected node shows them.
    {
        const std::vector<Art> tree = {{Glyph::Server, QColor(80, 80, 100)},
                                       {Glyph::People, QColor(0, 130, 80)},
                                       {Glyph::Person, QColor(40, 90, 180)},
                                       {Glyph::Folder, QColor(190, 110, 0)},
                                       {Glyph::Bell, QColor(200, 140, 0)}};
        std::vector<Art> both = tree;
        for (const Art& art : tree)
            both.push_back({art.glyph, art.colour.lighter(140)});
        Strip(dir + "/bitmaps/157.png", both, QColor(0, 0, 255));
    }
}

// The pictures of their own: the tray banner, the logo, the about and
// off-line pictures and the wizards'.
void DrawPictures(const QString& dir) {
    QFont font("Noto Sans");
    // Tray menu banner: 20 x 140, the name written upwards.
    {
        QImage banner = Cell(20, 140, Qt::black);
        QPainter p(&banner);
        QLinearGradient grad(0, 140, 0, 0);
        grad.setColorAt(0, QColor(30, 60, 140));
        grad.setColorAt(1, QColor(0, 0, 0));
        p.fillRect(banner.rect(), grad);
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(255, 210, 80));
        p.translate(15, 136);
        p.rotate(-90);
        p.drawText(0, 0, "Brevaned");
        p.end();
        banner.save(dir + "/bitmaps/149.png");
    }
    // Logo of the rebar: 75 x 35.
    {
        QImage logo = Cell(75, 35, QColor(255, 255, 255));
        Put(logo, 1, 9, 17, Glyph::Server, QColor(40, 80, 170));
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        font.setPixelSize(11);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
        p.setFont(font);
        p.setPen(QColor(30, 60, 140));
        p.drawText(QRect(19, 0, 56, 35), Qt::AlignVCenter | Qt::AlignLeft, "Brevaned");
        p.end();
        logo.save(dir + "/bitmaps/164.png");
    }
    // Rolling picture of the about box (blue is transparent).
    {
        QImage about = Cell(96, 64, Qt::transparent);
        Put(about, 24, 8, 48, Glyph::Server, QColor(40, 80, 170));
        OnKey(about, QColor(0, 0, 255)).save(dir + "/bitmaps/162.png");
    }
    // Off-line picture: 158 x 158.
    {
        QImage offline = Cell(158, 158, QColor(240, 240, 240));
        Put(offline, 31, 20, 96, Glyph::Power, QColor(190, 40, 40));
        offline.save(dir + "/bitmaps/152.png");
    }
    // Wizard pictures: setup, add group, add account.
    const std::pair<int, Art> wizards[] = {{143, {Glyph::Wand, QColor(120, 60, 170)}},
                                           {144, {Glyph::People, QColor(0, 130, 80)}},
                                           {145, {Glyph::Person, QColor(40, 90, 180)}}};
    for (const auto& [id, art] : wizards) {
        QImage picture = Cell(164, 314, QColor(255, 255, 255));
        {
            QPainter p(&picture);
            QLinearGradient grad(0, 0, 0, 314);
            grad.setColorAt(0, QColor(40, 80, 170));
            grad.setColorAt(1, QColor(200, 220, 250));
            p.fillRect(picture.rect(), grad);
        }
        Put(picture, 34, 40, 96, art.glyph, art.colour.lighter(150));
        picture.save(dir + QString("/bitmaps/%1.png").arg(id));
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bv_drawart DATA_DIR [PACK_DATA_DIR]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (const char* sub : {"toolbars", "bitmaps", "icons"})
        QDir(dir).mkpath(sub);

    DrawToolbars(dir);
    DrawImageStrips(dir);
    DrawPictures(dir);

    Icons(dir, Edition::BuiltIn);
    // The Korean pack's pictures, when its data folder is given.
    if (argc > 2)
        Icons(QString::fromLocal8Bit(argv[2]), Edition::Korean);
    return 0;
}
