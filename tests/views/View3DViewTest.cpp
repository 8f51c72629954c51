// The 3D viewer and its dialog on the X server with Mesa's software
// renderer.

#include "support/TestSupport.h"

#include "cscan/ScanVolume.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "report/CPrinter.h"
#include "report/PrintObject.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "views/CCTL_3DViewer.h"
#include "views/CDLG_3DView.h"
#include "support/ViewerLabels.h"
#include "support/WindowOwners.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cmath>
#include <memory>

namespace {

// The colour index of the one marked cell. Its palette entry is pure red and all others are blue,
// so a red pixel can only come from that voxel.
constexpr int PureIndex = 40;
const QRgb Pure = qRgb(255, 0, 0);

// Runs the event loop until the condition holds, so timers and paint events the condition depends
// on can take place. The condition is tested before the time limit, and one that is always false
// turns the call into a plain pause of that length.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Where the camera puts a world point on the client: the perspective and
// look-at of the fixed-function pipeline, top row 0.
QPointF project(const views::ViewerCamera& c, std::array<float, 3> p, int w, int h)
{
    // Panning shifts the scene and leaves the eye and centre alone, so the shift is added to the
    // point before it is projected.
    const std::array<double, 3> moved{double(p[0] + c.pan[0]), double(p[1] + c.pan[1]), double(p[2] + c.pan[2])};
    return programtest::ProjectLookAt45(c.eye, c.centre, c.up, moved, w, h);
}

// Answers the save dialog with a name (empty: the proposal) and the
// message boxes with OK, noting what they showed.
struct Operator
{
    // A full path puts the picture into another folder; left empty, the name proposed by the
    // dialog is accepted.
    QString saveName;
    QString proposedName;
    QString proposedFolder;
    QStringList boxes;
    QTimer poll;

    // A modal dialog keeps the test waiting inside the call that opened it, but its event loop
    // still runs timers. This timer is what answers the dialog from within, so an Operator has to
    // exist before the dialog opens. The timer is a member and stops with its Operator.
    Operator()
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] { step(); });
        poll.start();
    }
    void step()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* save = dynamic_cast<CFileDialogEx*>(w)) {
            // Until the dialog has painted and filled in its name there is no proposal to note, so
            // it is left for the next tick.
            if (!save->FirstPaintDone() || save->FileNameEdit()->text().isEmpty())
                return;
            // The proposal is noted before the name is replaced, so it shows what the dialog
            // offered and not what was typed.
            proposedName = save->FileNameEdit()->text();
            proposedFolder = save->Model().Folder();
            if (!saveName.isEmpty())
                save->FileNameEdit()->setText(saveName);
            save->OnOK();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            // A question is answered with Yes, any other box with OK; a box shown during these
            // tests needs one of the two buttons.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        }
    }
};

