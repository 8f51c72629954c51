/*
 * Paints the histogram of a region, with thumbnail, axes and statistics, into an image, shows that
 * image in a frameless dialog and puts it into a printed report. SetData stores the input, and
 * showing the dialog runs OnInitDialog, which paints the picture and keeps each bar's rectangle
 * and percentage for the mouse read-out. The painting is a free function, so OnPrint can draw the
 * same data again on white without touching what is on screen. While open, the dialog holds the
 * global keypad target, and done hands it back.
 */
#include "views/CDLG_Polygon.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "report/CPrinter.h"
#include "ui/DlgItem.h"
#include "ui/ReportTarget.h"
#include "views/RegionHistogramLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <utility>

namespace {

constexpr int TextReportTitle = 393;
constexpr int TextPart = 356;
constexpr int TextOperator = 357;
constexpr int TextDate = 358;
constexpr int TextSignature = 359;

const QColor DarkBlue(0, 0, 128);

// Converts points to pixels at a fixed 96 per inch, rounded to nearest, so text keeps its size in
// the fixed pixel layout whatever the screen's resolution. 9 points give 12 pixels and 8 points
// give 11. The lower limit of 1 is there because Qt rejects a pixel size of 0.
QFont arial(double points, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(std::max(1, static_cast<int>(points * 96.0 / 72.0 + 0.5)));
    f.setBold(bold);
    return f;
}

// Text turned by 90 degrees reading upwards, its top towards x. The
// reference y is where the text starts (Left), ends (Right) or its middle.
enum class Turn { Start, End, Centre };
// Width and height swap roles because the text runs upwards: the box is one line wide and as tall
// as the text is long. With y 120, a text 10 long and Centre, the lower end is 125 and the box
// covers rows 115 to 124.
QRect turnedBox(const QFontMetrics& fm, int x, int y, const QString& text, Turn at)
{
    const int w = fm.horizontalAdvance(text);
    const int from = at == Turn::Start ? y : at == Turn::End ? y + w : y + w / 2;   // lower end
    return QRect(x, from - w, fm.height(), w);
}
void drawTurned(QPainter& p, const QRect& box, const QString& text)
{
    const QFontMetrics fm(p.font());
    p.save();
    // Starts at the box's lower left corner, plus 1 because QRect's bottom is the last row inside.
    // After the turn, the text's x runs up the screen and its y runs to the right, so the ascent
    // sets the baseline's distance from the left edge.
    p.translate(box.left(), box.bottom() + 1);
    p.rotate(-90.0);
    p.drawText(0, fm.ascent(), text);
    p.restore();
}

// Plain picture buttons: a close cross and a printer.
class PictureButton : public QAbstractButton
{
public:
    PictureButton(QWidget* parent, bool printer) : QAbstractButton(parent), m_printer(printer) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool down = isDown();
        p.fillRect(rect(), down ? QColor(160, 180, 210) : QColor(200, 215, 235));
        p.setPen(QPen(Qt::black, 1));
        // A one pixel pen draws one column and one row beyond the given size, hence the shrink by
        // 1 to keep the frame inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        const QRect r = rect().adjusted(5, 5, -6, -6).translated(down ? 1 : 0, down ? 1 : 0);
        p.setRenderHint(QPainter::Antialiasing);
        if (!m_printer) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomLeft());
        } else {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRect(r.left() + 2, r.top(), r.width() - 4, r.height() / 2));
            p.setBrush(QColor(90, 90, 90));
            p.drawRect(QRect(r.left(), r.top() + r.height() / 3, r.width(), r.height() / 2));
        }
    }

private:
    bool m_printer;
};

// One slot for all instances, created on first use. An empty function in it means that OnPrint
// takes the normal way to a printer or document.
CDLG_Polygon::ReportOutput& outputSlot()
{
    static CDLG_Polygon::ReportOutput output;
    return output;
}

} // namespace

