// The palette editor's OPEN and SAVE through the program's file dialogs.

#include "common/FileRefusal.h"
#include "palette/CColorRepresentation.h"
#include "palette/PaletteFileCodec.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/SetupComponents.h"
#include "ui/CDLG_CustomColor.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"

#include "support/HeldRead.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace palette;
using testsupport::waitFor;

namespace {

// Works whatever dialog the editor opens: picks the file to open, names
// the file to save, answers the boxes (Yes where there is one).
struct Operator
{
    QString openPath;          // the file to pick in the open dialog
    QString saveName;          // typed into the save dialog (empty: keep the proposal)
    QString proposedName;      // what the save dialog proposed
    QStringList boxes;         // texts of the message boxes seen
    // Filled in step with boxes: icons[i] belongs to the box whose text is boxes[i].
    QList<QMessageBox::Icon> icons;
    // A dialog opened by a click runs before that click returns, so the test cannot act on it
    // itself. This timer fires while the dialog is up and does the answering.
    QTimer poll;

    Operator()
    {
        poll.setInterval(20);
        // The lambda holds this, so an Operator has to stay where it was built. Destroying it
        // destroys the timer, and the answering ends with its scope.
        QObject::connect(&poll, &QTimer::timeout, [this] { step(); });
        poll.start();
    }

    void step()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* save = dynamic_cast<CFileDialogEx*>(w)) {
            // Too early to act: the dialog is left alone and looked at again at the next tick, 20
            // ms later.
            if (!save->FirstPaintDone() || save->FileNameEdit()->text().isEmpty())
                return;
            // Kept from the first look only. Once saveName has been typed the edit no longer holds
            // the proposal, and a later tick would record the typed name instead.
            if (proposedName.isEmpty())
                proposedName = save->FileNameEdit()->text();
            if (!saveName.isEmpty())
                save->FileNameEdit()->setText(saveName);
            save->OnOK();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            // Text and icon are taken before the click, which ends the box.
            boxes << box->text();
            icons << box->icon();
            // button() gives null for a button the box lacks, so the question whether to replace a
            // file gets Yes and a plain refusal gets Ok.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        } else if (auto* open = qobject_cast<QFileDialog*>(w)) {
            testsupport::chooseInFileDialog(*open, openPath);
        }
    }
};

class PaletteFiles : public ::testing::Test
{
protected:
    // The tests compare titles and messages with English wording, so the texts have to be loaded
    // before the first of them runs.
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        setup::ComponentFactory f;
        f.pulrec = [](CInstrumentSetup& s) -> CParamCollection* { return new CPulrec(&s); };
        // The factory goes in before the setup object is built. The one it displaces is kept for
        // TearDown to put back.
        m_factory = setup::SetComponentFactory(f);
        setupObject = std::make_unique<CInstrumentSetup>(5, 0, 0, false);
        folder = paletteFolder();
        // Start without the folder: the names the save dialog proposes depend on the files already
        // there, and one test checks that the editor makes the folder. A test therefore calls
        // open() before it writes a file into it.
        QDir(folder).removeRecursively();
    }
    void TearDown() override
    {
        // The editor was given a bare pointer to the setup object, so it goes first.
        dlg.reset();
        setupObject.reset();
        setup::SetComponentFactory(m_factory);
        platform::RegistryStore::current().resetToMemory();
    }

    // Shown with show(), which returns at once, so the test goes on driving the editor. The
    // reference is good until dlg is reset or open() is called again.
    CDLG_CustomColor& open(int dacSet = 0)
    {
        dlg = std::make_unique<CDLG_CustomColor>(setupObject.get(), dacSet, 0, 0, 0.0f, 0.0f);
        dlg->OnInitDialog();
        dlg->show();
        return *dlg;
    }
    // OPEN reads its file on a thread of its own: the read has ended and
    // the editor has shown what came of it.
    static bool readEnds(const CDLG_CustomColor& d)
    {
        // Gives false after 20 seconds, so a read that hangs fails the caller's ASSERT_TRUE
        // instead of stalling the run.
        return waitFor([&] { return !d.Reading(); }, std::chrono::seconds(20));
    }
    static void click(CSmallButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }
    // Returns when the editor has handled the key, any dialog it opened included. Only OPEN's read
    // may still be going on then.
    void key(int code) { platform::SendMessage(dlg->GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(code), 0); }
    // A file that cannot be opened gives an empty array, just as an empty file does.
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces what the file held. A failed ASSERT_TRUE leaves only this helper; the calling test
    // goes on.
    static void writeBytes(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    std::unique_ptr<CInstrumentSetup> setupObject;
    // Declared after setupObject, so it is also destroyed before it when the fixture itself goes.
    std::unique_ptr<CDLG_CustomColor> dlg;
    QString folder;

private:
    setup::ComponentFactory m_factory;
};

