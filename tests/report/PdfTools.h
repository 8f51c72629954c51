#pragma once

// poppler's pdfinfo and pdftotext on a PDF file, for checking what a report
// put on paper.

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace pdftools {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct Info
{
    int pages = 0;
    double pageWidthPt = 0;
    double pageHeightPt = 0;
};

inline Info info(const QString& pdf)
{
    Info out;
    const QString text = run(QStringLiteral("pdfinfo"), {pdf});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    if (pages.hasMatch())
        out.pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(text);
    if (size.hasMatch()) {
        out.pageWidthPt = size.captured(1).toDouble();
        out.pageHeightPt = size.captured(2).toDouble();
    }
    return out;
}

// The text of one page (1-based), in reading order.
inline QString pageText(const QString& pdf, int page)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                             QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
}

// A word on a page with its box in points from the sheet's top-left corner.
struct Word
{
    int page;
    QString text;
    double xMin, yMin, xMax, yMax;
};

inline std::vector<Word> words(const QString& pdf)
{
    std::vector<Word> out;
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression pageRe(QStringLiteral("<page "));
    const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = 0;
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        if (line.contains(pageRe))
            ++page;
        const auto m = wordRe.match(line);
        if (m.hasMatch())
            out.push_back({page, m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                           m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

// An image of the PDF as pdfimages lists it (masks left out): its page and
// its size in pixels.
struct Image
{
    int page;
    int width;
    int height;
};

inline std::vector<Image> images(const QString& pdf)
{
    std::vector<Image> out;
    // Two header lines, then "page num type width height ..." per image.
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& l : lines.mid(2)) {
        const QStringList c = l.simplified().split(QLatin1Char(' '));
        if (c.size() >= 5 && c[2] == QLatin1String("image"))
            out.push_back({c[0].toInt(), c[3].toInt(), c[4].toInt()});
    }
    return out;
}

// The images of one page written as PNG files into folder, in page order.
inline QStringList extractImages(const QString& pdf, int page, const QString& folder)
{
    const QString prefix = folder + QStringLiteral("/page%1").arg(page);
    run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"), QString::number(page),
                                      QStringLiteral("-l"), QString::number(page), pdf, prefix});
    QStringList files;
    for (int i = 0; i < 100; ++i) {
        const QString f = prefix + QStringLiteral("-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (QFileInfo::exists(f))
            files << f;
    }
    return files;
}

constexpr double PtPerMm = 72.0 / 25.4;

} // namespace pdftools
