/*
 * Exports sample reports as Word documents and checks the result at three levels: the calls a
 * recording writer receives, the facts a Python script reads back from the finished file, and the
 * pages LibreOffice makes of it. ExportToWord walks the document and drives a writer from
 * NewDocument to Finish; called without a writer it uses the real one, which writes to the path in
 * g_folders.lastReportFile. That path and the g_reports flags are global, so the fixture sets them
 * before each test. Failure tests expect false with a reason and an older file left as it was.
 */
#include "report/CPrinter.h"
#include "report/WordCallRecorder.h"
#include "report/WordDocumentWriter.h"

#include "common/Globals.h"

#include "../support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <zip.h>

#include <cerrno>
#include <cstring>

namespace {

QImage Picture(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

const float TableWidths[8] = {10, 12.5f, 15, 20, 20, 20, 20, 30};
const float TableHeights[2] = {8, 12};

// A report: a title, a paragraph of a 22-pt bold and a 12-pt regular run,
// a justified paragraph, a 150 x 50 mm picture followed by text, a centred
// 2 x 8 table, and two page breaks.
void BuildReport(CPrinter& doc)
{
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    // Text added in title mode belongs to the title, which is written again after each page break
    // although it is given once.
    doc.SetTitleMode(true);
    doc.AddText(QStringLiteral("Weld inspection W-17"));
    doc.SetTitleMode(false);
    doc.SetFontSize(22);
    doc.SetFontStyle(1);
    doc.AddText(QStringLiteral("Result "));
    doc.SetFontSize(12);
    doc.SetFontStyle(0);
    doc.AddText(QStringLiteral("no indication above the recording level"));
    doc.NewParagraph();
    doc.SetAlignment(3);
    doc.AddText(QStringLiteral("The part was scanned along X in steps of 1 mm with the linear probe."));
    doc.AddPicture(150, 50, Picture(300, 100, Qt::darkCyan));
    doc.AddText(QStringLiteral("Picture caption"));
    doc.AddTable(2, 8, TableWidths, TableHeights, 2);
    doc.SelectCell(0, 0);
    doc.AddText(QStringLiteral("Gate"));
    doc.SelectCell(1, 7);
    doc.AddText(QStringLiteral("12.5 dB"));
    doc.EndTable();
    doc.NewPage();
    doc.AddText(QStringLiteral("Second page body"));
    doc.NewPage();
    doc.AddText(QStringLiteral("Third page body"));
}

// Each test gets a fresh temporary directory, deleted with the fixture object, and a report path
// inside it. English is loaded once because the header is compared as "Page 1 of 3". The flags are
// set again in SetUp since the export depends on them and an earlier test may have changed them.
class WordExport : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        g_reports.wordAvailable = 1;
        g_reports.wordBreakPending = false;
        g_folders.lastReportFile = dir.filePath("DOC00001.docx");
    }
    // A test may leave the flag at 0, and as a global it outlives the fixture.
    void TearDown() override { g_reports.wordAvailable = 1; }

    QTemporaryDir dir;
};

