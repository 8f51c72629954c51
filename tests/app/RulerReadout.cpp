#include "RulerReadout.h"

#include "app/Composition.h"
#include "ascan/CCTL_MeasDisp.h"
#include "bscan/LiveShotTable.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchStyle.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_Ruler.h"
#include "support/DrawnText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace programtest {

QRect BScanOnScreen::HorizontalRuler() const
{
    return QRect(control.topLeft(), QSize(control.width(), CCTLT_BScan::TopMargin));
}

QRect BScanOnScreen::VerticalRuler() const
{
    return QRect(control.topLeft() + QPoint(0, CCTLT_BScan::TopMargin),
                 QSize(CCTLT_BScan::LeftMargin, control.height() - CCTLT_BScan::TopMargin));
}

QPoint BScanOnScreen::PictureOrigin() const
{
    return control.topLeft() + QPoint(CCTLT_BScan::LeftMargin, CCTLT_BScan::TopMargin);
}

namespace {

const QString Characters = QStringLiteral("-0123456789.");

// How much of the marker's red a pixel holds: red text on the ruler's
// background keeps red near 255 and loses green; the ticks, the labels
// and the background hold none.
double RedInk(QRgb p)
{
    if (qRed(p) < 236)
        return 0.0;
    const int background = qGreen(CCTL_Ruler::Background);
    return std::clamp(double(background - qGreen(p)) / background, 0.0, 1.0);
}

// The ruler's font: the language's interface family, 8 points bold at 96 DPI.
QFont RulerFont()
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

// How a text is drawn where it is read: on what, how much of its colour a
// pixel holds, and the text drawn with its pen at a place along the line.
struct TextLook
{
    QRgb background;
    std::function<double(QRgb)> ink;
    std::function<void(QPainter&, const QString&, int pen)> draw;
    QString characters = Characters;
};

class Reader
{
public:
    // marker: a column (row, reading upwards) of the strip to leave out, -1 none.
    Reader(const QImage& shot, const QRect& strip, bool horizontal, int marker, TextLook look)
        : m_strip(strip), m_horizontal(horizontal), m_marker(marker), m_look(std::move(look))
    {
        m_ink.assign(std::size_t(strip.width() * strip.height()), 0.0);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if (!onBar(x, y) && shot.valid(strip.left() + x, strip.top() + y))
                    m_ink[std::size_t(y * strip.width() + x)] = m_look.ink(shot.pixel(strip.left() + x, strip.top() + y));
    }

    QString Read() const
    {
        // Where the text's ink begins along its reading direction.
        int first = -1;
        for (int i = 0; i < length() && first < 0; ++i) {
            const int at = m_horizontal ? i : length() - 1 - i;
            for (int j = 0; j < across(); ++j)
                if (inkAt(at, j) > 0.25) {
                    first = at;
                    break;
                }
        }
        if (first < 0)
            return {};
        QString best;
        double bestScore = std::numeric_limits<double>::max();
        // The pen starts a pixel or two before the first ink.
        for (int d = -3; d <= 1; ++d) {
            const int pen = m_horizontal ? first + d : first - d + 1;
            double score = 0.0;
            const QString text = readFrom(pen, score);
            if (!text.isEmpty() && score < bestScore) {
                bestScore = score;
                best = text;
            }
        }
        return best;
    }

private:
    int length() const { return m_horizontal ? m_strip.width() : m_strip.height(); }
    int across() const { return m_horizontal ? m_strip.height() : m_strip.width(); }
    double inkAt(int along, int acrossAt) const
    {
        const int x = m_horizontal ? along : acrossAt;
        const int y = m_horizontal ? acrossAt : along;
        return m_ink[std::size_t(y * m_strip.width() + x)];
    }
    bool onBar(int x, int y) const { return m_marker >= 0 && (m_horizontal ? x == m_marker : y == m_marker); }

    // The text drawn as it is drawn there, its pen at `pen` along the line.
    double mismatch(const QString& text, int pen) const
    {
        QImage drawn(m_strip.size(), QImage::Format_RGB32);
        drawn.fill(m_look.background);
        {
            QPainter p(&drawn);
            m_look.draw(p, text, pen);
        }
        double sum = 0.0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (!onBar(x, y))
                    sum += std::fabs(m_look.ink(drawn.pixel(x, y)) - m_ink[std::size_t(y * m_strip.width() + x)]);
        return sum;
    }