// Replaces layer completely, so its former size and content do not matter. Either output pointer
// may be null. The percentages belong to the bars by index, and the rectangles come back in dialog
// coordinates rather than those of the layer.
void PaintRegionHistogram(QImage& layer, const RegionHistogramData& d, bool forPrint, std::array<QRect, 40>* barRects,
                          std::array<float, 40>* percentsOut)
{
    using namespace views;
    layer = QImage(HistogramWidth, HistogramHeight, QImage::Format_RGB32);
    // On screen the background matches the band that paintEvent fills above the picture, so no
    // seam shows between them.
    layer.fill(forPrint ? QColor(Qt::white) : QColor(QRgb(CDLG_Polygon::BandColour)));
    const cscan::RegionStatistics& st = d.stats;
    QPainter p(&layer);

    // Thumbnail with its frame and ticks.
    const ThumbPlacement tp = PlaceThumbnail(d.thumbnail.width(), d.thumbnail.height());
    if (tp.width > 0 && tp.height > 0) {
        // Fast scaling picks existing pixels instead of blending neighbours, so no colours appear
        // that the thumbnail did not have. Flipping mirrors left to right only.
        const QImage scaled = d.thumbnail.scaled(tp.width, tp.height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  .mirrored(d.flipped, false);
        p.drawImage(tp.left, tp.top, scaled);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // The outline runs just outside the picture: with left 50 and width 100 it covers columns 49
    // and 150, while the picture fills 50 to 149.
    p.drawRect(tp.left - 1, tp.top - 1, tp.width + 1, tp.height + 1);
    p.fillRect(tp.left - 1, tp.top - 3, 1, 3, Qt::black);
    p.fillRect(tp.left + tp.width, tp.top - 3, 1, 3, Qt::black);
    p.fillRect(tp.left - 5, tp.top, 5, 1, Qt::black);
    p.fillRect(tp.left - 5, tp.top + tp.height - 1, 5, 1, Qt::black);

    // Plot frame.
    p.fillRect(PlotLeft, PlotTop, 1, PlotBottom - PlotTop, Qt::black);
    p.fillRect(PlotRight, PlotTop, 1, PlotBottom - PlotTop, Qt::black);
    p.fillRect(PlotLeft, PlotTop, PlotRight - PlotLeft, 1, Qt::black);
    p.fillRect(PlotLeft, PlotBottom, PlotRight - PlotLeft, 1, Qt::black);

    // X axis.
    const int n = std::clamp(st.numberOfBars, 1, 40);
    p.setFont(arial(9, false));
    QFontMetrics fm(p.font());
    // n bars have n + 1 edges, so the loop includes n.
    for (int e = 0; e <= n; ++e) {
        const int x = EdgeX(e, n);
        // The step is tested before the remainder, as a step of 0 would divide by zero; then all
        // ticks are short and unlabelled. With 5 bars and a step of 2, edges 0, 2 and 4 get long
        // ticks and labels.
        if (st.labelStep > 0 && e % st.labelStep == 0) {
            p.fillRect(x, PlotBottom, 1, 6, Qt::black);
            const QString label = e < st.labels.size() ? st.labels[e] : QString();
            p.drawText(x - fm.horizontalAdvance(label) / 2, 237 + fm.ascent(), label);
        } else {
            p.fillRect(x, PlotBottom, 1, 3, Qt::black);
        }
    }

    // Range labels over the thumbnail.
    const QString format = RangeFormat(st.inch);
    p.setFont(arial(8, false));
    fm = QFontMetrics(p.font());
    {
        // The value is passed as a double, so the format must hold exactly one floating-point
        // conversion.
        const QString minText = QString::asprintf(qPrintable(format), double(st.xMin));
        const QString maxText = QString::asprintf(qPrintable(format), double(st.xMax));
        // A flipped thumbnail has its maximum on the left, so the texts change places. The colours
        // follow the value and not the side: the minimum stays green and the maximum red.
        const QString first = d.flipped ? maxText : minText, second = d.flipped ? minText : maxText;
        const int w1 = fm.horizontalAdvance(first), w2 = fm.horizontalAdvance(second);
        QRect r1(tp.left, tp.top - 4 - fm.height(), w1, fm.height());
        QRect r2(tp.left + tp.width - w2, tp.top - 4 - fm.height(), w2, fm.height());
        // Both boxes are handed over before any drawing, since the texts are placed from what the
        // boxes hold afterwards. The flag is true for this side by side pair and false for the
        // turned pair further down.
        PushApart(r1, r2, true);
        p.setPen(d.flipped ? QColor(80, 0, 0) : QColor(0, 80, 0));
        p.drawText(r1.left(), r1.top() + fm.ascent(), first);
        p.setPen(d.flipped ? QColor(0, 80, 0) : QColor(80, 0, 0));
        p.drawText(r2.left(), r2.top() + fm.ascent(), second);
    }

    // Axis title, mean, spread and area.
    p.setFont(arial(9, true));
    fm = QFontMetrics(p.font());
    p.setPen(Qt::black);
    const QString title = st.axisLetter + QStringLiteral(", ") + st.axisUnit;
    p.drawText(365 - fm.horizontalAdvance(title) / 2, 250 + fm.ascent(), title);

    p.setPen(DarkBlue);
    const QString mean = MeanText(st.axisLetter, st.axisUnit, st.mean);
    const int meanX = tp.left + (tp.width - fm.horizontalAdvance(mean)) / 2;
    const int meanY = tp.top + tp.height + 10;
    p.drawText(meanX, meanY + fm.ascent(), mean);
    // A short line above the axis letter forms the bar that marks a mean. It sits correctly only
    // as long as the mean text begins with that letter.
    p.fillRect(meanX, meanY - 1, fm.horizontalAdvance(st.axisLetter), 2, DarkBlue);

    const int spreadY = meanY + 2 + fm.height();
    const QString sigma = QString(QChar(0x03C3));
    const QString spread = SpreadText(st.axisUnit, st.sigma);
    // The sigma sign and the value are drawn separately but centred by their joint width, so they
    // read as one text under the thumbnail.
    const int spreadX = tp.left + (tp.width - fm.horizontalAdvance(sigma + spread)) / 2;
    p.drawText(spreadX, spreadY + fm.ascent(), sigma);
    p.drawText(spreadX + fm.horizontalAdvance(sigma), spreadY + fm.ascent(), spread);

    const int areaY = spreadY + 2 + fm.height();
    p.drawText(tp.left + (tp.width - fm.horizontalAdvance(st.areaText)) / 2, areaY + fm.ascent(), st.areaText);

    // Turned texts: the "%" title and the Y range labels of the thumbnail.
    p.setPen(Qt::black);
    drawTurned(p, turnedBox(fm, 170, 120, QStringLiteral("%"), Turn::Centre), QStringLiteral("%"));
    p.setFont(arial(8, false));
    fm = QFontMetrics(p.font());
    {
        const QString topText = QString::asprintf(qPrintable(format), double(st.yTop));
        const QString bottomText = QString::asprintf(qPrintable(format), double(st.yBottom));
        const int x = tp.left - 4 - fm.height();
        // The top label ends at the thumbnail's upper edge and the bottom label starts at its
        // lower edge, so both reach inwards along the side. For the top one, y 40 and a length of
        // 30 give rows 40 to 69.
        QRect rTop = turnedBox(fm, x, tp.top - 1, topText, Turn::End);
        QRect rBottom = turnedBox(fm, x, tp.top + tp.height - 1, bottomText, Turn::Start);
        PushApart(rTop, rBottom, false);
        p.setPen(QColor(80, 0, 0));
        drawTurned(p, rTop, topText);
        p.setPen(QColor(0, 80, 0));
        drawTurned(p, rBottom, bottomText);
    }

    // Percents and the Y scale.
    std::array<int, 40> counts{};
    for (std::size_t i = 0; i < 40; ++i)
        counts[i] = st.bars[i];
    // The shares are taken from the cell count handed in with the statistics, and the scale's top
    // is then derived from these percentages, so this order matters.
    const std::array<float, 40> percents = BarPercents(counts, n, st.cellCount);
    const int top = ScaleTop(percents, n);
    p.setFont(arial(9, false));
    fm = QFontMetrics(p.font());
    // A tick every 5 percent, with a longer one and a number every 10. A top of 20 gives ticks at
    // 0, 5, 10, 15 and 20, and numbers at 0, 10 and 20.
    for (int v = 0; v <= top; v += 5) {
        const int y = ScaleY(v, top);
        if (v % 10 == 0) {
            p.fillRect(195, y, 5, 1, Qt::black);
            p.setPen(Qt::black);
            const QString t = QString::number(v);
            drawTurned(p, turnedBox(fm, 182, y, t, Turn::Centre), t);
        } else {
            p.fillRect(197, y, 3, 1, Qt::black);
        }
        // No grid line at 0. The others are drawn before the bars, so that the bars cover them.
        if (v > 0)
            p.fillRect(201, y, 328, 1, QColor(192, 192, 192));
    }

    // Bars, hatched alternately "/" and "\".
    std::array<QRect, 40> rects{};
    bool backDiagonal = true;
    for (int i = 0; i < n; ++i) {
        const QRect r = BarRect(i, n, percents[static_cast<std::size_t>(i)], top);
        // A bar without area keeps an empty rectangle, which the mouse search passes over. It also
        // skips the switch of hatching below, so two drawn bars with a gap between them still
        // differ.
        if (r.isEmpty())
            continue;
        // The layer is shown HistogramTop pixels down in the dialog, and mouse positions are
        // measured from the dialog's own corner.
        rects[static_cast<std::size_t>(i)] = r.translated(0, HistogramTop);
        p.fillRect(r, Qt::black);
        // White inside black leaves a border of one pixel. A bar of 2 pixels or less in either
        // direction has no inside and stays solid black.
        const QRect inner = r.adjusted(1, 1, -1, -1);
        if (inner.height() > 0 && inner.width() > 0) {
            p.fillRect(inner, Qt::white);
            // Pattern brushes paint only their lines, so the white fill must come first.
            p.fillRect(inner, QBrush(backDiagonal ? QColor(0, 0, 0) : QColor(1, 0, 0),
                                     backDiagonal ? Qt::BDiagPattern : Qt::FDiagPattern));
        }
        backDiagonal = !backDiagonal;
    }
    if (barRects)
        *barRects = rects;
    if (percentsOut)
        *percentsOut = percents;
}

// Writes the page from top to bottom into doc: headings, the region's picture, the histogram,
// lines to fill in and the file path. Alignment and font settings hold for the text added after
// them, so moving a call changes what follows it.
void BuildRegionReport(CPrinter& doc, const QImage& picture, const QImage& histogram, const QString& filePath)
{
    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, false);
    doc.SetTitleMode(true);
    doc.SetAlignment(2);
    doc.SetFontSize(20.0f);
    doc.SetFontStyle(1);
    doc.AddText(QStringLiteral("TARVEN Kelmora"));
    doc.NewParagraph();
    doc.AddText(LangText(TextReportTitle));
    doc.NewParagraph();
    doc.SetFontSize(12.0f);
    doc.NewParagraph();
    doc.SetTitleMode(false);

    doc.SetAlignment(2);
    doc.SetFontStyle(0);
    doc.SetFontSize(8.0f);
    // The width is fixed at 150 and the height keeps the proportions: 600 by 400 pixels become 150
    // by 100. A missing picture is left out, which also avoids dividing by a width of 0, and the
    // rest of the page is still written.
    if (!picture.isNull() && picture.width() > 0)
        doc.AddPicture(150.0f, 150.0f * float(picture.height()) / float(picture.width()), picture);
    doc.NewParagraph();
    if (!histogram.isNull() && histogram.width() > 0)
        doc.AddPicture(150.0f, 150.0f * float(histogram.height()) / float(histogram.width()), histogram);
    doc.SetAlignment(0);
    doc.NewParagraph();
    doc.AddText(LangText(TextPart));
    doc.NewParagraph();
    doc.AddText(LangText(TextOperator));
    doc.NewParagraph();
    doc.AddText(LangText(TextDate));
    doc.NewParagraph();
    doc.NewParagraph();
    doc.AddText(LangText(TextSignature) + QStringLiteral("_____________________"));
    doc.NewParagraph();
    doc.NewParagraph();
    doc.SetFontSize(6.0f);
    doc.SetFontStyle(2);
    doc.AddText(filePath);
}

void CDLG_Polygon::SetReportOutput(ReportOutput output)
{
    outputSlot() = std::move(output);
}

const CDLG_Polygon::ReportOutput& CDLG_Polygon::GetReportOutput()
{
    return outputSlot();
}

CDLG_Polygon::CDLG_Polygon(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFixedSize(views::HistogramWidth, views::HistogramHeight + views::HistogramTop);
    // Without tracking, Qt reports mouse moves only while a button is held, and the read-out would
    // not follow the pointer.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to cover the whole widget with the
    // band and the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_close = new PictureButton(this, false);
    m_close->setGeometry(QRect(QPoint(519, 5), QPoint(540, 25)));
    ui::SetDlgCtrlID(m_close, IdClose);
    m_print = new PictureButton(this, true);
    m_print->setGeometry(QRect(QPoint(488, 5), QPoint(508, 25)));
    ui::SetDlgCtrlID(m_print, IdPrint);
    // Closing runs through reject and so through done, where the keypad target is given back.
    connect(m_close, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(m_print, &QAbstractButton::clicked, this, [this] { OnPrint(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
}

CDLG_Polygon::~CDLG_Polygon() = default;

// Call this before the dialog is shown, because the picture is painted only in OnInitDialog.
// Clearing the rectangles and the read-out keeps the mouse from reporting bars of the former data.
void CDLG_Polygon::SetData(RegionHistogramData data)
{
    m_data = std::move(data);
    m_barRects = {};
    m_percents = {};
    m_readout.clear();
}

QAbstractButton* CDLG_Polygon::Button(int id) const
{
    return id == IdClose ? m_close : id == IdPrint ? m_print : nullptr;
}

BOOL CDLG_Polygon::OnInitDialog()
{
    m_readout.clear();
    PaintRegionHistogram(m_picture, m_data, false, &m_barRects, &m_percents);
    // The former target must be saved before it is overwritten on the next line; done needs it.
    m_previousKeyTarget = g_windows.keyTargetWnd;
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return TRUE;
}

void CDLG_Polygon::showEvent(QShowEvent* e)
{
    // Runs ahead of the base class, so the picture and the position are ready before the first
    // paint.
    OnInitDialog();
    QDialog::showEvent(e);
}

void CDLG_Polygon::done(int result)
{
    // Gives the target back only if this dialog still holds it, so a window that has taken it in
    // the meantime keeps it.
    if (g_windows.keyTargetWnd == GetSafeHwnd())
        g_windows.keyTargetWnd = m_previousKeyTarget;
    QDialog::done(result);
}

LRESULT CDLG_Polygon::OnKeypadKey(WPARAM key, LPARAM)
{
    if (key == 17)
        reject();
    return 0;
}

void CDLG_Polygon::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // QDialog's own key handling is deliberately not called, so Escape is the only key this
    // handler acts on.
    e->ignore();
}

void CDLG_Polygon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, views::HistogramWidth, views::HistogramTop), QColor(QRgb(BandColour)));
    if (!m_picture.isNull())
        p.drawImage(0, views::HistogramTop, m_picture);
    // The read-out band overlaps the picture's top.
    p.fillRect(QRect(QPoint(200, 15), QPoint(449, 34)), QColor(QRgb(BandColour)));
    if (!m_readout.isEmpty()) {
        QFont f = arial(9.5, true);
        p.setFont(f);
        p.setPen(DarkBlue);
        p.drawText(202, 17 + QFontMetrics(f).ascent(), m_readout);
    }
}

// Looks for the bar under the pointer and uses its index for both label and percentage. Away from
// all bars the text is empty, which clears the read-out. Only a changed text causes a repaint, and
// only of the band that paintEvent fills for it.
void CDLG_Polygon::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    QString text;
    for (int i = 0; i < 40; ++i) {
        const QRect& r = m_barRects[static_cast<std::size_t>(i)];
        if (!r.isEmpty() && r.contains(at)) {
            text = views::ReadoutText(m_data.stats.labels, m_data.stats.axisUnit, i,
                                      m_percents[static_cast<std::size_t>(i)]);
            break;
        }
    }
    if (text != m_readout) {
        m_readout = text;
        update(QRect(QPoint(200, 15), QPoint(449, 34)));
    }
    QDialog::mouseMoveEvent(e);
}