// Gives each test a fresh registry store, an empty scan folder, a setup and a volume with one
// marked voxel. Tests may reshape the volume before calling open(), which creates the dialog on
// this shared data and waits for its scene.
class View3D : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        // The dialog takes its grid and label switches from the registry, so a value left by
        // another test would change the picture.
        platform::RegistryStore::current().resetToMemory();
        folder = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora/scans/");
        // Tests look for IMG00001.jpg in this folder, so a picture from an earlier run must not be
        // found there.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        setup = std::make_unique<CInstrumentSetup>(5, 0, 0, false);
        // The scan's path decides the folder in which the first picture is proposed.
        setup->SetFilePath(folder + QStringLiteral("SXY00001.sxy"), QString());
        // 20 rows of 2 mm, 10 columns of 2 mm, 8 depth cells of 2.5 mm.
        shapeVolume(20, 10, 8, 2.0f);
        // Set after shapeVolume, which overwrites every cell with NoEcho.
        volume.Cells(15, 7)[2] = PureIndex;
        palette.fill(qRgb(0, 0, 200));
        palette[PureIndex] = Pure;
    }
    // An empty volume of rows of 2 mm, columns of `stepY` and depth cells
    // of 2.5 mm, as long, wide and deep as its cells.
    void shapeVolume(int rows, int columns, int depthCells, float stepY)
    {
        volume.rows = rows;
        volume.columns = columns;
        volume.depthCells = depthCells;
        volume.stepX = 2.0f;
        volume.stepY = stepY;
        volume.stepDepth = 2.5f;
        volume.extentX = float(rows) * volume.stepX;
        volume.extentY = float(columns) * stepY;
        volume.extentDepth = float(depthCells) * volume.stepDepth;
        // Converting the first factor makes the whole product a size_t calculation; 20 x 10 x 8
        // gives 1600 cells.
        volume.cells.assign(std::size_t(rows) * columns * depthCells, ScanVolume::NoEcho);
    }
    void TearDown() override
    {
        // The dialog goes first because its record points to the setup, the volume and the palette
        // without owning them.
        dlg.reset();
        setup.reset();
        platform::RegistryStore::current().resetToMemory();
    }

    // Fills the record before OnInitDialog, which works from it, and returns once the viewer has
    // built its lists. A row range outside the volume or without rows is passed in as it is and
    // can be read back corrected from the record. Each call replaces the previous dialog, so
    // references from an earlier call end there.
    CDLG_3DView& open(int rowStart = 0, int rowEnd = 20, int mapping = 0)
    {
        dlg = std::make_unique<CDLG_3DView>(&page);
        views::View3DRecord& r = dlg->Record();
        r.setup = setup.get();
        r.volume = &volume;
        r.palette = palette.data();
        r.threshold = 252;
        r.mapping = mapping;
        r.rowStart = std::int16_t(rowStart);
        r.rowEnd = std::int16_t(rowEnd);
        dlg->m_setup = setup.get();
        dlg->OnInitDialog();
        dlg->show();
        // These are EXPECT checks because ASSERT returns without a value, which a function
        // returning a reference does not allow.
        EXPECT_NE(dlg->Viewer(), nullptr);
        EXPECT_TRUE(waitFor([&] { return dlg->Viewer() && dlg->Viewer()->ListsBuilt(); }));
        // The start timer's reset has run once the zoom buttons know their state.
        waitFor([&] { return false; }, 150);
        return *dlg;
    }

    QWidget page;   // the page the dialogs belong to
    QString folder;
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    std::array<QRgb, 256> palette{};
    std::unique_ptr<CDLG_3DView> dlg;
};

} // namespace

// The page's 3D view belongs to the page while it is open: ending the page
// finds it.
TEST_F(View3D, OpenedForAPageItBelongsToThePage)
{
    page.resize(800, 600);
    page.show();
    bool seen = false;
    // Open3DView does not return while the dialog is open, so the checks are queued first and run
    // inside the dialog's event loop.
    QTimer::singleShot(0, &page, [&] {
        CDLG_3DView* d = nullptr;
        // A failing ASSERT leaves only this lambda; the flag then stays false and the test fails
        // at its end as well.
        ASSERT_TRUE(waitFor([&] { return (d = dynamic_cast<CDLG_3DView*>(QApplication::activeModalWidget())); }));
        seen = true;
        EXPECT_EQ(d->parentWidget(), &page);
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
        // Closes the dialog so that Open3DView can return to the test.
        d->OnClose();
    });
    views::Open3DView(&page, setup.get(), &volume, palette.data(), false, 252, false, false, 0.0f, 38.0f);
    EXPECT_TRUE(seen);
}

TEST_F(View3D, OneVoxelShowsWhereTheCameraPutsItInAGreenFrame)
{
    CDLG_3DView& d = open();
    CCTL_3DViewer* v = d.Viewer();
    // Grid lines could cross the pixels compared below.
    v->gridShown = 0;
    const QImage shot = v->Snapshot();
    ASSERT_EQ(shot.size(), v->size());
    // A single voxel without neighbours shows all six of its faces.
    EXPECT_EQ(v->FaceCount(), 6u);
    const int w = shot.width(), h = shot.height();
    for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w / 2, h - 1)})
        EXPECT_EQ(shot.pixel(p), qRgba(0, 255, 0, 255)) << p.x() << "," << p.y();
    // The middle of the voxel's top face: row 15, column 7, depth cell 2 of 8
    // (2 cells below the top), in world units of 0.01 mm.
    const std::array<float, 3> top = {15.5f * 0.02f, 7.5f * 0.02f, 6.0f * 0.025f};
    const QPointF p = project(v->camera, top, w, h);
    // Checked with ASSERT because the pixel is read at this position next.
    ASSERT_TRUE(QRectF(0, 0, w, h).contains(p)) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixel(p.toPoint()), Pure) << p.x() << "," << p.y();
    // Rows run top-down: the mirrored row shows no voxel.
    ASSERT_GT(std::abs(p.y() - (h - 1 - p.y())), 20.0);
    // A snapshot stored upside down would show the voxel in this row. The distance required above
    // keeps the mirrored point away from the voxel itself.
    EXPECT_NE(shot.pixel(int(p.x()), int(h - 1 - p.y())), Pure);
    // Elsewhere white background, the block's black outline and labels.
    EXPECT_EQ(shot.pixel(w / 2, 3), qRgba(255, 255, 255, 255));
}