    // One character after the other while each explains more of the ink.
    QString readFrom(int pen, double& score) const
    {
        QString text;
        score = mismatch(text, pen);
        for (int n = 0; n < 12; ++n) {
            QString next;
            double nextScore = score;
            for (const QChar c : m_look.characters) {
                const QString candidate = text + c;
                const double s = mismatch(candidate, pen);
                if (s < nextScore) {
                    nextScore = s;
                    next = candidate;
                }
            }
            if (next.isEmpty() || nextScore > score - 1.0)
                break;
            text = next;
            score = nextScore;
        }
        return text;
    }

    QRect m_strip;
    bool m_horizontal;
    int m_marker;
    TextLook m_look;
    std::vector<double> m_ink;
};

} // namespace

QString ReadRulerMarker(const QImage& shot, const BScanOnScreen& b, bool horizontal, QPoint pointer)
{
    const QRect strip = horizontal ? b.HorizontalRuler() : b.VerticalRuler();
    const int marker = horizontal ? pointer.x() - strip.left() : pointer.y() - strip.top();
    TextLook look{CCTL_Ruler::Background, RedInk, [horizontal](QPainter& p, const QString& text, int pen) {
                      p.setFont(RulerFont());
                      p.setPen(QColor::fromRgb(CCTL_Ruler::MarkerColour));
                      if (horizontal) {
                          p.drawText(pen, CCTL_Ruler::TextBaseline, text);
                      } else {
                          // Read upwards from the pen, its baseline at x = 13.
                          p.translate(CCTL_Ruler::TextBaseline, pen);
                          p.rotate(-90.0);
                          p.drawText(0, 0, text);
                      }
                  }};
    return Reader(shot, strip, horizontal, marker, std::move(look)).Read();
}

namespace {

// How much of the labels' colour a pixel holds against the background.
double LabelInk(QRgb p)
{
    const int background = qGreen(CCTL_Ruler::Background), label = qGreen(CCTL_Ruler::LabelColour);
    if (qBlue(p) < qRed(p))
        return 0.0;
    return std::clamp(double(background - qGreen(p)) / (background - label), 0.0, 1.0);
}

void DrawLabel(QPainter& p, const QString& text, int pen, int baseline)
{
    p.setFont(RulerFont());
    p.setPen(QColor::fromRgb(CCTL_Ruler::LabelColour));
    p.drawText(pen, baseline, text);
}

} // namespace

testsupport::InkTest RulerLabelInk()
{
    return testsupport::InkOf(CCTL_Ruler::LabelColour, 90);
}

QString ReadRulerLabel(const QImage& shot, const QRect& area, int tick)
{
    // The tick's own column is no part of its label (which stands beside
    // it): it is left out of the ink and of the candidates alike.
    const int column = tick < 0 ? -1 : tick - area.left();
    TextLook look{CCTL_Ruler::Background, LabelInk,
                  [](QPainter& p, const QString& text, int pen) { DrawLabel(p, text, pen, CCTL_Ruler::TextBaseline); }};
    return Reader(shot, area, true, column, std::move(look)).Read();
}

int RulerLabelInkWidth(const QString& text)
{
    QImage drawn(120, 20, QImage::Format_RGB32);
    drawn.fill(CCTL_Ruler::Background);
    {
        QPainter p(&drawn);
        DrawLabel(p, text, 10, CCTL_Ruler::TextBaseline);
    }
    return testsupport::InkBounds(drawn, drawn.rect(), RulerLabelInk()).width();
}

