// The probe dialog of a two-row setup: the element viewer on the X server
// with Mesa's software renderer, its button panel and EXPORT.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "platform/RegistryStore.h"
#include "probeview/CDLG_ProbeShow3D.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/ProbeExport.h"
#include "ui/CFileDialogEx.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"
#include "views/CCTL_3DControlPanel.h"
#include "views/CCTL_MatrixViewer.h"

#include "../support/TestSupport.h"
#include "support/WindowOwners.h"
#include "support/ViewerProjection.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

using testsupport::waitFor;

namespace {

template <class T>
T* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Where the camera puts a scene point on the viewer: the perspective and
// look-at of the fixed-function pipeline, top row 0.
QPointF Project(const views::MatrixCamera& c, std::array<float, 3> p, int w, int h)
{
    // The camera's translation moves the scene, so it is added to the point before the projection;
    // eye and target stay as they are. The sum is taken in double to keep float rounding out of
    // the pixel position.
    const std::array<double, 3> moved{double(p[0]) + c.translation[0], double(p[1]) + c.translation[1],
                                      double(p[2]) + c.translation[2]};
    return programtest::ProjectLookAt45(c.eye, c.target, c.up, moved, w, h);
}

bool GreenDominant(QRgb c)
{
    // Green must exceed 150 and lead both other channels by more than 60. White fails, and so does
    // the light blue (222, 243, 253): its green is high but lies below its blue.
    return qGreen(c) > 150 && qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
}

// Accepts a range rather than one colour, so slightly blended pixels count; white fails because
// its green and blue are 255.
bool Red(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}

// Holds a two-row setup whose probe SetUp fills with 64 elements at a pitch of 0.8. A test that
// needs other values changes them before Run, since the dialog is opened there on this same setup.
class ProbeShow3D : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        g_folders.dataFolder = dir.path() + u'/';
        page.resize(1000, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        CProbeStraight& p = *setup.GetProbe();
        p.SetName(QStringLiteral("5L64 twin"));
        p.SetWidth(30.0f, false);
        p.SetDelayLineHeight(20.0f, false);
        p.SetOffset(1.0f, false);
        p.SetPitch(0.8f, false);
        p.SetElementCount(64, true);
    }

    // Runs the dialog over the page; `look` sees it open and drawn, then it
    // closes with Esc.
    void Run(const std::function<void(CDLG_ProbeShow3D&)>& look)
    {
        // The call that opens the dialog returns only when it closes, so the checks are queued
        // first and run from a timer inside it. The flag tells a dialog that was found from one
        // that never showed.
        bool seen = false;
        QTimer::singleShot(0, &page, [&] {
            CDLG_ProbeShow3D* dlg = nullptr;
            if (!waitFor([&] { return (dlg = OpenDialog<CDLG_ProbeShow3D>()) != nullptr; })) {
                ADD_FAILURE() << "no probe dialog";
                return;
            }
            seen = true;
            EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(&page));
            // Building the model can take long with a software renderer, hence the 30 seconds. If
            // they run out the failure is recorded, but look and Esc still follow, so the dialog
            // closes.
            if (dlg->Viewer() && !waitFor([&] { return dlg->Viewer()->ModelBuilt(); }, std::chrono::seconds(30)))
                ADD_FAILURE() << "the viewer built no model";
            look(*dlg);
            Key(*dlg, KEYPAD_ESC);
        });
        ShowProbe3D(&page, &setup);
        EXPECT_TRUE(seen);
        EXPECT_EQ(OpenDialog<CDLG_ProbeShow3D>(), nullptr);
    }

    static void Key(CDLG_ProbeShow3D& dlg, int key)
    {
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, WPARAM(key), 0);
    }

    // Sends the panel the message a click on the button would cause. The button widget itself is
    // passed by, so its enabled state has no say here and the tests check that on its own.
    static void Press(CCTL_3DControlPanel& panel, int id)
    {
        platform::SendMessage(panel.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0);
    }

    // Sends one wheel event at the widget's middle. A delta of 120 is one notch of a common mouse
    // wheel, positive for turning it away from the user. sendEvent delivers at once, so the event
    // can live on the stack.
    static void Wheel(QWidget& over, int delta)
    {
        const QPointF at(over.width() / 2.0, over.height() / 2.0);
        QWheelEvent e(at, over.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&over, &e);
    }

    QTemporaryDir dir;
    QWidget page;
    // Constructed with the fixture and so before SetUp runs; a value that a setup reads on
    // construction cannot be changed for it from a test body.
    CInstrumentSetup setup{CInstrumentSetup::TypeKrtLinear, CInstrumentSetup::SubmodeStoredScan, 1, false};
};

} // namespace