// A scan of 100 mm: its far end's "100.0" above the block's far top edge,
// the near labels below its near edges. The default view shows each label
// whole where the camera puts it, in the picture and in the saved JPEG, and
// nothing is drawn against the picture's edges.
TEST_F(View3D, DefaultViewShowsEveryDimensionLabelWhole)
{
    // 50 rows of 2 mm, 20 columns of 1.96 mm, 30 mm deep: three diagonals
    // away, "100.0" lies beyond the top edge.
    shapeVolume(50, 20, 12, 1.96f);
    // Reshaping the volume has removed the voxel set in SetUp, so a new one is marked here.
    volume.Cells(25, 10)[1] = PureIndex;
    CDLG_3DView& d = open(0, 50);
    CCTL_3DViewer* v = d.Viewer();
    v->gridShown = 0;
    // Two pictures from the same camera, with and without labels. A pixel that is dark only in the
    // first belongs to a label, which separates the letters from the block's black outline.
    const QImage shot = v->Snapshot();
    v->dimensionsShown = 0;
    const QImage bare = v->Snapshot();
    // Switched on again because the picture saved further down has to contain the labels.
    v->dimensionsShown = 1;
    const int w = shot.width(), h = shot.height();

    const views::LabelInputs in = views::ReadLabelInputs(setup.get());
    const std::vector<views::DimensionLabel> labels = views::MakeDimensionLabels(volume, 0, 50, in);
    ASSERT_EQ(labels[1].text, "100.0");
    // The expected rectangles use the glyph sizes of the viewer's real label font, projected
    // through the camera as it stands now.
    const std::vector<QRectF> rects = programtest::LabelRects(
        v->camera, views::MeasureLabels(volume, 0, 50, in, views::LabelGlyphsOf(views::LabelFont())), w, h);
    // A label's ink: drawn with the labels, not without them.
    auto labelInk = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 128 && qGray(bare.pixel(x, y)) >= 128; };
    const QRect picture(0, 0, w, h);
    // Counts label pixels outside every expected rectangle; three pixels around each are allowed
    // for smoothed edges and rounding.
    int stray = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!labelInk(x, y))
                continue;
            bool inside = false;
            for (const QRectF& r : rects)
                inside = inside || r.adjusted(-3, -3, 3, 3).contains(x, y);
            stray += !inside;
        }
    EXPECT_EQ(stray, 0) << "label ink where the camera puts no label";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].text.toStdString());
        const QRectF& want = rects[i];
        // The label has to keep the frame margin free on all sides, with one pixel of tolerance.
        ASSERT_TRUE(QRectF(picture).adjusted(views::FrameMargin - 1, views::FrameMargin - 1, 1 - views::FrameMargin,
                                             1 - views::FrameMargin)
                        .contains(want))
            << want.left() << "," << want.top() << " " << want.right() << "," << want.bottom();
        // The ink spans the letters' whole rectangle: none of it cut off.
        QRect ink;
        // Cut to the picture, since pixels outside an image cannot be read.
        const QRect around = want.adjusted(-3, -3, 3, 3).toAlignedRect() & picture;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (labelInk(x, y))
                    ink |= QRect(x, y, 1, 1);
        EXPECT_NEAR(ink.left(), want.left(), 2.0);
        // QRect::right() names the last pixel while QRectF::right() is the edge after it, hence
        // the added 1 here and at the bottom.
        EXPECT_NEAR(ink.right() + 1, want.right(), 2.0);
        EXPECT_NEAR(ink.top(), want.top(), 2.0);
        EXPECT_NEAR(ink.bottom() + 1, want.bottom(), 2.0);
    }
    // Inside the green frame a band of white: no line, no letter against the edge.
    EXPECT_EQ(programtest::InkAlongTheEdges(shot, picture, 1, views::FrameMargin - 2), 0);

    // The saved picture: the same labels, the same white band.
    {
        // With no name set, the proposal is accepted and the picture is written as IMG00001.jpg.
        // The block ends the Operator's timer after the save.
        Operator op;
        d.OnSave();
    }
    const QImage saved(folder + QStringLiteral("IMG00001.jpg"));
    ASSERT_EQ(saved.size(), shot.size());
    // The band starts one pixel further in than for the snapshot, since JPEG can smear the green
    // frame slightly.
    EXPECT_EQ(programtest::InkAlongTheEdges(saved, picture, 2, views::FrameMargin - 2), 0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const QRect r = rects[i].toAlignedRect();
        // Compares only dark against light, because JPEG changes the exact grey values; nine
        // pixels in ten have to agree.
        int same = 0, all = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x, ++all)
                same += (qGray(saved.pixel(x, y)) < 128) == (qGray(shot.pixel(x, y)) < 128);
        EXPECT_GE(same * 10, all * 9) << labels[i].text.toStdString();
    }
}