TEST_F(PaletteFiles, OpenedPaletteNamesTheTitleAndFillsTheBar)
{
    CDLG_CustomColor& d = open();
    ASSERT_TRUE(QDir(folder).exists());   // made when the editor opens
    PaletteWorkingCopy file;
    file.numColors = 77;
    file.origin = 20;
    file.interval = 60;
    file.kind = 4;
    const QString path = QDir(folder).filePath("mine.qclr");
    ASSERT_TRUE(WriteQclrFile(path, file, *setupObject->GetPalette()));

    Operator op;
    op.openPath = path;
    click(d.Button(IdOpen));
    ASSERT_TRUE(readEnds(d));
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_EQ(d.GetWindowText(), "Color Palette - mine.qclr");
    EXPECT_EQ(d.NumberLabel()->text(), "77");
    EXPECT_EQ(d.Model().Work().origin, 20);
    const QImage shot = d.Client()->grab().toImage();
    const auto table = d.Model().PreviewTable();
    // Entries on both sides of the limits, 19 and 20 at the origin, 79 and 80 at 20 + 60, with one
    // between them and the two ends of the table.
    for (int e : {0, 19, 20, 50, 79, 80, 255}) {
        const COLORREF c = table[size_t(e)];
        // Entries are two pixels wide from x = 27, so entry 20 is read at x = 67 and entry 255 at
        // x = 537. qRgb gives an opaque colour, hence the alpha bits set on the pixel; a COLORREF
        // keeps red in its low byte, so it is taken apart first.
        EXPECT_EQ(shot.pixel(27 + 2 * e, 100) | 0xFF000000u, qRgb(GetRValue(c), GetGValue(c), GetBValue(c))) << e;
    }
    // a limit button takes the file name out of the title again
    click(d.Button(IdMaxDown));
    EXPECT_EQ(d.GetWindowText(), "Color Palette");
    key(KEYPAD_ESC);
    EXPECT_EQ(d.result(), IDCANCEL);
}