// What python-docx reads from the files, one JSON object per file.
QJsonArray DocxFacts(const QStringList& files)
{
    // The script takes the file paths as arguments and prints JSON on standard output. Its
    // location comes from an environment variable that has to be set when the tests run.
    QProcess p;
    p.start(QStringLiteral(KELMORA_DEBIAN_PYTHON),
            QStringList{qEnvironmentVariable("KELMORA_SOURCE_DIR") + "/tests/report/docx_facts.py"} + files);
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty array returned. Callers assert the array's size before they index it.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python3-docx could not read the documents: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// An entry that is a table, or an index past the end, gives an empty object, whose fields then
// read as "", 0 or false. Loops over the whole body rely on that at the table's index.
QJsonObject Paragraph(const QJsonArray& body, int i)
{
    return body.at(i).toObject().value("paragraph").toObject();
}

TEST_F(WordExport, CallsFollowTheDocumentWithTheTitleAfterEveryPageBreak)
{
    CPrinter doc;
    BuildReport(doc);
    WordCallRecorder word;
    ASSERT_TRUE(doc.ExportToWord(word));
    QStringList table = {"NewParagraph", "SetAlignment 2", "AddTable 2 8 [10 12.5 15 20 20 20 20 30] [8 12] 2"};
    // The writer counts rows and columns from 1, the document from 0: SelectCell(1, 7) there
    // arrives here as 2 8. Empty cells are selected too, as selecting is what gives a cell its
    // borders.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 8; ++c) {
            table << QStringLiteral("SelectCell %1 %2").arg(r).arg(c);
            if ((r == 1 && c == 1) || (r == 2 && c == 8))   // cells start left-aligned, in the table's font
                table << "SetAlignment 0" << "SetFont 12 Liberation Sans 0"
                      << (r == 1 ? "TypeText Gate" : "TypeText 12.5 dB");
        }
    // The export has to leave the last cell before the page break, which belongs to the body.
    table << "MoveToEnd";
    // NewDocument, PageSetup and SaveAs come before any text; SetHeaderFooter and Finish close the
    // export. Alignment and font are sent again with a new paragraph's text even when they have
    // not changed, and the title follows each InsertPageBreak in a paragraph of its own.
    const QStringList expected = QStringList{
        "NewDocument",
        "PageSetup 25 20 25 20",
        "SaveAs " + g_folders.lastReportFile,
        "SetOrientation 0",
        "SetAlignment 0",
        "SetFont 12 Liberation Sans 0",
        "TypeText Weld inspection W-17",
        "NewParagraph",
        "SetAlignment 3",   // the break's SetAlignment(3) reached the ended paragraph too
        "SetFont 22 Liberation Sans 1",
        "TypeText Result ",
        "SetFont 12 Liberation Sans 0",
        "TypeText no indication above the recording level",
        "NewParagraph",
        "SetAlignment 3",
        "SetFont 12 Liberation Sans 0",
        "TypeText The part was scanned along X in steps of 1 mm with the linear probe.",
        "NewParagraph",
        "InsertPicture 150 50 300x100",
        // no break: the caption continues the picture's paragraph
        "SetAlignment 3",
        "SetFont 12 Liberation Sans 0",
        "TypeText Picture caption",
    } + table + QStringList{
        "InsertPageBreak",
        "NewParagraph",
        "SetAlignment 0",
        "SetFont 12 Liberation Sans 0",
        "TypeText Weld inspection W-17",
        "NewParagraph",
        "SetAlignment 3",
        "SetFont 12 Liberation Sans 0",
        "TypeText Second page body",
        "InsertPageBreak",
        "NewParagraph",
        "SetAlignment 0",
        "SetFont 12 Liberation Sans 0",
        "TypeText Weld inspection W-17",
        "NewParagraph",
        "SetAlignment 3",
        "SetFont 12 Liberation Sans 0",
        "TypeText Third page body",
        "SetHeaderFooter",
        "Finish",
    };
    EXPECT_EQ(word.calls, expected) << word.calls.join('\n').toStdString();
    EXPECT_EQ(g_reports.wordApp, nullptr);
}

TEST_F(WordExport, APageBreakAfterAPictureStartsTheTitlesOwnParagraph)
{
    // A picture page and a table page, as the defect list's PRINT ALL has
    // them: text would continue a picture's paragraph, a new page must not.
    auto build = [](CPrinter& doc) {
        doc.SetTitleMode(true);
        doc.AddText(QStringLiteral("Defects"));
        doc.SetTitleMode(false);
        doc.AddPicture(150, 50, Picture(300, 100, Qt::darkCyan));
        doc.NewPage();
        doc.AddTable(2, 8, TableWidths, TableHeights, 2);
        doc.SelectCell(0, 0);
        doc.AddText(QStringLiteral("No."));
        doc.EndTable();
    };
    {
        // The document is built twice, once for each writer, so that both see the same fresh
        // input.
        CPrinter doc;
        build(doc);
        WordCallRecorder word;
        ASSERT_TRUE(doc.ExportToWord(word));
        const qsizetype at = word.calls.indexOf(QStringLiteral("InsertPageBreak"));
        ASSERT_GT(at, 0);
        EXPECT_TRUE(word.calls[at - 1].startsWith(QStringLiteral("InsertPicture"))) << word.calls.join('\n').toStdString();
        EXPECT_EQ(word.calls[at + 1], QStringLiteral("NewParagraph")) << word.calls.join('\n').toStdString();
    }
    {
        CPrinter doc;
        build(doc);
        ASSERT_TRUE(doc.ExportToWord());
    }
    const QJsonArray all = DocxFacts({g_folders.lastReportFile});
    ASSERT_EQ(all.size(), 1);
    const QJsonArray body = all.at(0).toObject()["body"].toArray();
    // Title; the picture alone; the title on the new page; the table.
    ASSERT_GE(body.size(), 4) << QJsonDocument(body).toJson().toStdString();
    EXPECT_EQ(Paragraph(body, 1)["pictures"].toArray().size(), 1);
    EXPECT_EQ(Paragraph(body, 1)["text"].toString(), QString());
    // The break is a property of the title's paragraph, not a break inside its text. That keeps
    // the title out of the picture's paragraph, and it is why the count of breaks within
    // paragraphs is 0 throughout.
    EXPECT_TRUE(Paragraph(body, 2)["breakBefore"].toBool());
    EXPECT_EQ(Paragraph(body, 2)["text"].toString(), QStringLiteral("Defects"));
    EXPECT_EQ(Paragraph(body, 2)["pictures"].toArray().size(), 0);
    EXPECT_TRUE(body.at(3).toObject().contains("table")) << QJsonDocument(body).toJson().toStdString();
    for (int i = 0; i < body.size(); ++i)
        EXPECT_EQ(Paragraph(body, i)["pageBreaks"].toInt(), 0) << i;
}