QString ReadReadOutValue(const QImage& shot, const QRect& readOut, int cell, const QString& extra)
{
    // The table in one row: six cells, the captions on navy in the top two
    // fifths, the values in navy below, 10 points bold, their tops 5 pixels
    // under the band; a grey line between the cells.
    const int cw = readOut.width() / CCTL_MeasDisp::CellCount;
    const int band = 2 * readOut.height() / 5;
    const QRect strip(readOut.left() + cell * cw + 1, readOut.top() + band + 1, cw - 1, readOut.height() - band - 1);
    constexpr QRgb Page = 0xE4F0FF;
    const QFont font = ui::UiFontPoints(10.0, ui::FontStyleBold);
    const int ascent = QFontMetrics(font).ascent();
    auto navyInk = [](QRgb p) { return std::clamp(double(qGreen(Page) - qGreen(p)) / qGreen(Page), 0.0, 1.0); };
    TextLook look{Page, navyInk, [font, ascent, band](QPainter& p, const QString& text, int pen) {
                      p.setFont(font);
                      p.setPen(QColor(0, 0, 128));
                      p.drawText(pen, band + 5 + ascent - (band + 1), text);
                  }};
    look.characters += extra;
    return Reader(shot, strip, true, -1, std::move(look)).Read();
}

QString ReadParamValue(const QImage& shot, const QRect& control, bool chosen)
{
    // The value line of the control's text area, left of its buttons: the
    // value centred, 11 points bold, yellow on black or black on the
    // chosen control's yellow (green 255 at the top to 180 at the bottom);
    // a green line under it.
    const setup::ParamControlGeometry g =
        setup::ComputeGeometry(setup::LayoutButtonsRight, control.width(), control.height(), false, true);
    const QRect line = g.valueLine.translated(control.topLeft());
    const QFont font = ui::UiFontPoints(11.0, ui::FontStyleBold);
    auto ink = [chosen](QRgb p) {
        return chosen ? std::clamp(1.0 - qGreen(p) / 180.0, 0.0, 1.0) : qGreen(p) / 255.0;
    };
    TextLook look{chosen ? QRgb(0xFFFF00) : QRgb(0x000000), ink,
                  [font, chosen, h = line.height()](QPainter& p, const QString& text, int pen) {
                      p.setRenderHint(QPainter::TextAntialiasing);
                      p.setFont(font);
                      p.setPen(chosen ? QColor(Qt::black) : QColor(255, 255, 0));
                      p.drawText(QRect(pen, 0, 1000, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
                  }};
    // Without the text area's green bottom line.
    return Reader(shot, line.adjusted(0, 0, 0, -1), true, -1, std::move(look)).Read();
}

QString ReadPositionReadout(const QImage& shot, const QRect& readout, const QString& prefix)
{
    const QFont font = ui::UiFontPoints(9.0, ui::FontStyleBold);
    auto yellowInk = [](QRgb p) { return std::min(qRed(p), qGreen(p)) / 255.0; };
    auto draw = [font, prefix, h = readout.height()](QPainter& p, const QString& text, int pen) {
        p.setFont(font);
        p.setPen(QColor(255, 255, 0));
        p.drawText(QRect(pen, 0, 1000, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, prefix + text);
    };
    TextLook look{QRgb(0x000000), yellowInk, draw};
    return Reader(shot, readout, true, -1, std::move(look)).Read();
}

QPoint LivePagePoint(const QString& file, double u, double depth)
{
    // The image control of the page's size with the file loaded, as the page
    // has it after its start: the file's own shot table, rebuilt.
    app::InstallComposition();
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(setup));
    setup.SetShotCount(n);
    bscan::FillLiveShots(setup, n, 40.0f, true);
    setup.GetShots()->UpdateOffsets();
    QWidget host;
    host.resize(LiveImageControl.size());
    auto* control = new CCTL_BScanDelayKRT(&host);
    control->setGeometry(QRect(QPoint(0, 0), LiveImageControl.size()));
    host.show();
    control->InitShots(&setup, static_cast<std::int16_t>(n), TRUE, TRUE);
    if (control->LoadFromFile(file) != 0)
        return {};
    const int fileShots = bscan::LiveShotCount(bscan::ShotTableShapeOf(setup));
    setup.GetShots()->SetShotCount(fileShots);
    bscan::FillLiveShots(setup, fileShots, 40.0f, false);
    setup.GetShots()->UpdateOffsets();
    control->SetZoom(control->ZoomFactor(), FALSE);
    const CViewTransformer& t = control->Transformer();
    const QPoint at = LiveImageControl.topLeft() + QPoint(CCTLT_BScan::LeftMargin, CCTLT_BScan::TopMargin)
                    + QPoint(t.PhysToPixelX(float(u)), t.PhysToPixelY(float(-depth)));
    delete control;
    return at;
}

} // namespace programtest