TEST_F(PaletteFiles, UpperCaseQcpIsRefusedWithItsMessage)
{
    CDLG_CustomColor& d = open();
    const QString path = QDir(folder).filePath("X.QCP");
    // The length is given because the text would otherwise end at its first zero byte: three
    // letters and 17 zeros.
    writeBytes(path, QByteArray("QCP\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20));
    Operator op;
    op.openPath = path;
    key(11);   // F11: OPEN
    ASSERT_TRUE(readEnds(d));
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(op.boxes[0], FileRefusalMessage(path, PaletteFileWrongFile));
    EXPECT_TRUE(op.boxes[0].contains("X.QCP"));
    // The wording is spelled out as well, since the comparison above would follow any change in
    // FileRefusalMessage.
    EXPECT_TRUE(op.boxes[0].endsWith("This file cannot be opened here: it is not a file of the kind this page opens."));
    EXPECT_EQ(op.icons[0], QMessageBox::Critical);
    EXPECT_EQ(d.GetWindowText(), "Color Palette");
    EXPECT_TRUE(d.isVisible());
}

// OPEN of a file the editor cannot take, with a palette opened before:
// told which file and why, and the editor keeps what it showed.
TEST_F(PaletteFiles, DamagedAndForeignFilesAreToldAndTheOpenedPaletteStays)
{
    CDLG_CustomColor& d = open();
    PaletteWorkingCopy file;
    file.numColors = 77;
    file.origin = 20;
    file.interval = 60;
    const QString good = QDir(folder).filePath("mine.qclr");
    ASSERT_TRUE(WriteQclrFile(good, file, *setupObject->GetPalette()));
    {
        // In a scope of its own, so that this Operator has stopped before the loop below starts
        // others.
        Operator op;
        op.openPath = good;
        click(d.Button(IdOpen));
        ASSERT_TRUE(readEnds(d));
        ASSERT_TRUE(op.boxes.isEmpty());
    }
    const QByteArray whole = bytes(good);
    ASSERT_EQ(whole.size(), 46);
    QByteArray newer = whole;
    newer[10] = 99;
    // The cuts leave 23, 45 and 10 of the 46 bytes. The two foreign heads are ten letters and two
    // bytes; with the 34 bytes after them they make 46 again, so the length does not give them
    // away. The newer file differs from the good one in byte 10 alone.
    const struct { const char* name; QByteArray data; int code; } cases[] = {
        {"cut23.qclr", whole.left(23), PaletteFileReadError},
        {"cut45.qclr", whole.left(45), PaletteFileReadError},
        {"header10.qclr", whole.left(10), PaletteFileReadError},
        {"bad.qclr", QByteArray("just some text\n"), PaletteFileWrongFile},
        {"bscan setup.qclr", QByteArray("XVERDELKRT\x0a\x00", 12) + whole.mid(12), PaletteFileWrongFile},
        {"scan.qclr", QByteArray("XVERDLCAXY\x02\x00", 12) + whole.mid(12), PaletteFileWrongFile},
        {"newer.qclr", newer, PaletteFileNewerVersion},
        {"EMPTY.qclr", QByteArray(), PaletteFileEmpty},
    };
    std::vector<std::pair<QString, int>> refused;
    for (const auto& c : cases) {
        const QString path = QDir(folder).filePath(c.name);
        writeBytes(path, c.data);
        refused.emplace_back(path, c.code);
    }
    // Names that lead to no file are refused before they are opened (a
    // file dialog goes into a folder rather than choosing it).
    const std::vector<testsupport::NonRegularName> names =
        testsupport::MakeNonRegularNames(folder, QStringLiteral("qclr"));
    for (const testsupport::NonRegularName& name : names)
        if (!QFileInfo(name.path).isDir())
            refused.emplace_back(name.path, PaletteFileUnreadable);
    const QString big = QDir(folder).filePath(QStringLiteral("BIG.qclr"));
    // 64 << 30 is 68,719,476,736 bytes, too much for an int, hence the qint64. The file is sparse,
    // so it need not take that room on the disk.
    ASSERT_TRUE(testsupport::MakeSparseFile(big, qint64(64) << 30));
    refused.emplace_back(big, PaletteFileTooLarge);
    testsupport::PipeHangBreaker breaker(folder);
    // Taken while the good palette is showing; each refusal below has to leave the preview equal
    // to it.
    const auto table = d.Model().PreviewTable();
    for (const auto& [path, code] : refused) {
        SCOPED_TRACE(qPrintable(path));
        // A new Operator for each file, so the count of one box is for this file alone.
        Operator op;
        op.openPath = path;
        click(d.Button(IdOpen));
        ASSERT_TRUE(readEnds(d));
        ASSERT_EQ(op.boxes.size(), 1);
        EXPECT_EQ(op.boxes[0], FileRefusalMessage(path, code));
        EXPECT_TRUE(op.boxes[0].contains(QFileInfo(path).fileName()));
        EXPECT_EQ(op.icons[0], QMessageBox::Critical);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.GetWindowText(), "Color Palette - mine.qclr");
        EXPECT_EQ(d.NumberLabel()->text(), "77");
        EXPECT_EQ(d.Model().Work().origin, 20);
        EXPECT_EQ(d.Model().PreviewTable(), table);
    }
    EXPECT_FALSE(breaker.Broke()) << "OPEN hung on the named pipe";
}

TEST_F(PaletteFiles, SavedPaletteReadsBackAsItWasEdited)
{
    CDLG_CustomColor& d = open(1);
    // One click for each of the three values checked at the end: 254 colours, interval 2 and the
    // lower limit of -39.9.
    click(d.Button(IdColorsDown));
    click(d.Button(IdIntervalUp));
    click(d.Button(IdMinUp));
    Operator op;
    key(12);   // F12: SAVE
    EXPECT_EQ(op.proposedName, "CP000001.qclr");
    EXPECT_TRUE(op.boxes.isEmpty());
    const QString path = QDir(folder).filePath("CP000001.qclr");
    ASSERT_TRUE(QFile::exists(path));

    // Read into objects the editor knows nothing of, so the edited values can only have come from
    // the file.
    CColorRepresentation other;
    PaletteWorkingCopy back = PaletteWorkingCopy::fromPalette(other, 1, 0);
    ASSERT_EQ(ReadQclrFile(path, back, other), PaletteFileOk);
    EXPECT_EQ(back.numColors, 254);
    EXPECT_EQ(back.interval, 2);
    EXPECT_FLOAT_EQ(back.minDBDAC, -39.9f);
    EXPECT_EQ(d.Model().Folder(), QDir(folder).absolutePath());
    EXPECT_TRUE(d.isVisible());
}

TEST_F(PaletteFiles, FailedSaveIsShownAndTheOldFileStays)
{
    CDLG_CustomColor& d = open();
    const QString path = QDir(folder).filePath("CP000001.qclr");
    const QByteArray old("the palette of yesterday");
    writeBytes(path, old);

    Operator op;
    op.saveName = "CP000001.qclr";
    {
        // A palette file takes 46 bytes, so it cannot be written whole under a limit of 8. The old
        // file, 24 bytes, was written before the limit, which is lifted again before the checks.
        testsupport::ScopedFileSizeLimit full(8);
        click(d.Button(IdSave));
    }
    // CP000001 is taken, so the next number is proposed; typing the old name over it brings up the
    // question about replacing.
    EXPECT_EQ(op.proposedName, "CP000002.qclr");
    ASSERT_EQ(op.boxes.size(), 2);   // replace it? yes; then the failure
    EXPECT_TRUE(op.boxes[1].startsWith("The palette could not be saved as " + QDir::toNativeSeparators(path)))
        << op.boxes[1].toStdString();
    EXPECT_TRUE(op.boxes[1].contains("A file that was there before is unchanged."));
    EXPECT_EQ(op.icons[1], QMessageBox::Critical);
    EXPECT_EQ(bytes(path), old);
    // Nothing half written may be left beside the old file under another name.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"CP000001.qclr"});
    EXPECT_TRUE(d.isVisible());
}

} // namespace

