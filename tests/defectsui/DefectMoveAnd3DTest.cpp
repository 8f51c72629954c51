// MOVE and 3D VIEW of the defect list, pressed on the screen and driven
// with the panel's keys, as the operator does: the keys go through the X
// server into the program's key hook.

#include "support/TestSupport.h"
#include "support/WindowOwners.h"
#include "XWindows.h"

#include "app/PanelKeyHook.h"
#include "common/Globals.h"
#include "common/SharedImages.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/CDLG_DefectsMove.h"
#include "defectsui/CDLG_DefectsView.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "views/CCTL_3DViewer.h"
#include "views/CCTL_DefectsView.h"
#include "views/CDLG_3DView.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t Strong = 10;

// Steps run one after the other from a timer, so that they go on while
// the dialogs run their own modal loops: each waits until it is ready,
// then acts. A step not ready within 60 s ends the run, naming it.
struct Script
{
    struct Step { std::string name; std::function<bool()> ready; std::function<void()> act; };
    std::vector<Step> steps;
    std::size_t at = 0;
    std::string stuck;
    QTimer poll;
    QElapsedTimer clock;

    void Wait(std::string name, std::function<bool()> ready) { steps.push_back({std::move(name), std::move(ready), {}}); }
    void Do(std::string name, std::function<void()> act) { steps.push_back({std::move(name), [] { return true; }, std::move(act)}); }

    void Start()
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] { Tick(); });
        clock.start();
        poll.start();
    }
    void Tick()
    {
        if (at >= steps.size()) {
            poll.stop();
            return;
        }
        if (clock.elapsed() > 60000) {
            stuck = steps[at].name;
            qWarning() << "stuck; active" << QApplication::activeWindow() << "modal" << QApplication::activeModalWidget()
                       << "key target" << g_windows.keyTargetWnd;
            at = steps.size();
            // Whatever is open ends, so the test can report.
            QTimer::singleShot(0, [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<CDialogNC*>(w); d && d->isVisible())
                        d->EndDialog(IDCANCEL);
            });
            return;
        }
        if (!steps[at].ready())
            return;
        auto act = steps[at].act;
        ++at;
        clock.restart();
        if (act)
            act();
    }
};

template <class T>
T* activeModal()
{
    QWidget* w = QApplication::activeModalWidget();
    auto* d = dynamic_cast<T*>(w);
    return d && d->isVisible() && d->isActiveWindow() ? d : nullptr;
}

// A scan of 200 rows x 20 columns x 10 depth cells of 1 mm, shown 10
// pixels per millimetre in X (wider than the map: it scrolls), and one
// defect whose box holds two strong cells that are not neighbours, its
// count holding only the first (as detection would leave it).
class DefectMoveAnd3D : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        LoadSharedImages();
        InstallPanelKeyHook();
        x = xtest::open(qEnvironmentVariable("DISPLAY"));
        ASSERT_NE(x, nullptr);
        setup = std::make_unique<CInstrumentSetup>(5, 0, 0, false);
        volume.rows = 200;
        volume.columns = 20;
        volume.depthCells = 10;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = 200.0f;
        volume.extentY = 20.0f;
        volume.extentDepth = 10.0f;
        volume.cells.assign(200 * 20 * 10, ScanVolume::NoEcho);
        images.stride = 2000;
        images.height = 40;
        images.stripHeight = 20;
        images.amplitude.assign(std::size_t(2000) * 40, 1);
        images.distance = images.amplitude;
        images.depthStrip.assign(std::size_t(2000) * 20, 1);
        palette.fill(qRgb(0, 0, 200));
        palette[Strong] = qRgb(255, 0, 0);
    }

    // The defect over rows first..first + 10, with its strong cells two and
    // eight rows in.
    void Defect(int first)
    {
        volume.Cells(first + 2, 6)[3] = Strong;
        volume.Cells(first + 8, 7)[4] = Strong;
        auto r = std::make_unique<DefectRecord>();
        r->number = 1;
        r->lengthStart = std::int16_t(first);
        r->lengthEnd = std::int16_t(first + 10);
        r->widthStart = 5;
        r->widthEnd = 8;
        r->depthStart = 2;
        r->depthEnd = 5;
        r->lengthExtent = 10;
        r->widthExtent = 3;
        r->voxelCount = 1;
        caller.Append(std::move(r));
    }
    void TearDown() override
    {
        RemovePanelKeyHook();
        FreeSharedImages();
        g_windows.keyTargetWnd = 0;
        xtest::close(x);
        platform::RegistryStore::current().resetToMemory();
    }

    // Runs the list over a page at the screen's top left with the script.
    int Run(Script& script)
    {
        page = std::make_unique<QWidget>();
        page->setGeometry(0, 0, 1024, 700);
        page->show();
        dialog = new CDLG_DefectsView(page.get());
        dialog->m_setup = setup.get();
        dialog->volume = &volume;
        dialog->callerList = &caller;
        dialog->palette = palette.data();
        CCTL_DefectsView* map = dialog->Map();
        map->setup = setup.get();
        map->volume = &volume;
        map->images = &images;
        map->imageWidth = images.stride;
        map->amplitudeTable = map->distanceTable = map->stripTable = QVector<QRgb>(palette.begin(), palette.end());
        dialog->CopyDefectsIn(caller);
        script.Start();
        return dialog->DoModal();
    }

    // The operator's finger on a button of the list.
    void Touch(int id)
    {
        QWidget* b = dialog->GetDlgItem(id);
        const QPoint p = b->mapToGlobal(b->rect().center());
        xtest::clickScreen(x, p.x(), p.y());
    }
    void Key(const char* keysym) { xtest::fakeKey(x, keysym); }

    DefectRecord& Own() { return *dialog->List().head(); }
    bool ListActive()
    {
        return activeModal<CDLG_DefectsView>() && g_windows.keyTargetWnd == dialog->GetSafeHwnd();
    }

    xtest::Connection* x = nullptr;
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    cscan::ScanImages images;
    std::array<QRgb, 256> palette{};
    DefectList caller;
    std::unique_ptr<QWidget> page;
    CDLG_DefectsView* dialog = nullptr;
};

} // namespace