TEST_F(WordExport, NothingToWriteOrAFailedDocumentIsFalse)
{
    struct Case
    {
        const char* name;
        bool emptyBody;
        int wordAvailable;
        bool newDocument;
        bool finish;
        int calls;   // recorded calls, -1: any
    };
    // A switched-off writer stops the export before the first call, even though a writer is passed
    // in. A failed NewDocument is the one call recorded, so nothing is typed into a document that
    // does not exist; a failed Finish comes after the content, where the number of calls does not
    // matter.
    const Case cases[] = {
        {"empty body", true, 1, true, true, 0},
        {"no writer", false, 0, true, true, 0},
        {"document not started", false, 1, false, true, 1},
        {"document not saved", false, 1, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.wordAvailable = c.wordAvailable;
        CPrinter doc;
        if (c.emptyBody) {
            // A title alone does not count as content: the body decides whether there is anything
            // to write.
            doc.SetTitleMode(true);
            doc.AddText(QStringLiteral("a title alone"));
        } else {
            doc.AddText(QStringLiteral("text"));
        }
        WordCallRecorder word;
        word.newDocumentResult = c.newDocument;
        word.finishResult = c.finish;
        word.failure = QStringLiteral("disk full");
        QString error;
        EXPECT_FALSE(doc.ExportToWord(word, &error));
        EXPECT_FALSE(error.isEmpty());
        if (c.calls >= 0) {
            EXPECT_EQ(word.calls.size(), c.calls) << word.calls.join('\n').toStdString();
        }
        EXPECT_EQ(g_reports.wordApp, nullptr);
    }
    // The real writer on an empty body writes no file.
    g_reports.wordAvailable = 1;
    CPrinter empty;
    EXPECT_FALSE(empty.ExportToWord());
    EXPECT_FALSE(QFile::exists(g_folders.lastReportFile));
}

TEST_F(WordExport, WordProcessorReadsTheReportAsBuilt)
{
    {
        CPrinter doc;
        BuildReport(doc);
        QString error;
        ASSERT_TRUE(doc.ExportToWord(&error)) << error.toStdString();
    }
    // The writer's own table calls: borders on the cells selected, a cell
    // outside the grid ignored, paragraphs in a cell, text behind the table.
    const QString tablePath = dir.filePath("table.docx");
    {
        WordDocumentWriter w;
        ASSERT_TRUE(w.NewDocument());
        // SaveAs takes no argument, so the target path has to be in the global before the call.
        g_folders.lastReportFile = tablePath;
        w.SaveAs();
        w.TypeText(QStringLiteral("Before the table"));
        w.AddTable(2, 3, TableWidths, TableHeights, 0);
        w.SelectCell(1, 1);
        w.TypeText(QStringLiteral("A1"));
        w.SelectCell(2, 3);
        w.TypeText(QStringLiteral("B3"));
        w.NewParagraph();
        w.TypeText(QStringLiteral("second line"));
        w.SelectCell(3, 1);   // no such row
        w.SelectCell(1, 0);   // no such column
        w.MoveToEnd();
        w.TypeText(QStringLiteral("After the table"));
        ASSERT_TRUE(w.Finish()) << w.ErrorString().toStdString();
    }

    const QJsonArray all = DocxFacts({dir.filePath("DOC00001.docx"), tablePath});
    ASSERT_EQ(all.size(), 2);
    const QJsonObject report = all.at(0).toObject();

    const QJsonObject section = report["section"].toObject();
    EXPECT_DOUBLE_EQ(section["left"].toDouble(), 71.25);   // 25 mm x 2.85
    EXPECT_DOUBLE_EQ(section["right"].toDouble(), 71.25);
    EXPECT_DOUBLE_EQ(section["top"].toDouble(), 57.0);
    EXPECT_DOUBLE_EQ(section["bottom"].toDouble(), 57.0);
    EXPECT_EQ(section["orientation"].toString(), "PORTRAIT");
    // The page size is converted exactly, 210 mm x 72 / 25.4 = 595.3 points, unlike the margins
    // with their rounded factor: 210 x 2.85 would give 598.5.
    EXPECT_NEAR(section["width"].toDouble(), 595.3, 0.1);   // A4
    EXPECT_NEAR(section["height"].toDouble(), 841.9, 0.1);
    EXPECT_FALSE(report["protected"].toBool());

    const QJsonObject header = report["header"].toObject();
    // These are field codes, not digits: the word processor works out the page number and the page
    // count when it lays the document out.
    EXPECT_EQ(header["fields"].toArray(), (QJsonArray{"PAGE", "NUMPAGES"}));
    EXPECT_TRUE(header["text"].toString().startsWith("Page ")) << header["text"].toString().toStdString();
    EXPECT_TRUE(header["text"].toString().contains(" of ")) << header["text"].toString().toStdString();
    EXPECT_EQ(header["fonts"].toArray(), (QJsonArray{"Liberation Serif"}));
    EXPECT_EQ(header["footer"].toString(), "");

    const QJsonArray body = report["body"].toArray();
    // Title, runs, justified, picture, table, the paragraph a table always
    // has behind it, then title and body of pages 2 and 3.
    ASSERT_EQ(body.size(), 10) << QJsonDocument(body).toJson().toStdString();
    const QString title = "Weld inspection W-17";
    EXPECT_EQ(Paragraph(body, 0)["text"].toString(), title);

    // One paragraph, two runs in their fonts.
    const QJsonArray runs = Paragraph(body, 1)["runs"].toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toObject()["text"].toString(), "Result ");
    EXPECT_EQ(runs[0].toObject()["size"].toDouble(), 22.0);
    EXPECT_TRUE(runs[0].toObject()["bold"].toBool());
    EXPECT_EQ(runs[1].toObject()["size"].toDouble(), 12.0);
    EXPECT_FALSE(runs[1].toObject()["bold"].toBool());
    EXPECT_EQ(runs[1].toObject()["font"].toString(), "Liberation Sans");

    // Justified is written left-aligned.
    EXPECT_EQ(Paragraph(body, 2)["alignment"].toString(), "LEFT");

    // The picture, 150 x 50 mm, with the caption in its paragraph.
    const QJsonObject picture = Paragraph(body, 3);
    ASSERT_EQ(picture["pictures"].toArray().size(), 1);
    // In points, 150 x 2.85 = 427.5 and 50 x 2.85 = 142.5; the image's 300 x 100 pixels play no
    // part in the size.
    EXPECT_DOUBLE_EQ(picture["pictures"][0]["width"].toDouble(), 427.5);
    EXPECT_DOUBLE_EQ(picture["pictures"][0]["height"].toDouble(), 142.5);
    EXPECT_EQ(picture["text"].toString(), "Picture caption");

    // Two page breaks: each new page opens with the title.
    int breaks = 0;
    for (int i = 0; i < body.size(); ++i) {
        const QJsonObject p = Paragraph(body, i);
        if (p["breakBefore"].toBool()) {
            ++breaks;
            EXPECT_EQ(p["text"].toString(), title) << i;
        }
        EXPECT_EQ(p["pageBreaks"].toInt(), 0) << i;
    }
    EXPECT_EQ(breaks, 2);
    EXPECT_TRUE(Paragraph(body, 6)["breakBefore"].toBool());
    EXPECT_EQ(Paragraph(body, 7)["text"].toString(), "Second page body");
    EXPECT_EQ(Paragraph(body, 9)["text"].toString(), "Third page body");

    const QJsonArray allSides{"single", "single", "single", "single"};
    // The table: centred rows, widths and heights x 2.85, every cell
    // selected by the export and so bordered.
    const QJsonObject table = body.at(4).toObject()["table"].toObject();
    EXPECT_EQ(table["alignment"].toString(), "CENTER");
    EXPECT_EQ(table["columns"].toInt(), 8);
    // Widths land on twentieths of a point: 12.5 mm x 2.85 = 35.625 points, or 712.5 twentieths,
    // is stored as 713, which reads back as 35.65.
    EXPECT_EQ(table["widths"].toArray(), (QJsonArray{28.5, 35.65, 42.75, 57, 57, 57, 57, 85.5}));
    const QJsonArray rows = table["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0]["height"].toDouble(), 22.8);
    EXPECT_DOUBLE_EQ(rows[1]["height"].toDouble(), 34.2);
    // The height is a minimum, so a row can grow when its text needs more room.
    EXPECT_EQ(rows[0]["rule"].toString(), "AT_LEAST");
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(rows[r]["borders"][c].toArray(), allSides) << r << " " << c;
    EXPECT_EQ(rows[0]["texts"][0].toString(), "Gate");
    EXPECT_EQ(rows[1]["texts"][7].toString(), "12.5 dB");

    const QJsonArray tableBody = all.at(1).toObject()["body"].toArray();
    // The text after the table goes into the paragraph that has to stand behind a table anyway, so
    // there are three entries and not four.
    ASSERT_EQ(tableBody.size(), 3) << QJsonDocument(tableBody).toJson().toStdString();
    EXPECT_EQ(Paragraph(tableBody, 0)["text"].toString(), "Before the table");
    EXPECT_EQ(Paragraph(tableBody, 2)["text"].toString(), "After the table");
    const QJsonArray own = tableBody.at(1).toObject()["table"].toObject()["rows"].toArray();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cells (1, 1) and (2, 3) of the writer are (0, 0) and (1, 2) here. A border on
            // another cell would mean that one of the calls off the grid had selected something.
            const bool selected = (r == 0 && c == 0) || (r == 1 && c == 2);
            EXPECT_EQ(own[r]["borders"][c].toArray(), selected ? allSides : QJsonArray()) << r << " " << c;
        }
    EXPECT_EQ(own[0]["texts"][0].toString(), "A1");
    EXPECT_EQ(own[1]["texts"][2].toString(), "B3\nsecond line");
}