// Open's read runs off the screen's thread: one that does not end (a file
// system that stopped answering) holds the editor greyed, not the program.
// The editor ended meanwhile (its page went, say) leaves the read, which
// finds nothing of it when it ends.
TEST_F(PaletteFiles, AnEditorEndedWhileItsReadBlocksIsNotReachedByTheRead)
{
    CDLG_CustomColor& d = open();
    PaletteWorkingCopy file;
    file.numColors = 77;
    const QString path = QDir(folder).filePath("mine.qclr");
    ASSERT_TRUE(WriteQclrFile(path, file, *setupObject->GetPalette()));
    testsupport::HeldRead held;
    // The holder is captured by value, so the read has its own copy on its thread. It stops in
    // hold() before it touches the file; the flag is passed on to the real reader.
    d.readFile = [hold = held.Holder()](const QString& p, const std::atomic<bool>& left) {
        hold();
        return ReadPaletteFileBytes(p, &left);
    };
    Operator op;
    op.openPath = path;
    click(d.Button(IdOpen));
    // Closing has to wait until the read is really held, or the editor might end before there was
    // a read to leave behind.
    ASSERT_TRUE(waitFor([&] { return held.Waiting(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(d.Reading());
    EXPECT_FALSE(d.isEnabled());

    platform::SendMessage(d.GetSafeHwnd(), WM_CLOSE_DEFERRED, 0, 0);
    EXPECT_EQ(d.result(), IDCANCEL);
    // The read is still held here: the editor has let go of it without waiting for its end.
    EXPECT_FALSE(d.Reading());
    // Destroyed before the release on purpose. A destructor that waited for the read would never
    // return here, and a read released earlier could still find the editor alive.
    dlg.reset();
    held.Release();
    ASSERT_TRUE(waitFor([&] { return held.Returned(); }, std::chrono::seconds(20)));
    // Time for anything the ended read may have sent to the screen's thread to arrive, so that a
    // late message box would be seen below.
    testsupport::pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(op.boxes.isEmpty());
}