TEST_F(ProbeShow3D, ParametersViewerAndPanelInTheirPlaces)
{
    Run([&](CDLG_ProbeShow3D& dlg) {
        EXPECT_EQ(dlg.size(), QSize(CDLG_ProbeShow3D::Width, CDLG_ProbeShow3D::Height));
        EXPECT_EQ(dlg.GetWindowText(), LangText(222) + QStringLiteral(" : 5L64 twin"));
        // Indexed by slot, with -1 for a slot without a parameter. Slots 4, 5, 12 and 13 are such
        // slots and still visible; 6, 7, 14 and 15 are hidden as well.
        const int ids[] = {CProbeStraight::IdProtectorDelay, CProbeStraight::IdProbeWidth,
                           CProbeStraight::IdDelayLineHeight, CProbeStraight::IdDelayLineVel, -1, -1, -1, -1,
                           CProbeStraight::IdNumOfElem, CProbeStraight::IdProbeOffset, CProbeStraight::IdProbePitch,
                           CProbeStraight::IdVPathAngle, -1, -1, -1, -1};
        for (int slot = 0; slot < CDLG_ProbeShow3D::SlotCount; ++slot) {
            SCOPED_TRACE(slot);
            const bool hidden = slot == 6 || slot == 7 || slot == 14 || slot == 15;
            EXPECT_EQ(dlg.ParamControl(slot)->isVisible(), !hidden);
            const auto* param = dlg.ParamControl(slot)->GetParam();
            EXPECT_EQ(param ? param->GetId() : -1, ids[slot]);
        }
        EXPECT_EQ(dlg.ParamControl(0)->geometry(), QRect(513, 5, 136, 40));
        // Slots run down in steps of 40: slot 5 sits at 5 + 5 * 40 = 205. Slot 8 starts the second
        // column at the top again, so slot 13 has the same top as slot 5.
        EXPECT_EQ(dlg.ParamControl(5)->geometry(), QRect(513, 205, 136, 40));
        EXPECT_EQ(dlg.ParamControl(8)->geometry(), QRect(650, 5, 135, 40));
        EXPECT_EQ(dlg.ParamControl(13)->geometry(), QRect(650, 205, 135, 40));
        EXPECT_EQ(dlg.Legend()->geometry(), QRect(524, 260, 250, 170));
        EXPECT_FALSE(dlg.Legend()->pixmap().isNull());
        EXPECT_EQ(dlg.Button(CDLG_ProbeShow3D::IdClose)->geometry(), QRect(5, 395, 70, 40));
        ASSERT_NE(dlg.Viewer(), nullptr);
        EXPECT_EQ(dlg.Viewer()->geometry(), QRect(5, 5, 507, 241));
        EXPECT_EQ(dlg.Panel()->geometry(), QRect(85, 246, 345, 88));
        CCTL_3DControlPanel& panel = *dlg.Panel();
        EXPECT_EQ(panel.Button(CCTL_3DControlPanel::IdReset)->geometry(), QRect(3, 3, 92, 26));
        EXPECT_EQ(panel.Button(CCTL_3DControlPanel::IdTurnDown)->geometry(), QRect(273, 52, 32, 33));
        // Walks the button ids from reset to turn down, which relies on their being consecutive
        // numbers; a new button has to fall inside this range to be checked.
        for (int id = CCTL_3DControlPanel::IdReset; id <= CCTL_3DControlPanel::IdTurnDown; ++id) {
            EXPECT_EQ(panel.Button(id)->repeatInterval, 100) << id;
            EXPECT_TRUE(panel.Button(id)->isEnabled()) << id;
        }
        // The camera of the block at its defaults.
        const views::MatrixCamera& c = dlg.Viewer()->Camera();
        EXPECT_EQ(c.zoom, 0.35f);
        EXPECT_EQ(c.azimuth, 315);
        EXPECT_EQ(c.elevation, 70);
        EXPECT_FLOAT_EQ(c.target[1], 0.15f);
    });
}