TEST_F(DefectMoveAnd3D, KeysMoveTheBoxAndApplyMarksItEdited)
{
    Defect(100);
    Script s;
    CDLG_DefectsMove* editor = nullptr;
    int scrollBefore = -1, scrollAfterEnd = -1;
    s.Wait("list active", [&] { return ListActive(); });
    s.Do("select row 1", [&] { dialog->Table()->selectRow(0); });
    s.Wait("MOVE enabled", [&] { return dialog->GetDlgItem(CDLG_DefectsView::MoveId)->isEnabled(); });
    s.Do("touch MOVE", [&] {
        scrollBefore = dialog->Map()->ScrollX();
        Touch(CDLG_DefectsView::MoveId);
    });
    s.Wait("editor open", [&] { return (editor = activeModal<CDLG_DefectsMove>()) != nullptr; });
    s.Do("F2: EndLength", [&] {
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(page.get()));
        EXPECT_EQ(editor->Selected(), 0);
        EXPECT_FLOAT_EQ(editor->Param(0).GetStep(), 5.0f);   // every parameter starts at 5 mm
        EXPECT_FLOAT_EQ(editor->Param(5).GetStep(), 5.0f);
        Key("F2");
    });
    s.Wait("EndLength selected", [&] { return editor->Selected() == 1 && editor->Control(1)->IsHighlighted(); });
    s.Do("Right: +5 mm", [&] { Key("Right"); });
    s.Wait("end at 115", [&] { return editor->Box().lengthEnd == 115; });
    s.Do("F2 twice: steps of 10, then 50 mm", [&] {
        EXPECT_EQ(dialog->Map()->ScrollX(), scrollBefore);   // the end was in view
        Key("F2");
        Key("F2");
    });
    s.Wait("step 50 mm", [&] { return editor->Param(1).GetStep() == 50.0f; });
    s.Do("Right twice: to the scan's end", [&] {
        Key("Right");
        Key("Right");
    });
    s.Wait("end at 200", [&] { return editor->Box().lengthEnd == 200; });
    s.Do("F3: StartWidth", [&] {
        EXPECT_FALSE(editor->Param(1).CanIncrease());
        // The map followed the box's end.
        scrollAfterEnd = dialog->Map()->ScrollX();
        Key("F3");
    });
    s.Wait("StartWidth selected", [&] { return editor->Selected() == 2 && !editor->Control(1)->IsHighlighted(); });
    s.Do("Down: -5 mm to the edge", [&] { Key("Down"); });
    s.Wait("width start 0", [&] { return editor->Box().widthStart == 0; });
    s.Do("Down at the edge", [&] {
        EXPECT_FALSE(editor->Param(2).CanDecrease());
        EXPECT_EQ(dialog->Map()->ScrollX(), scrollAfterEnd);   // width changes do not scroll
        Key("Down");
    });
    s.Do("F6: EndDepth", [&] { Key("F6"); });
    s.Wait("EndDepth selected", [&] { return editor->Selected() == 5; });
    s.Do("F6 again: next step", [&] { Key("F6"); });
    s.Wait("step 10 mm", [&] { return editor->Param(5).GetStep() == 10.0f; });
    s.Do("Up: to the depth extent", [&] {
        EXPECT_EQ(editor->Selected(), 5);
        EXPECT_EQ(editor->Box().widthStart, 0);
        Key("Up");
    });
    s.Wait("depth end 10", [&] { return editor->Box().depthEnd == 10; });
    s.Do("F8: APPLY", [&] { Key("F8"); });
    s.Wait("list active again", [&] { return ListActive(); });
    s.Do("Escape: CLOSE the list", [&] {
        const DefectRecord& r = Own();
        EXPECT_EQ(r.lengthStart, 100);
        EXPECT_EQ(r.lengthEnd, 200);
        EXPECT_EQ(r.widthStart, 0);
        EXPECT_EQ(r.depthEnd, 10);
        EXPECT_EQ(r.edited, 1);
        EXPECT_EQ(r.voxelCount, 2);   // recomputed from the new box
        EXPECT_EQ(r.lengthExtent, 100);
        EXPECT_EQ(dialog->Table()->item(0, 0)->text(), "1*");
        EXPECT_EQ(dialog->Table()->item(0, 8)->text(), "200.0 mm");
        EXPECT_EQ(dialog->Map()->GetSelectedDefect(), 1);
        EXPECT_TRUE(dialog->GetDlgItem(CDLG_DefectsView::MoveId)->isEnabled());
        Key("Escape");
    });
    const int result = Run(s);
    EXPECT_EQ(s.stuck, "");
    EXPECT_EQ(result, IDOK);
    EXPECT_GT(scrollAfterEnd, scrollBefore);   // the end of the box, at 2000 px, came into view
    ASSERT_EQ(caller.count(), 1);
    EXPECT_EQ(caller.head()->lengthEnd, 200);
    EXPECT_EQ(caller.head()->edited, 1);
}

