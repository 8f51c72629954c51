/*
 * Decides where a report goes and, for a document, which file it is written to. ChooseReportTarget
 * asks for the kind and calls ChooseWordFile when a document is picked; the chosen path and folder
 * are left in g_folders, so the next proposal starts from the same folder.
 */
#include "ui/ReportTarget.h"

#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_PrintTypeSel.h"
#include "ui/CFileDialogEx.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"

#include <QFileInfo>

namespace ui {

namespace {

constexpr int TextSaveTitle = 124;
const char* const Caption = "TARVEN Kelmora";
const char* const WordFilter = "Microsoft Word\u00AE Document (*.docx)|*.docx||";

} // namespace

ReportTarget ChooseReportTarget(QWidget* owner)
{
    if (!g_reports.wordAvailable)
        return ReportTarget::Printer;
    CDLG_PrintTypeSel dlg(owner);
    if (DoModalOverGray(owner, &dlg) != IDOK)
        return ReportTarget::None;
    switch (dlg.choice) {
    case 1: return ReportTarget::Printer;
    // Cancelling the file dialog cancels the report; it does not fall back to the printer.
    case 2: return ChooseWordFile(owner) ? ReportTarget::Word : ReportTarget::None;
    default: return ReportTarget::None;
    }
}

bool ChooseWordFile(QWidget* parent)
{
    // Just the name is proposed; the folder goes in through lpstrInitialDir.
    const QString proposed =
        QFileInfo(MakeUniqueFileName(g_folders.reportFolder, u"DOC", u"docx", 1)).fileName();
    CFileDialogEx dlg(FALSE, QStringLiteral("docx"), proposed, 0, QString::fromUtf8(WordFilter), parent);
    dlg.GetOFN().lpstrInitialDir = g_folders.reportFolder;
    dlg.GetOFN().lpstrTitle = QString::fromLatin1(Caption) + u' ' + LangText(TextSaveTitle);
    dlg.SetStandardPrefix(QStringLiteral("DOC"));
    // The save dialog switches the front-panel key translation off while it runs.
    if (dlg.DoModal() != IDOK)
        return false;
    g_folders.lastReportFile = dlg.GetPathName();
    // absolutePath ends with a slash for a root such as "C:/" but not for other folders, so one is
    // added where needed.
    QString folder = QFileInfo(g_folders.lastReportFile).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    g_folders.reportFolder = folder;
    return true;
}

} // namespace ui