TEST_F(ProbeShow3D, ElementsShowGreenWhereTheCameraPutsThemWithRedNumbers)
{
    // 32 elements of 1.6 mm: squares of 0.8 mm.
    setup.GetProbe()->SetPitch(1.6f, false);
    setup.GetProbe()->SetElementCount(32, true);
    Run([&](CDLG_ProbeShow3D& dlg) {
        CCTL_MatrixViewer* v = dlg.Viewer();
        ASSERT_NE(v, nullptr);
        // Built from the viewer's own model input, so the expected squares follow the values the
        // viewer uses and not a copy kept in the test.
        const views::TwoRowBlock block = views::BuildTwoRowBlock(v->ModelInput());
        ASSERT_EQ(block.squares.size(), 32u);
        auto centreOf = [&](int i) {
            const views::ElementSquare& s = block.squares[std::size_t(i)];
            const QPointF p = Project(v->Camera(), {(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2, s.z}, 507, 241);
            // Rounding down gives the pixel that contains the point: 10.7 lies in pixel 10.
            return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
        };
        // Searches a square of 2 * reach + 1 pixels a side, so reach 1 looks at 3 by 3. The point
        // must lie at least reach pixels inside the image.
        auto greenNear = [](const QImage& shot, QPoint p, int reach) {
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                    if (GreenDominant(shot.pixel(p + QPoint(dx, dy))))
                        return true;
            return false;
        };

        // The default view looks at the top face from 20 degrees above it:
        // the squares are thin there.
        const QImage shot = v->Snapshot();
        // The projection above assumes 507 by 241; at another size the computed pixels would miss
        // the squares.
        ASSERT_EQ(shot.size(), QSize(507, 241));
        shot.save(QDir::temp().filePath("kelmora-probe-3d.png"));
        for (int i : {0, 15, 16, 31})
            EXPECT_TRUE(greenNear(shot, centreOf(i), 1)) << i + 1;
        // The top face away from the rows is the delay line's light blue.
        const QPointF face = Project(v->Camera(), {block.Wm / 2, 0.03f, block.Hm}, 507, 241);
        const QRgb f = shot.pixel(face.toPoint());
        EXPECT_GT(qBlue(f), qRed(f));
        EXPECT_FALSE(greenNear(shot, face.toPoint(), 2));
        int red = 0;
        for (int y = 1; y < shot.height() - 1; ++y)
            for (int x = 1; x < shot.width() - 1; ++x)
                red += Red(shot.pixel(x, y));
        EXPECT_GT(red, 20);
        EXPECT_EQ(shot.pixel(4, 4), qRgba(255, 255, 255, 255));

        // From 20 degrees off the vertical every element's middle is green.
        for (int i = 0; i < 10; ++i)
            Press(*dlg.Panel(), CCTL_3DControlPanel::IdTurnDown);
        // Ten presses lead from 70 to 20, so each turns the view by 5 degrees. Seen from here the
        // squares are wide enough to test the single centre pixel of each.
        ASSERT_EQ(v->Camera().elevation, 20);
        const QImage steep = v->Snapshot();
        steep.save(QDir::temp().filePath("kelmora-probe-3d-steep.png"));
        for (int i = 0; i < 32; ++i) {
            const QRgb c = steep.pixel(centreOf(i));
            EXPECT_TRUE(GreenDominant(c)) << i + 1 << ": " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
        }
        // Nothing green between the rows.
        const views::ElementSquare& s = block.squares.front();
        const QPointF between = Project(v->Camera(), {s.x1, 0.125f, s.z}, 507, 241);
        EXPECT_FALSE(GreenDominant(steep.pixel(between.toPoint())));
    });
}

TEST_F(ProbeShow3D, PanelButtonsFollowTheViewsLimits)
{
    Run([&](CDLG_ProbeShow3D& dlg) {
        CCTL_3DControlPanel& panel = *dlg.Panel();
        CCTL_MatrixViewer& v = *dlg.Viewer();
        // The zoom starts at 0.35 and falls by 0.025 a press: 13 presses leave 0.025 and the
        // button enabled, the 14th reaches 0.
        CSmallButton* zoomIn = panel.Button(CCTL_3DControlPanel::IdZoomIn);
        for (int i = 1; i <= 13; ++i)
            Press(panel, CCTL_3DControlPanel::IdZoomIn);
        EXPECT_TRUE(zoomIn->isEnabled());
        Press(panel, CCTL_3DControlPanel::IdZoomIn);
        // The comparison is exact: the rounding of 14 float steps must not leave a small remainder
        // in the zoom.
        EXPECT_EQ(v.Camera().zoom, 0.0f);
        EXPECT_EQ(v.GetLimitMask(), views::MatrixZoomNear);
        EXPECT_FALSE(zoomIn->isEnabled());
        // The wheel at zoom 0 does nothing; down zooms out again.
        Wheel(dlg, 120);
        EXPECT_EQ(v.Camera().zoom, 0.0f);
        // The wheel event goes to the dialog, not to the viewer, and one notch is one zoom step.
        Wheel(dlg, -120);
        EXPECT_EQ(v.Camera().zoom, 0.025f);
        EXPECT_TRUE(zoomIn->isEnabled());

        for (int i = 0; i < 20; ++i)
            Press(panel, CCTL_3DControlPanel::IdPanUp);
        // Panning up changes panX, while the drag to the right further down changes panY. Twenty
        // presses must end at exactly 1.0, the limit.
        EXPECT_EQ(v.Camera().panX, 1.0f);
        EXPECT_FALSE(panel.Button(CCTL_3DControlPanel::IdPanUp)->isEnabled());
        EXPECT_TRUE(panel.Button(CCTL_3DControlPanel::IdPanDown)->isEnabled());
        // Turning changes no button.
        for (int id : {CCTL_3DControlPanel::IdTurnLeft, CCTL_3DControlPanel::IdTurnRight,
                       CCTL_3DControlPanel::IdTurnUp, CCTL_3DControlPanel::IdTurnDown})
            Press(panel, id);
        EXPECT_FALSE(panel.Button(CCTL_3DControlPanel::IdPanUp)->isEnabled());
        // RESET: the defaults, every button enabled.
        Press(panel, CCTL_3DControlPanel::IdReset);
        EXPECT_EQ(v.Camera().zoom, 0.35f);
        EXPECT_EQ(v.Camera().panX, 0.0f);
        for (int id = CCTL_3DControlPanel::IdReset; id <= CCTL_3DControlPanel::IdTurnDown; ++id)
            EXPECT_TRUE(panel.Button(id)->isEnabled()) << id;

        // A left drag across the viewer reaches the shift limit; the buttons
        // follow while it runs.
        const QPoint centre(2, v.height() / 2);
        // The drag starts 2 pixels from the left edge at mid height and runs to 2 pixels from the
        // right one: with a width of 507 that is 503 pixels, enough to reach the limit in a single
        // move.
        QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_TRUE(v.LeftDrag());
        QMouseEvent move(QEvent::MouseMove, QPointF(v.width() - 2, centre.y()), v.mapToGlobal(QPointF(v.width() - 2, centre.y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &move);
        EXPECT_EQ(v.Camera().panY, 1.0f);
        // The panel hears of the drag before each move: the next one shows
        // the limit.
        EXPECT_TRUE(panel.Button(CCTL_3DControlPanel::IdPanRight)->isEnabled());
        QMouseEvent again(move.type(), move.position(), move.globalPosition(), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Sent from the same position, so the pan does not change and only the panel's state
        // catches up.
        QApplication::sendEvent(&v, &again);
        EXPECT_FALSE(panel.Button(CCTL_3DControlPanel::IdPanRight)->isEnabled());
        // Leaving the viewer ends the drag; coming back does not resume it.
        QMouseEvent out(QEvent::MouseMove, QPointF(v.width() + 20, centre.y()),
                        v.mapToGlobal(QPointF(v.width() + 20, centre.y())), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&v, &out);
        EXPECT_FALSE(v.LeftDrag());
        QMouseEvent back(QEvent::MouseMove, QPointF(10, centre.y()), v.mapToGlobal(QPointF(10, centre.y())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&v, &back);
        // The button is still held at x 10. Had the drag gone on, the way back to the left would
        // have pulled panY off its limit.
        EXPECT_EQ(v.Camera().panY, 1.0f);
        QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(10, centre.y()));
    });
}

TEST_F(ProbeShow3D, ExportWritesTheProbeAsDbdAndF12DoesNothing)
{
    const QString tmp = dir.filePath(QStringLiteral("tmp.dat"));
    {
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    Run([&](CDLG_ProbeShow3D& dlg) {
        // F12 opens no save dialog here.
        Key(dlg, 12);
        // Gives a dialog that was only queued the chance to appear before its absence is checked.
        QApplication::processEvents();
        EXPECT_EQ(OpenDialog<CFileDialogEx>(), nullptr);

        QTimer poll;
        poll.setInterval(5);
        QString proposed;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // F12 once the dialog is drawn and has the keyboard.
            CFileDialogEx* save = OpenDialog<CFileDialogEx>();
            // The key needs a drawn, active dialog. A proposed name that is no longer null means
            // F12 is already on its way, so it is not sent twice.
            if (!save || !save->FirstPaintDone() || !save->isActiveWindow() || !proposed.isNull())
                return;
            poll.stop();
            proposed = save->FileNameEdit()->text();
            QTest::keyPress(save->FileNameEdit(), Qt::Key_F12);
            QTest::keyRelease(save->FileNameEdit(), Qt::Key_F12);
        });
        poll.start();
        // A save dialog that never took its F12 is cancelled as a failure
        // instead of being waited in.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [&] {
            if (CFileDialogEx* save = OpenDialog<CFileDialogEx>()) {
                ADD_FAILURE() << "the save dialog stayed open";
                static_cast<QDialog*>(save)->reject();
            }
        });
        stuck.start(60000);
        // Stands for a click on EXPORT. The call returns after the save dialog has closed, so both
        // timers have to be running before it.
        platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(WORD(CDLG_ProbeShow3D::IdExport), BN_CLICKED),
                              0);
        EXPECT_EQ(proposed, "DBD00001.dbd");
        EXPECT_EQ(dlg.ExportFolder(), QDir(dir.path()).absolutePath() + u'/');
    });
    QFile f(dir.filePath(QStringLiteral("DBD00001.dbd")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, BuildProbeExport(*setup.GetProbe()));
    // The text is looked for after the first 8 bytes, so a match that starts inside those would
    // not count.
    EXPECT_TRUE(bytes.mid(8).contains("PRBSTR"));
    QFile t(tmp);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), "mine");
}