void CDLG_Polygon::OnPrint()
{
    // Paints a fresh layer on a white ground and asks for no rectangles, so the picture on screen
    // and its mouse data stay as they are. Both ways below share this.
    auto build = [this](CPrinter& doc) {
        QImage printLayer;
        PaintRegionHistogram(printLayer, m_data, true);
        BuildRegionReport(doc, m_data.reportPicture, printLayer, m_data.filePath);
    };
    // A set output receives the finished document in place of the printer, with no question about
    // the target and no error message.
    if (const ReportOutput& output = outputSlot()) {
        CPrinter doc;
        build(doc);
        output(this, doc);
        g_windows.keyTargetWnd = GetSafeHwnd();
        return;
    }
    // Printer or document first; a cancelled choice or file dialog prints
    // nothing and leaves the histogram open.
    const ui::ReportTarget target = ui::ChooseReportTarget(this);
    // Taken back before the result is tested, so a cancelled choice also leaves the keypad working
    // here.
    g_windows.keyTargetWnd = GetSafeHwnd();
    if (target == ui::ReportTarget::None)
        return;
    CPrinter doc;
    build(doc);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = doc.Print(target == ui::ReportTarget::Word);
    // Restored before a possible error box, so the operator does not face a wait cursor there.
    QApplication::restoreOverrideCursor();
    if (!printed)
        ShowMessage(this, ReportPrintErrorText(doc), QStringLiteral("TARVEN Kelmora"),
                    MB_OK | MB_ICONERROR);
}

void CDLG_Polygon::OnDestroy()
{
    // Frees the two large images. Showing the dialog again repaints m_picture from the remaining
    // data, but the report's picture comes back only through SetData.
    m_picture = QImage();
    m_data.reportPicture = QImage();
}