TEST_F(View3D, LimitsDisableTheirButtonsAndTheWheelStopsAtZoomZero)
{
    CDLG_3DView& d = open();
    CCTL_3DViewer* v = d.Viewer();
    EXPECT_FLOAT_EQ(v->camera.zoom, 0.25f);
    EXPECT_EQ(v->camera.azimuth, 270);
    // Twelve steps are more than enough to get from 0.25 to 0, and the extra ones must not take
    // the zoom below it.
    for (int i = 0; i < 12; ++i)
        d.OnZoom(true);
    EXPECT_EQ(v->camera.zoom, 0.0f);
    EXPECT_FALSE(d.Button(CDLG_3DView::IdZoomIn)->isEnabled());
    EXPECT_TRUE(d.Button(CDLG_3DView::IdZoomOut)->isEnabled());
    // One wheel notch is 120. At zoom 0 a forward notch changes nothing, while the backward one
    // below moves the zoom to 0.025 and enables the button again.
    QWheelEvent forward(QPointF(400, 50), d.mapToGlobal(QPointF(400, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&d, &forward);
    EXPECT_EQ(v->camera.zoom, 0.0f);
    QWheelEvent backward(QPointF(400, 50), d.mapToGlobal(QPointF(400, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&d, &backward);
    EXPECT_FLOAT_EQ(v->camera.zoom, 0.025f);
    EXPECT_TRUE(d.Button(CDLG_3DView::IdZoomIn)->isEnabled());

    struct Case
    {
        int button;
        int disabled;
    };
    for (Case c : {Case{CDLG_3DView::IdShiftDown, 1251}, Case{CDLG_3DView::IdShiftRight, 1253},
                   Case{CDLG_3DView::IdShiftUp, 1254}, Case{CDLG_3DView::IdShiftLeft, 1250}}) {
        SCOPED_TRACE(c.button);
        // 45 steps are enough to cross the whole pan range. Up follows Down and Left follows
        // Right, so the later cases start at the opposite end and also have to release its button.
        for (int i = 0; i < 45; ++i)
            d.OnShift(c.button);
        EXPECT_FALSE(d.Button(c.disabled)->isEnabled());
    }
    // Both pans at their far ends now: up and left.
    EXPECT_TRUE(d.Button(1251)->isEnabled());
    EXPECT_TRUE(d.Button(1253)->isEnabled());
    d.OnReset();
    for (int id : {1251, 1253, 1254, 1250, 1244, 1243})
        EXPECT_TRUE(d.Button(id)->isEnabled()) << id;
    // Turning wraps.
    v->camera.azimuth = 355;
    // One click from 355 has to give 0 and not 360.
    d.OnTurn(CDLG_3DView::IdTurnLeft);
    EXPECT_EQ(v->camera.azimuth, 0);
}

TEST_F(View3D, MappingRebuildsOnlyOnAChangeAndSwitchesAreKept)
{
    {
        CDLG_3DView& d = open();
        EXPECT_TRUE(d.Check(CDLG_3DView::IdShowGrid)->isChecked());
        EXPECT_TRUE(d.Check(CDLG_3DView::IdShowLabels)->isChecked());
        EXPECT_TRUE(d.Radio(CDLG_3DView::IdAmplitude)->isChecked());
        // Builds are counted relative to this value. Clicking the mapping already chosen must not
        // add one, while switching to distance must add exactly one.
        const int builds = d.SceneBuilds();
        d.Radio(CDLG_3DView::IdAmplitude)->click();
        EXPECT_EQ(d.SceneBuilds(), builds);
        d.Radio(CDLG_3DView::IdDistance)->click();
        EXPECT_EQ(d.SceneBuilds(), builds + 1);
        EXPECT_EQ(d.Record().mapping, 1);
        d.Check(CDLG_3DView::IdShowGrid)->click();
        EXPECT_EQ(d.Viewer()->gridShown, 0);
        // Leaving with Esc still keeps the switches, as the registry values read next show.
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
    }
    platform::RegKey key;
    ASSERT_TRUE(key.open(u"Software\\TARVEN\\Kelmora\\3DViewParams"));
    // Starts with a value that is neither on nor off, so a query that writes nothing is noticed.
    DWORD grid = 7, labels = 7;
    EXPECT_EQ(key.queryDWord(u"ShowGrid", grid), platform::RegStatus::Ok);
    EXPECT_EQ(key.queryDWord(u"ShowLabel", labels), platform::RegStatus::Ok);
    EXPECT_EQ(grid, 0u);
    EXPECT_EQ(labels, 1u);
    key.close();
    // A second dialog has to take over the stored switches: grid off, labels on.
    CDLG_3DView& again = open();
    EXPECT_FALSE(again.Check(CDLG_3DView::IdShowGrid)->isChecked());
    EXPECT_EQ(again.Viewer()->gridShown, 0);
    EXPECT_TRUE(again.Check(CDLG_3DView::IdShowLabels)->isChecked());
}

TEST_F(View3D, EmptyOrOutsideRangesDrawOnlyTheOutline)
{
    struct Case
    {
        int start, end;
        int wantStart, wantEnd;
    };
    // In turn: an empty range, an empty range at the volume's end, a reversed one, and one
    // reaching beyond both ends of the 20 rows.
    for (Case c : {Case{5, 5, 5, 6}, Case{20, 20, 19, 20}, Case{12, 3, 3, 12}, Case{-5, 400, 0, 20}}) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        CDLG_3DView& d = open(c.start, c.end);
        EXPECT_EQ(d.Record().rowStart, c.wantStart);
        EXPECT_EQ(d.Record().rowEnd, c.wantEnd);
    }
    // Without rows the range cannot be widened and stays 0 to 0. No face is drawn, but a snapshot
    // must still produce a picture.
    volume.rows = 0;
    volume.cells.clear();
    CDLG_3DView& d = open(0, 0);
    EXPECT_EQ(d.Record().rowStart, 0);
    EXPECT_EQ(d.Record().rowEnd, 0);
    EXPECT_EQ(d.Viewer()->FaceCount(), 0u);
    EXPECT_FALSE(d.Viewer()->Snapshot().isNull());
}

TEST_F(View3D, SaveWritesAJpegInTheScanFolderAndTheNextProposalFollowsTheChosenFolder)
{
    CDLG_3DView& d = open();
    EXPECT_EQ(d.PictureFolder(), folder);
    const QImage expected = d.Viewer()->Snapshot();
    {
        Operator op;
        // The call returns after the save dialog has been answered, so the Operator's notes can be
        // read straight away.
        platform::SendMessage(d.GetSafeHwnd(), WM_KEYPAD_KEY, 12, 0);   // F12
        // absolutePath() has no trailing slash, whereas the folder string ends in one.
        EXPECT_EQ(op.proposedFolder, QDir(folder).absolutePath());
        EXPECT_TRUE(op.boxes.isEmpty()) << op.boxes.join(u'|').toStdString();
    }
    const QString first = folder + QStringLiteral("IMG00001.jpg");
    ASSERT_TRUE(QFileInfo::exists(first));
    QImage back(first);
    // This also stops the test if the file could not be read, since the image would then be null
    // and have no size.
    ASSERT_EQ(back.size(), expected.size());
    // JPEG keeps colours only roughly: compare a few places.
    for (QPoint p : {QPoint(back.width() / 2, 5), QPoint(5, back.height() / 2), QPoint(back.width() / 3, back.height() / 3)}) {
        const QRgb a = back.pixel(p), b = expected.pixel(p);
        // The differences of the three channels are added up, and together they may reach 60.
        EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)), 60)
            << p.x() << "," << p.y();
    }

    // A save into another folder makes that folder the next proposal's.
    const QString other = testsupport::homeDir() + QStringLiteral("/pictures/");
    ASSERT_TRUE(QDir().mkpath(other));
    {
        Operator op;
        // A full path takes the save out of the proposed folder.
        op.saveName = other + QStringLiteral("view.jpg");
        d.OnSave();
    }
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("view.jpg")));
    EXPECT_EQ(d.PictureFolder(), other);
    {
        Operator op;
        op.saveName = other + QStringLiteral("IMG00001.jpg");
        d.OnSave();
        // The folder was noted before the new name was entered, so it can only come from the
        // previous save.
        EXPECT_EQ(op.proposedFolder, QDir(other).absolutePath());
    }
}