TEST_F(DefectMoveAnd3D, CancelRecomputesTheUnchangedBoxAnd3DViewShowsTheDefectHighlighted)
{
    Defect(180);
    Script s;
    CDLG_DefectsMove* editor = nullptr;
    CDLG_3DView* view = nullptr;
    views::View3DRecord seen;
    bool red = false;
    s.Wait("list active", [&] { return ListActive(); });
    s.Do("select row 1", [&] { dialog->Table()->selectRow(0); });
    s.Wait("MOVE enabled", [&] { return dialog->GetDlgItem(CDLG_DefectsView::MoveId)->isEnabled(); });
    s.Do("touch MOVE", [&] { Touch(CDLG_DefectsView::MoveId); });
    s.Wait("editor open", [&] { return (editor = activeModal<CDLG_DefectsMove>()) != nullptr; });
    s.Do("Right: StartLength +5", [&] { Key("Right"); });
    s.Wait("start at 185 in the editor", [&] { return editor->Box().lengthStart == 185; });
    s.Do("Escape: CANCEL", [&] { Key("Escape"); });
    s.Wait("list active again", [&] { return ListActive(); });
    s.Do("touch 3D VIEW", [&] {
        const DefectRecord& r = Own();
        EXPECT_EQ(r.lengthStart, 180);   // CANCEL leaves the box
        EXPECT_EQ(r.edited, 0);
        EXPECT_EQ(r.voxelCount, 2);      // but every cell of the box below the threshold counts now
        EXPECT_EQ(dialog->Table()->item(0, 0)->text(), "1");
        Touch(CDLG_DefectsView::View3DId);
    });
    s.Wait("3D view open with its scene", [&] {
        view = activeModal<CDLG_3DView>();
        return view && view->Viewer() && view->Viewer()->ListsBuilt();
    });
    s.Wait("the view set up by its start timer", [&] { return view->Started(); });
    s.Do("look, then Escape", [&] {
        EXPECT_EQ(view->parentWidget(), dialog);
        EXPECT_TRUE(testsupport::OnlyThePageIsWithoutOwner(page.get()));
        seen = view->Record();
        const QImage shot = view->Viewer()->Snapshot();
        for (int y = 0; y < shot.height() && !red; ++y)
            for (int xx = 0; xx < shot.width() && !red; ++xx) {
                const QRgb c = shot.pixel(xx, y);
                red = qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
            }
        Key("Escape");
    });
    s.Wait("list active after the 3D view", [&] { return ListActive(); });
    s.Do("Escape: CLOSE", [&] { Key("Escape"); });
    const int result = Run(s);
    EXPECT_EQ(s.stuck, "");
    EXPECT_EQ(result, IDOK);
    // 25 rows either side of 180..190, the end held to the scan's 200 rows.
    EXPECT_EQ(seen.rowStart, 155);
    EXPECT_EQ(seen.rowEnd, 200);
    EXPECT_EQ(seen.highlight, 1);
    EXPECT_NE(seen.highlightRecord, nullptr);
    EXPECT_EQ(seen.volume, &volume);
    EXPECT_EQ(seen.palette, palette.data());
    EXPECT_EQ(seen.mapping, 0);
    EXPECT_TRUE(red);   // the strong cells, drawn in their palette colour
    ASSERT_EQ(caller.count(), 1);
    EXPECT_EQ(caller.head()->voxelCount, 2);
}