TEST_F(WordExport, LibreOfficeLaysTheReportOutOnThreePagesWithPageNumbers)
{
    {
        CPrinter doc;
        BuildReport(doc);
        ASSERT_TRUE(doc.ExportToWord());
    }
    const QString input = g_folders.lastReportFile;
    QString said;
    // The converter gets a profile directory of its own inside the temporary one, and its output
    // is kept for the failure message.
    const QString pdf = testsupport::ConvertWithLibreOffice(input, QStringLiteral("pdf"), dir.path(), dir.filePath(QStringLiteral("profile")), &said);
    ASSERT_FALSE(pdf.isEmpty()) << said.toStdString();
    // QFile::copy does not overwrite, so an earlier copy is removed first. The copy lies outside
    // the test directory, outlives the test and can be looked at afterwards.
    QFile::remove(QDir::temp().filePath("kelmora-word-report.pdf"));
    QFile::copy(pdf, QDir::temp().filePath("kelmora-word-report.pdf"));

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+3\\n")));

    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("Page %1 of 3").arg(page))) << out.toStdString();
        // The title opens the body of every page, below the header.
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[1].trimmed(), "Weld inspection W-17") << out.toStdString();
    }
}

TEST_F(WordExport, AFailedWriteKeepsTheFileThatWasThere)
{
    const QByteArray old = "the report of yesterday";
    {
        QFile f(g_folders.lastReportFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    CPrinter doc;
    BuildReport(doc);
    QString error;
    {
        // Writing beyond 600 bytes of a file fails while the limit is in scope, which breaks off
        // the export partway. The scope ends before the checks so that nothing else is held to the
        // limit.
        testsupport::ScopedFileSizeLimit limit(600);
        EXPECT_FALSE(doc.ExportToWord(&error));
    }
    EXPECT_FALSE(error.isEmpty());
    auto content = [] {
        QFile f(g_folders.lastReportFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(content(), old);
    // No half-written or temporary file may be left beside the report.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"DOC00001.docx"});

    // Printed "to Word", the page learns why and tells the file.
    {
        testsupport::ScopedFileSizeLimit limit(600);
        EXPECT_FALSE(doc.Print(true));
    }
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::WordNotWritten);
    EXPECT_TRUE(ReportPrintErrorText(doc.LastError()).contains(g_folders.lastReportFile));
    // The system's reason is kept and shown under the text.
    EXPECT_TRUE(doc.LastErrorReason().contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << doc.LastErrorReason().toStdString();
    EXPECT_EQ(ReportPrintErrorText(doc),
              ReportPrintErrorText(CPrinter::PrintError::WordNotWritten) + u'\n' + doc.LastErrorReason());
    EXPECT_EQ(content(), old);
    // The same document is printed again with the writer off and then on: the last error has to
    // follow the latest attempt and go back to None after a success.
    g_reports.wordAvailable = 0;
    EXPECT_FALSE(doc.Print(true));
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::NoWordWriter);
    g_reports.wordAvailable = 1;
    EXPECT_TRUE(doc.Print(true));
    EXPECT_EQ(doc.LastError(), CPrinter::PrintError::None);
    // A .docx is a ZIP archive, which starts with the bytes PK, so the old text has been replaced.
    EXPECT_TRUE(content().startsWith("PK"));

    // No file name at all.
    g_folders.lastReportFile.clear();
    CPrinter again;
    BuildReport(again);
    EXPECT_FALSE(again.ExportToWord(&error));
}

TEST_F(WordExport, CharactersXmlCannotCarryAreDropped)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // Together the two units encode U+1F600; alone, neither is a character XML 1.0 allows. Of the
    // control characters below 0x20 it allows only tab, line feed and carriage return, so the tab
    // has to survive.
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const Case cases[] = {
        {"plain", "plain"},
        {QString("a") + QChar(0x01) + "b" + QChar(0x1F) + "c", "abc"},
        {QString("tab\there"), "tab\there"},
        {QString("x") + high + "y", "xy"},              // lone high surrogate
        {QString("x") + low + "y", "xy"},               // lone low surrogate
        {QString("x") + high + low + "y", QString("x") + high + low + "y"},   // a pair stays
        {QString("x") + QChar(0xFFFE) + QChar(0xFFFF) + "y", "xy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordDocumentWriter::XmlSafe(c.in), c.out) << c.in.toStdString();

    WordDocumentWriter w;
    ASSERT_TRUE(w.NewDocument());
    // The angle brackets must be escaped and the control character dropped, or the parser below
    // would report an error.
    w.SetFont(12, QString("Odd") + QChar(0x01) + "<Font>", 1);   // font names too
    w.TypeText(QString("<&>\"") + QChar(0x0B) + high);
    QXmlStreamReader xml(w.DocumentXml());
    QString text;
    // Only text nodes are collected. The reader also stops at a syntax error, so the error check
    // has to come after the loop.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::Characters)
            text += xml.text();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(text, "<&>\"");
}

TEST_F(WordExport, LandscapeDocumentsTurnThePage)
{
    CPrinter doc;
    // The page is given as in portrait, 297 by 210, and the flag alone turns it: 297 mm x 72 /
    // 25.4 = 841.9 points becomes the width.
    doc.SetPageLayout(297, 210, 15, 15, 15, 15, true);
    doc.AddText(QStringLiteral("All defects"));
    ASSERT_TRUE(doc.ExportToWord());
    const QJsonArray all = DocxFacts({g_folders.lastReportFile});
    ASSERT_EQ(all.size(), 1);
    const QJsonObject section = all.at(0).toObject()["section"].toObject();
    EXPECT_EQ(section["orientation"].toString(), "LANDSCAPE");
    EXPECT_NEAR(section["width"].toDouble(), 841.9, 0.1);
    // The left margin keeps the rounded factor here too: 15 mm x 2.85 = 42.75 points.
    EXPECT_DOUBLE_EQ(section["left"].toDouble(), 42.75);
}

} // namespace
