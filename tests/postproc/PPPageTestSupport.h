/*
 * Runs real post-processing pages on a small test scan written for each test. SetUp loads the
 * English texts and writes the scan, open() starts a context and waits until the host has heard
 * from it, and TearDown asks the contexts to close and waits for their windows to go. The context
 * id ties these together: Start returns it, the host notes it, and the window lookups take it as a
 * handle.
 */
#pragma once

// Post-processing pages of the program's own contexts on test scans, for
// the tests of the page's commands.

#include "TestScanFile.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "cscan/ScanRecorder.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "postproc/CDLGT_CScanPP.h"
#include "postproc/CPPThread.h"
#include "support/TestSupport.h"
#include "views/CCTLT_CScan.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pptest {

// Stands for the file page: notes which contexts told that they opened.
class PageHost : public QWidget, public platform::MessageWindow
{
public:
    PageHost()
    {
        OnMessage(WM_PP_OPEN_DONE, [this](WPARAM id, LPARAM) {
            opened.push_back(DWORD(id));
            return LRESULT(0);
        });
    }
    std::vector<DWORD> opened;
};

class PageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList errors;
        app::LanguageSource en;
        // With KELMORA_SOURCE_DIR unset the path would begin at /resources, so the tests need that
        // variable to point at the source tree.
        ASSERT_TRUE(app::readLanguageFolder(
            qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"), en, errors));
        ASSERT_NE(g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)), 0);
        g_folders.dataFolder = dir.path() + QStringLiteral("/data");
        sxy = dir.filePath(QStringLiteral("scan.sxy"));
        QString error;
        ASSERT_TRUE(WriteTestScan(sxy, 6, &error)) << qPrintable(error);
    }
    void TearDown() override
    {
        // A context may already have ended during the test, so only ids that still have a window
        // get the message.
        for (DWORD id : started)
            if (platform::IsWindow(static_cast<HWND>(id)))
                platform::PostThreadMessage(id, WM_CLOSE_WORKER);
        // The close is only posted. The wait lets the pages finish before the window globals and
        // the texts are cleared under them.
        testsupport::waitFor([&] {
            return std::none_of(started.begin(), started.end(),
                                [](DWORD id) { return platform::IsWindow(static_cast<HWND>(id)); });
        }, std::chrono::seconds(10));
        g_windows.keyTargetWnd = 0;
        g_windows.dataWnd = 0;
        g_langDb.Clear();
    }
    // Blocks until the page has reported itself open, up to 20 seconds. A context that can't be
    // found gives a null page and a failed expectation, so callers can still receive null.
    CDLGT_CScanPP* open(const QString& path)
    {
        const DWORD id = CPPThread::Start(host.GetSafeHwnd(), path);
        // Noted before the wait, so that TearDown also closes a context that never reported.
        started.push_back(id);
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return std::find(host.opened.begin(), host.opened.end(), id) != host.opened.end(); },
            std::chrono::seconds(20)));
        auto* context = dynamic_cast<CPPThread*>(platform::FromHandle(static_cast<HWND>(id)));
        CDLGT_CScanPP* page = context ? context->Dialog() : nullptr;
        EXPECT_TRUE(page && page->Loaded());
        return page;
    }
    // Places the C-scan cursor on the reflector's cell, as a click would.
    static void cursorOnReflector(CDLGT_CScanPP* page)
    {
        CCTLT_CScan* view = page->CScan();
        const cscan::ScanImages& im = view->Recorder()->Images();
        // The ends are exclusive: if a row ends at 20, its last pixel is 19.
        view->CursorX = im.rowEnds[TestScan::ReflectorRow] - 1;
        view->CursorY = im.columnEnds[TestScan::ReflectorColumn] - 1;
        view->cursorPlaced = true;
        // Comes last, because the page must find the new cursor fields already set.
        page->NotifyCursorFrame();
    }
    // The top view's palette index at the reflector's row and column.
    static int reflectorPixel(CDLGT_CScanPP* page)
    {
        cscan::ScanRecorder* rec = page->CScan()->Recorder();
        int begin = 0, end = 0;
        rec->RowPixels(TestScan::ReflectorRow, begin, end);
        const cscan::ScanImages& im = rec->Images();
        const int column = TestScan::ReflectorColumn;
        // A column begins where the one before it ends, and column 0 has none before it.
        const int y = column == 0 ? 0 : im.columnEnds[std::size_t(column - 1)];
        return im.amplitude[std::size_t(y) * std::size_t(im.stride) + std::size_t(begin)];
    }
    // Runs `drive` on the first visible modal dialog of type T while the
    // command runs.
    template <class T, class F>
    static void whenOpen(F drive)
    {
        testsupport::whenModalOpen<T>(drive);
    }

    QTemporaryDir dir;
    QString sxy;
    PageHost host;
    std::vector<DWORD> started;
};

} // namespace pptest