TEST_F(View3D, AFailedSaveIsShownAndTheOldFileStays)
{
    CDLG_3DView& d = open();
    const QString blocked = testsupport::homeDir() + QStringLiteral("/full/");
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString target = blocked + QStringLiteral("IMG00001.jpg");
    {
        // The block closes the file, so its 11 bytes are on disk before the size limit below
        // applies.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old picture");
    }
    Operator op;
    op.saveName = target;
    {
        // A disk that takes no more than a few bytes.
        testsupport::ScopedFileSizeLimit full(64);
        // The picture is larger than the 64 bytes allowed, so writing it fails. The limit ends
        // with this block, before the old file is read again.
        d.OnSave();
    }
    // The replace question, then the failure.
    ASSERT_FALSE(op.boxes.isEmpty());
    EXPECT_TRUE(op.boxes.last().contains(QStringLiteral("could not be saved"))) << op.boxes.last().toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old content survives only if the target is left untouched until the new picture has been
    // written completely.
    EXPECT_EQ(f.readAll(), QByteArray("old picture"));
}

TEST_F(View3D, PrintMakesOnePageWithA250MillimetrePicture)
{
    CDLG_3DView& d = open();
    const QSize picture = d.Viewer()->size();
    int pictures = 0;
    float height = 0.0f;
    const QString pdf = testsupport::homeDir() + QStringLiteral("/view3d.pdf");
    bool written = false;
    // Receives the finished document in place of the normal output. The function refers to local
    // variables of this test, so it has to be removed again before they go out of scope.
    CDLG_3DView::SetReportOutput([&](QWidget*, CPrinter& doc) {
        // Walks the linked list of body objects and counts the pictures among them.
        for (CPrintObject* o = doc.Body(); o; o = o->Next())
            if (auto* pic = dynamic_cast<CPicture*>(o)) {
                ++pictures;
                height = pic->PictureHeight();
            }
        written = doc.PrintToPdf(pdf);
    });
    d.OnPrint();
    CDLG_3DView::SetReportOutput(nullptr);
    EXPECT_EQ(pictures, 1);
    // The picture is 250 mm wide and keeps the viewer's proportions: a viewer of 781 x 456 pixels
    // would give a height of about 146 mm.
    EXPECT_NEAR(height, 250.0f * picture.height() / picture.width(), 0.01f);
    ASSERT_TRUE(written);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    // Needs the pdfinfo program on the test machine; the wait also fails if it could not be
    // started.
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The line break in the pattern keeps a count such as 10 or 12 from matching as 1.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")).match(out).hasMatch()) << out.toStdString();
}
