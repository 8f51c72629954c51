#include "common/CLDBReader.h"
#include "platform/AtomicFile.h"
#include "platform/RegistryStore.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CFileDialogEx.h"
#include "ui/CSmallButton.h"
#include "ui/KeyboardLayouts.h"

#include "../support/DrawnText.h"
#include "../support/NonRegularFiles.h"
#include "../support/SaveDialogKeys.h"
#include "../support/TestSupport.h"
#include "platform/RegKey.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QHeaderView>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QUrl>
#include <QDir>
#include <QUrl>
#include <iostream>

#include <sys/stat.h>
#include "ui/FileDialogHook.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::waitFor;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class SaveDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::RegistryStore::current().resetToMemory();
        ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")});
        touch(dir.filePath("DOC00001.doc"));
        touch(dir.filePath("DOC00002.doc"));
    }
    void TearDown() override { ui::KeyboardLayouts::SetInstalled({QStringLiteral("en")}); }

    // Runs the dialog; `drive` works it while it is open and must end it.
    int run(CFileDialogEx& dlg, const std::function<void()>& drive, const QString& proposed = QStringLiteral("DOC00003.doc"))
    {
        dlg.GetOFN().lpstrInitialDir = dir.path();
        dlg.GetOFN().lpstrTitle = QStringLiteral("TARVEN Kelmora Save");
        dlg.SetStandardPrefix(QStringLiteral("DOC"));
        QTimer::singleShot(0, &dlg, [&] {
            // Open means drawn, the name proposed and the name field holding
            // the focus, where the keys go; a loaded X server may take a
            // moment to tell the window it is active.
            const bool opened = waitFor([&] {
                return dlg.FirstPaintDone() && dlg.FileNameEdit()->text() == proposed
                    && QApplication::focusWidget() == dlg.FileNameEdit();
            });
            EXPECT_TRUE(opened) << dlg.FileNameEdit()->text().toStdString() << " focus on the name: "
                                << (QApplication::focusWidget() == dlg.FileNameEdit());
            if (opened)
                drive();
            if (!waitFor([&] { return !dlg.isVisible(); }, std::chrono::milliseconds(3000)))
                dlg.OnCancel();
        });
        return dlg.DoModal();
    }

    static void touchKey(CFileDialogEx& dlg, int id)
    {
        CSmallButton* key = dlg.Button(id);
        ASSERT_TRUE(key) << id;
        const QPoint at = key->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), key->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(key, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), key->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(key, &release);
    }

    QTemporaryDir dir;
};

TEST_F(SaveDialog, OpensCentredWithThePanelOnBlackAndConfirmsWithF12)
{
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", nullptr);
    const int result = run(dlg, [&] {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(dlg.geometry(), QRect((screen.width() - 631) / 2, (screen.height() - 582) / 2, 631, 581));
        if (screen.size() == QSize(1280, 1024)) {
            EXPECT_EQ(dlg.geometry().topLeft(), QPoint(324, 221));
        }

        const QImage shot = dlg.grab().toImage();
        shot.save(QDir::temp().filePath("kelmora-save-dialog.png"));
        const std::pair<int, QRect> rects[] = {
            {CFileDialogEx::IDC_OK, {9, 498, 150, 40}},        {CFileDialogEx::IDC_INDEX_UP, {219, 498, 90, 40}},
            {CFileDialogEx::IDC_INDEX_DOWN, {314, 498, 90, 40}}, {CFileDialogEx::IDC_CANCEL, {459, 498, 150, 40}},
            {CFileDialogEx::IDC_WEST, {440, 25, 70, 40}},      {CFileDialogEx::IDC_EAST, {520, 25, 70, 40}},
            {CFileDialogEx::IDC_CUSTOM_PREFIX, {440, 100, 150, 40}},
            {CFileDialogEx::IDC_ENTER_PREFIX, {440, 150, 150, 40}},
            {CFileDialogEx::IDC_MIN_INDEX_KEYPAD, {580, 238, 25, 25}},
        };
        for (const auto& [id, r] : rects) {
            SCOPED_TRACE(id);
            EXPECT_EQ(dlg.Button(id)->geometry(), r);
            // a face is drawn there, on the black panel
            EXPECT_NE(shot.pixelColor(r.center()), QColor(Qt::black));
            EXPECT_EQ(shot.pixelColor(r.left() - 2, r.center().y()), QColor(Qt::black));
        }
        EXPECT_EQ(shot.pixelColor(180, 545), QColor(Qt::black));
        EXPECT_TRUE(dlg.Button(CFileDialogEx::IDC_LAYOUT_KEY)->isHidden());  // one layout

        QTest::keyPress(dlg.FileNameEdit(), Qt::Key_F12);
        QTest::keyRelease(dlg.FileNameEdit(), Qt::Key_F12);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir.filePath("DOC00003.doc"));
    EXPECT_EQ(dlg.GetFileName(), "DOC00003.doc");
}

// Like every modal dialog a page opens, the save dialog runs over its
// dimmed owner; the dimming goes with the dialog.
TEST_F(SaveDialog, RunsOverItsDimmedOwner)
{
    QWidget page;
    page.resize(400, 300);
    page.show();
    auto dimming = [&]() -> QWidget* {
        for (QWidget* w : page.findChildren<QWidget*>())
            if (dynamic_cast<CDLG_GrayDlg*>(w) && w->isVisible())
                return w;
        return nullptr;
    };
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", &page);
    const int result = run(dlg, [&] {
        QWidget* gray = dimming();
        ASSERT_NE(gray, nullptr) << "the page is not dimmed";
        EXPECT_EQ(gray->geometry(), page.rect());
        dlg.OnCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dimming(), nullptr);
}

// The first look at the folder (the next free name proposed) does not wait
// for the dialog's own face to be painted: its panes may cover all of it.
TEST_F(SaveDialog, ProposesTheNextFreeNameThoughItsOwnFaceIsNeverPainted)
{
    struct NoPaint : QObject
    {
        bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Paint; }
    } noPaint;
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", nullptr);
    dlg.installEventFilter(&noPaint);
    const int result = run(dlg, [&] {
        QTest::keyPress(dlg.FileNameEdit(), Qt::Key_F12);
        QTest::keyRelease(dlg.FileNameEdit(), Qt::Key_F12);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetFileName(), "DOC00003.doc");
}

// The open flag: an existing file is taken as it is, without the question
// a save asks; a name of no file is refused (the file pane says so) and the
// dialog stays; nothing is composed.
TEST_F(SaveDialog, PrefixFileTypeAndFileColumnsShowWhatTheyShouldWhole)
{
    // An earlier save of C-scans left its prefix in the settings.
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
        ASSERT_TRUE(key.setString(u"CustomPrefix", QStringLiteral("SXY")));
    }
    // Reports of some size with their dates beside the ones named.
    for (const char* name : {"DOC00001.docx", "PP-SXY0001.docx", "PP-SXY0002.docx"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(47000, 'x')), 47000);
    }
    const QString filter = QString::fromUtf8("Microsoft Word\u00AE Document (*.docx)|*.docx||");
    CFileDialogEx dlg(FALSE, "docx", "DOC00001.docx", 0, filter, nullptr);
    run(dlg, [&] {
        // The prefix field: the prefix of the name proposed.
        auto* prefix = dynamic_cast<QLineEdit*>(dlg.childAt(QPoint(440 + 75, 200 + 12)));
        ASSERT_NE(prefix, nullptr);
        EXPECT_EQ(prefix->text(), "DOC");

        // The file type, whole in its box.
        auto* types = dlg.FilePane()->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        const QString type = types->currentText();
        EXPECT_TRUE(type.endsWith(QStringLiteral("(*.docx)"))) << type.toStdString();
        QStyleOptionComboBox option;
        option.initFrom(types);
        const QRect field = types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                           types);
        EXPECT_LE(ui::TextInkWidth(types->font(), type), field.width());
        const QImage box = types->grab().toImage();
        const auto ink = testsupport::InkOf(types->palette().color(QPalette::ButtonText).rgb(), 100);
        EXPECT_LT(testsupport::DrawnTextMismatch(box, field, type, types->font(), ink,
                                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                  0.2);

        // The list: every name whole in the list's face and in sight; the
        // size, type and date columns as wide as their texts in the face they
        // are drawn in (condensed where the names need the room; the type
        // column, which the type box names, left out where even that is
        // too little); the header's labels whole.
        auto* list = dlg.FilePane()->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(waitFor([&] { return list->model() && list->model()->rowCount(list->rootIndex()) >= 3; }));
        QAbstractItemModel* model = list->model();
        QHeaderView* header = list->header();
        // The widest name as the list draws it.
        auto nameWidth = [list] { return static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0); };
        EXPECT_TRUE(waitFor([&] {
            return header->sectionSize(0) >= nameWidth()
                   && header->sectionSize(0) > 4 * list->iconSize().width();
        })) << header->sectionSize(0) << " of " << nameWidth();
        // An item's text keeps the style's margin on either side.
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        auto textOf = [&](int row, int column) {
            const QModelIndex cell = model->index(row, column, list->rootIndex());
            // The date as the list draws it, day to minute.
            return column == 3 ? qobject_cast<QFileSystemModel*>(model)->lastModified(cell).toString(
                                     QStringLiteral("dd/MM/yyyy  hh:mm"))
                               : cell.data().toString();
        };
        auto fits = [&](int row, int column) {
            const QString text = textOf(row, column);
            const int room = header->sectionSize(column) - margin;
            return ui::TextInkWidth(ui::FitFont(list->font(), text, room), text) <= room;
        };
        // The types come from the list's gatherer a moment after the names,
        // and the columns follow them.
        EXPECT_TRUE(waitFor([&] {
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
                for (int column = 1; column < header->count(); ++column)
                    if (!header->isSectionHidden(column) && !fits(row, column))
                        return false;
            return true;
        }));
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            const QModelIndex name = model->index(row, 0, list->rootIndex());
            SCOPED_TRACE(name.data().toString().toStdString());
            EXPECT_GE(list->visualRect(name).right(), 0);
            EXPECT_LE(list->visualRect(name).right(), list->viewport()->width());
            for (int column = 1; column < header->count(); ++column)
                if (!header->isSectionHidden(column))
                    EXPECT_TRUE(fits(row, column)) << textOf(row, column).toStdString();
        }
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QString label = model->headerData(column, Qt::Horizontal).toString();
            EXPECT_LE(ui::TextInkWidth(header->font(), label), header->sectionSize(column)) << label.toStdString();
        }
        dlg.OnCancel();
    }, QStringLiteral("DOC00002.docx"));
}

TEST_F(SaveDialog, OpenDialogTakesAnExistingFileWithoutAsking)
{
    CFileDialogEx dlg(TRUE, "doc", QString(), 0, "Word document (*.doc)|*.doc||", nullptr);
    dlg.GetOFN().lpstrInitialDir = dir.path();
    // Boxes are counted and closed as they come.
    int boxes = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++boxes;
                box->done(QMessageBox::Ok);
            }
    });
    closer.start();
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(waitFor([&] { return dlg.isVisible() && dlg.FileNameEdit(); }));
        EXPECT_TRUE(dlg.IsOpenDialog());
        // An open dialog's filter label, not a save dialog's.
        EXPECT_EQ(dlg.FilePane()->labelText(QFileDialog::FileType), LangText(128));
        EXPECT_TRUE(dlg.Button(CFileDialogEx::IDC_WEST)->isHidden());
        EXPECT_TRUE(dlg.Button(CFileDialogEx::IDC_INDEX_UP)->isHidden());
        testsupport::pump(std::chrono::milliseconds(100));
        EXPECT_EQ(dlg.FileNameEdit()->text(), QString());   // no composed name
        dlg.FileNameEdit()->setText(QStringLiteral("DOC00009.doc"));
        dlg.OnOK();
        EXPECT_TRUE(waitFor([&] { return boxes == 1; }, std::chrono::milliseconds(3000)));
        EXPECT_TRUE(dlg.isVisible()) << "a missing file was taken";
        dlg.FileNameEdit()->setText(QStringLiteral("DOC00002.doc"));
        dlg.OnOK();
        if (!waitFor([&] { return !dlg.isVisible(); }, std::chrono::milliseconds(3000)))
            dlg.OnCancel();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir.filePath("DOC00002.doc"));
    EXPECT_EQ(boxes, 1) << "the existing file was questioned";
}

TEST_F(SaveDialog, TheListNamesEachFileTypeNeverJustUnknown)
{
    // The dialog's own type by its filter's name; a type the system knows by
    // its own name; one it does not know by its extension, as a Windows
    // list names it.
    touch(dir.filePath("PP-SXY0001.sxy"));
    touch(dir.filePath("IMG00001.jpg"));
    touch(dir.filePath("notes.qzx"));
    struct Case {
        const char* filter;
        const char* file;
        const char* type;   // nullptr: the system's own name, not "unknown"
    };
    const Case cases[] = {
        {"C-scan files (*.sxy)|*.sxy||", "PP-SXY0001.sxy", "C-scan files"},
        {" (*.jpg)|*.jpg||", "IMG00001.jpg", nullptr},
        {"All files (*.*)|*.*||", "notes.qzx", "QZX File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CFileDialogEx dlg(TRUE, QFileInfo(QString::fromUtf8(c.file)).suffix(), QString(), 0, QString::fromUtf8(c.filter),
                          nullptr);
        dlg.GetOFN().lpstrInitialDir = dir.path();
        QString shown;
        QTimer::singleShot(0, &dlg, [&] {
            auto* list = dlg.FilePane()->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            // The type comes from the list's gatherer a moment after the name.
            EXPECT_TRUE(waitFor([&] {
                const QAbstractItemModel* model = list->model();
                for (int row = 0; model && row < model->rowCount(list->rootIndex()); ++row)
                    if (model->index(row, 0, list->rootIndex()).data().toString() == QString::fromUtf8(c.file)) {
                        shown = model->index(row, 2, list->rootIndex()).data().toString();
                        return !shown.isEmpty();
                    }
                return false;
            }));
            dlg.OnCancel();
        });
        dlg.DoModal();
        if (c.type)
            EXPECT_EQ(shown.toStdString(), c.type);
        else
            EXPECT_FALSE(shown.isEmpty() || shown.contains(QStringLiteral("unknown"), Qt::CaseInsensitive))
                << shown.toStdString();
    }
}

TEST_F(SaveDialog, TouchKeysTypeWithALatchedShiftAndPhysicalKeysLightTheirs)
{
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", nullptr);
    const int result = run(dlg, [&] {
        QLineEdit* edit = dlg.FileNameEdit();
        edit->clear();
        touchKey(dlg, 65);
        touchKey(dlg, 16);
        EXPECT_TRUE(dlg.ShiftLatched());
        EXPECT_EQ(dlg.Button(65)->text(), "A");
        touchKey(dlg, 66);
        EXPECT_TRUE(waitFor([&] { return edit->text() == "aB"; })) << edit->text().toStdString();

        QTest::keyPress(edit, Qt::Key_Q);
        EXPECT_TRUE(dlg.Button(81)->highlight);
        touchKey(dlg, 81);  // held down: the touch is ignored
        QTest::keyRelease(edit, Qt::Key_Q);
        EXPECT_FALSE(dlg.Button(81)->highlight);
        testsupport::pump(std::chrono::milliseconds(50));
        EXPECT_EQ(edit->text(), "aBq");  // the physical stroke only
        touchKey(dlg, CFileDialogEx::IDC_CANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // the latched Shift is up again
    EXPECT_FALSE(ui::SyntheticShiftDown());
}

TEST_F(SaveDialog, LayoutKeyStepsTheLayoutsAndTheCaptionsFollow)
{
    ui::KeyboardLayouts::SetInstalled({QStringLiteral("en"), QStringLiteral("de")});
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", nullptr);
    run(dlg, [&] {
        CSmallButton* layoutKey = dlg.Button(CFileDialogEx::IDC_LAYOUT_KEY);
        EXPECT_TRUE(layoutKey->isVisible());
        EXPECT_EQ(layoutKey->text(), "EN");
        EXPECT_EQ(dlg.Button(186)->text(), ";");
        touchKey(dlg, CFileDialogEx::IDC_LAYOUT_KEY);
        EXPECT_EQ(layoutKey->text(), "DE");
        EXPECT_EQ(dlg.Button(186)->text(), QString::fromUtf8("ü"));
        EXPECT_EQ(dlg.Button(221)->text(), QString::fromUtf8("´"));  // a dead key shows its accent
        touchKey(dlg, 16);
        EXPECT_EQ(dlg.Button(186)->text(), QString::fromUtf8("Ü"));
        touchKey(dlg, 16);
        touchKey(dlg, CFileDialogEx::IDC_LAYOUT_KEY);
        EXPECT_EQ(layoutKey->text(), "EN");
        dlg.OnCancel();
    });
}

TEST_F(SaveDialog, TypedExistingNameAsksAndNoKeepsTheDialog)
{
    CFileDialogEx dlg(FALSE, "doc", "DOC00012.doc", 0, "Word document (*.doc)|*.doc||", nullptr);
    int boxes = 0;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->button(answer)->click();
        }
    });
    poll.start(20);
    const int result = run(dlg, [&] {
        dlg.FileNameEdit()->setText("DOC00001.doc");
        dlg.OnOK();
        EXPECT_TRUE(waitFor([&] { return boxes == 1; }));
        testsupport::pump(std::chrono::milliseconds(100));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.FileNameEdit()->text(), "DOC00001.doc");
        answer = QMessageBox::Yes;
        dlg.OnOK();
    });
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetPathName(), dir.filePath("DOC00001.doc"));
}

// Types `text` into `edit` a character at a time, as a keyboard of any
// layout does (QTest::keyClicks knows ASCII only).
void typeInto(QWidget* edit, const QString& text)
{
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The files the file list marks, as paths.
QStringList markedFiles(CFileDialogEx& dlg)
{
    QStringList paths;
    auto* list = dlg.FilePane()->findChild<QTreeView*>(QStringLiteral("treeView"));
    for (const QModelIndex& row : list->selectionModel()->selectedRows())
        paths.append(row.data(QFileSystemModel::FilePathRole).toString());
    return paths;
}

// Answers every message box that comes up with `answer`, keeping its text.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                texts.append(box->text());
                owners.append(box->parentWidget() ? box->parentWidget()->window() : nullptr);
                QAbstractButton* button = box->button(m_answer);
                if (!button)
                    button = box->buttons().value(0);
                button->click();
            }
        });
        m_poll.start(20);
    }
    void answer(QMessageBox::StandardButton a) { m_answer = a; }
    QStringList texts;
    QList<QWidget*> owners;   // the window each box stood over

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_poll;
};

// A double quote is an ordinary character of a Linux file name: a name
// typed with quotes is the name saved, never the quoted part (the file
// pane alone reads "a" "b" as a list of names), and the file written is
// the one named. Files named like the quoted parts stand in the folder.
TEST_F(SaveDialog, TypedNameIsTheFileSavedQuotesAndAll)
{
    touch(dir.filePath("zz.sab"));
    touch(dir.filePath("q.sab"));
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {
        {"plain", "plain.sab"},
        {"report \"zz\" final.sab", "report \"zz\" final.sab"},
        {"my scan \"q\" x", "my scan \"q\" x.sab"},
        {"\"zz\"", "\"zz\".sab"},
        {"\"zz\".sab", "\"zz\".sab"},
        {"\"zz.sab\"", "\"zz.sab\""},   // it has an extension: none is added
        {"Prüfung „Naht“ \"Ø12\".sab", "Prüfung „Naht“ \"Ø12\".sab"},
        {"Schweißnaht", "Schweißnaht.sab"},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const QString saved = QString::fromUtf8(c.saved);
        SCOPED_TRACE(c.typed);
        BoxAnswerer boxes(QMessageBox::No);
        CFileDialogEx dlg(FALSE, "sab", "SAB00001.sab", 0, "Scan (*.sab)|*.sab||", nullptr);
        const int result = run(dlg, [&] {
            dlg.FileNameEdit()->clear();
            typeInto(dlg.FileNameEdit(), typed);
            EXPECT_EQ(dlg.FileNameEdit()->text().toStdString(), typed.toStdString());
            for (const QString& marked : markedFiles(dlg))
                EXPECT_EQ(marked.toStdString(), dir.filePath(saved).toStdString());
            dlg.OnOK();
        }, QStringLiteral("SAB00001.sab"));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_EQ(result, IDOK);
        if (result != IDOK)
            continue;
        EXPECT_EQ(dlg.GetPathName().toStdString(), dir.filePath(saved).toStdString());
        EXPECT_EQ(dlg.GetFileName().toStdString(), saved.toStdString());
        QString error;
        ASSERT_TRUE(platform::WriteFileAtomically(dlg.GetPathName(), "scan", &error)) << error.toStdString();
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(saved));
        QFile::remove(dlg.GetPathName());
    }
    // The files named like the quoted parts are as they were.
    for (const char* name : {"zz.sab", "q.sab"})
        EXPECT_EQ(QFileInfo(dir.filePath(name)).size(), 0) << name;
}

// A custom prefix with quotes composes a name with them, which the field
// keeps and the save takes, beside a file named like the quoted part.
TEST_F(SaveDialog, ComposedNameWithAQuotedPrefixIsTheFileSaved)
{
    touch(dir.filePath("zz.sab"));
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN"));
        ASSERT_TRUE(key.setString(u"CustomPrefix", QStringLiteral("\"zz\"")));
        ASSERT_TRUE(key.setDWord(u"CustomPrefixOn", 1));
    }
    const QString composed = QStringLiteral("\"zz\"0001.sab");
    BoxAnswerer boxes(QMessageBox::No);
    CFileDialogEx dlg(FALSE, "sab", "SAB00001.sab", 0, "Scan (*.sab)|*.sab||", nullptr);
    const int result = run(dlg, [&] {
        EXPECT_EQ(markedFiles(dlg).join(u'|').toStdString(), std::string());
        testsupport::ConfirmSaveDialog(dlg);
    }, composed);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetPathName().toStdString(), dir.filePath(composed).toStdString());
}

// The replace question names the file the typed name names, and No keeps
// the dialog with that name.
TEST_F(SaveDialog, ReplaceQuestionNamesTheFileWithItsQuotes)
{
    touch(dir.filePath("zz.sab"));
    const QString name = QStringLiteral("report \"zz\" final.sab");
    touch(dir.filePath(name));
    BoxAnswerer boxes(QMessageBox::No);
    CFileDialogEx dlg(FALSE, "sab", "SAB00001.sab", 0, "Scan (*.sab)|*.sab||", nullptr);
    const int result = run(dlg, [&] {
        dlg.FileNameEdit()->clear();
        typeInto(dlg.FileNameEdit(), name);
        dlg.OnOK();
        EXPECT_TRUE(waitFor([&] { return boxes.texts.size() == 1; }));
        testsupport::pump(std::chrono::milliseconds(100));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.FileNameEdit()->text(), name);
        boxes.answer(QMessageBox::Yes);
        dlg.OnOK();
    }, QStringLiteral("SAB00001.sab"));
    ASSERT_EQ(boxes.texts.size(), 2);
    for (const QString& text : boxes.texts)
        EXPECT_EQ(text.toStdString(), LangText(9300).arg(name).toStdString());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.GetPathName().toStdString(), dir.filePath(name).toStdString());
}

// A name that leads to no regular file (a device, through a link or not, a
// named pipe, a socket) is refused with its name and the reason before any
// "replace?", and the dialog stays with the name: a save would have
// replaced the device node itself. (The device is a node in a folder of the
// test's own, never the system's.) A link to a regular file is asked
// about as that file.
TEST_F(SaveDialog, ANameThatIsNoFileIsRefusedWithItsReasonBeforeTheReplaceQuestion)
{
    const QString things = dir.filePath(QStringLiteral("things"));
    ASSERT_TRUE(QDir().mkpath(things));
    QStringList names;
    for (const testsupport::NonRegularName& name : testsupport::MakeNonRegularNames(things, QStringLiteral("sab"))) {
        if (QFileInfo(name.path).isSymLink() || QFileInfo(name.path).isDir())
            continue;   // the link to /dev/null is never a target here; a folder is entered
        const QString own = QFileInfo(name.path).fileName();
        ASSERT_TRUE(QFile::rename(name.path, dir.filePath(own)) || QFile::link(name.path, dir.filePath(own)));
        names << own;
    }
    const QString device = things + QStringLiteral("/null");
    if (testsupport::MakeNullDevice(device)) {
        ASSERT_TRUE(QFile::link(device, dir.filePath(QStringLiteral("null.sab"))));
        names << QStringLiteral("null.sab");
    } else {
        std::cerr << "[   NOTE   ] not root: no device node made, a save onto a link to one not tried\n";
    }
    ASSERT_GE(names.size(), 2);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        BoxAnswerer boxes(QMessageBox::Yes);
        CFileDialogEx dlg(FALSE, "sab", "SAB00001.sab", 0, "Scan (*.sab)|*.sab||", nullptr);
        const int result = run(dlg, [&] {
            dlg.FileNameEdit()->clear();
            typeInto(dlg.FileNameEdit(), name);
            dlg.OnOK();
            EXPECT_TRUE(waitFor([&] { return boxes.texts.size() == 1; }));
            testsupport::pump(std::chrono::milliseconds(100));
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.FileNameEdit()->text(), name);
            dlg.OnCancel();
        }, QStringLiteral("SAB00001.sab"));
        EXPECT_EQ(result, IDCANCEL);
        ASSERT_EQ(boxes.texts.size(), 1);
        const QString reason = platform::SaveTargetRefusal(path);
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(boxes.texts[0].toStdString(), (LangText(9301).arg(name) + u'\n' + reason).toStdString());
    }
    if (names.contains(QStringLiteral("null.sab"))) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    }

    // A link to a regular file: the question, as for the file.
    touch(dir.filePath(QStringLiteral("real.sab")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real.sab")), dir.filePath(QStringLiteral("to real.sab"))));
    BoxAnswerer boxes(QMessageBox::Yes);
    CFileDialogEx dlg(FALSE, "sab", "SAB00001.sab", 0, "Scan (*.sab)|*.sab||", nullptr);
    const int result = run(dlg, [&] {
        dlg.FileNameEdit()->clear();
        typeInto(dlg.FileNameEdit(), QStringLiteral("to real.sab"));
        dlg.OnOK();
    }, QStringLiteral("SAB00001.sab"));
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(boxes.texts.join(u'|').toStdString(), LangText(9300).arg(QStringLiteral("to real.sab")).toStdString());
}

// The open dialog takes a typed name with quotes as the one file it names;
// where no such file is, it says so and stays, though the quoted part names
// one.
TEST_F(SaveDialog, OpenDialogTakesATypedNameWithQuotesAsOneFile)
{
    touch(dir.filePath("zz.sab"));
    const QString name = QStringLiteral("report \"zz\" final.sab");
    touch(dir.filePath(name));
    BoxAnswerer boxes(QMessageBox::Ok);
    CFileDialogEx dlg(TRUE, "sab", QString(), 0, "Scan (*.sab)|*.sab||", nullptr);
    dlg.GetOFN().lpstrInitialDir = dir.path();
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(waitFor([&] { return dlg.isVisible() && dlg.FirstPaintDone(); }));
        dlg.FileNameEdit()->setFocus();
        for (const char* missing : {"\"zz\"", "other \"zz\".sab"}) {
            SCOPED_TRACE(missing);
            const int before = int(boxes.texts.size());
            dlg.FileNameEdit()->setFocus();
            dlg.FileNameEdit()->clear();
            typeInto(dlg.FileNameEdit(), QString::fromUtf8(missing));
            dlg.OnOK();
            EXPECT_TRUE(waitFor([&] { return boxes.texts.size() == before + 1; }, std::chrono::milliseconds(3000)));
            EXPECT_TRUE(boxes.texts.value(before).contains(QString::fromUtf8(missing)))
                << boxes.texts.value(before).toStdString();
            EXPECT_TRUE(dlg.isVisible()) << "another file was taken";
            EXPECT_EQ(dlg.FileNameEdit()->text().toStdString(), std::string(missing));
        }
        dlg.FileNameEdit()->clear();
        typeInto(dlg.FileNameEdit(), name);
        dlg.OnOK();
        if (!waitFor([&] { return !dlg.isVisible(); }, std::chrono::milliseconds(3000)))
            dlg.OnCancel();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName().toStdString(), dir.filePath(name).toStdString());
}

// A file with quotes in its name, touched in the list, is the one name in
// the field and the file taken, in both dialogs, though a file named like
// its quoted part is beside it (the pane's completion would mark that one
// too and write both names into the field).
TEST_F(SaveDialog, FileWithQuotesTouchedInTheListIsTheOneTaken)
{
    touch(dir.filePath("zz.sab"));
    const QString name = QStringLiteral("report \"zz\" final.sab");
    touch(dir.filePath(name));
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "save");
        BoxAnswerer boxes(QMessageBox::Yes);
        CFileDialogEx dlg(open, "sab", open ? QString() : QStringLiteral("SAB00001.sab"), 0, "Scan (*.sab)|*.sab||",
                          nullptr);
        dlg.GetOFN().lpstrInitialDir = dir.path();
        QTimer::singleShot(0, &dlg, [&] {
            auto* list = dlg.FilePane()->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            QModelIndex file;
            EXPECT_TRUE(waitFor([&] {
                const QAbstractItemModel* model = list->model();
                for (int row = 0; dlg.FirstPaintDone() && model && row < model->rowCount(list->rootIndex()); ++row)
                    if (model->index(row, 0, list->rootIndex()).data().toString() == name)
                        file = model->index(row, 0, list->rootIndex());
                return file.isValid() && list->isVisible();
            }));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
            EXPECT_EQ(dlg.FileNameEdit()->text().toStdString(), name.toStdString());
            EXPECT_EQ(markedFiles(dlg).join(u'|').toStdString(), dir.filePath(name).toStdString());
            if (open)
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
            else
                dlg.OnOK();
            if (!waitFor([&] { return !dlg.isVisible(); }, std::chrono::milliseconds(3000)))
                dlg.OnCancel();
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.GetPathName().toStdString(), dir.filePath(name).toStdString());
        EXPECT_EQ(boxes.texts.join(u'|').toStdString(), open ? std::string() : LangText(9300).arg(name).toStdString());
    }
    // A page's open dialog the same.
    BoxAnswerer boxes(QMessageBox::Ok);
    QWidget owner;
    QPointer<TypedNameFileDialog> dialog =
        NewOpenFileDialog(&owner, QStringLiteral("Open"), QStringLiteral("Scan (*.sab)|*.sab||"), "sab", dir.path());
    QTimer::singleShot(0, dialog, [&] {
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(list && edit);
        QModelIndex file;
        EXPECT_TRUE(waitFor([&] {
            const QAbstractItemModel* model = list->model();
            for (int row = 0; model && row < model->rowCount(list->rootIndex()); ++row)
                if (model->index(row, 0, list->rootIndex()).data().toString() == name)
                    file = model->index(row, 0, list->rootIndex());
            return file.isValid() && list->isVisible();
        }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
        EXPECT_EQ(edit->text().toStdString(), name.toStdString());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
        if (!waitFor([&] { return !dialog->isVisible(); }, std::chrono::milliseconds(3000)))
            dialog->reject();
    });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->ChosenPath().toStdString(), dir.filePath(name).toStdString());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    delete dialog;
}

// Names with double quotes, saved by the save dialog, open again when typed
// into every open dialog: the pages' (the live page's, the palette
// editor's, the post-processing page's, each as the page makes it) and the
// C-scan page's open-mode save dialog. The named file opens and nothing
// else, beside files named like the quoted part or not; a name that names
// no file is refused with what was typed and the dialog stays.
TEST_F(SaveDialog, EveryOpenDialogOpensATypedNameWithQuotesAsOneFile)
{
    struct Kind
    {
        const char* what;
        const char* ext;
        const char* filter;
        bool pageDialog;   // made by NewOpenFileDialog, else the open-mode save dialog
    };
    const Kind kinds[] = {
        {"live OPEN", "sab", "B-Scan (*.sab)|*.sab||", true},
        {"palette OPEN", "qclr", "Palettes (*.qclr;*.qcp)|*.qclr; *.qcp|Color tables (*.qctp)|*.qctp||", true},
        {"post-processing OPEN", "sxy", "C-Scan (*.sxy)|*.sxy||", true},
        {"C-scan OPEN", "sxy", "C-Scan (*.sxy)|*.sxy||", false},
    };
    const QString pipe = QStringLiteral("pipe 5\" weld");
    const QString report = QStringLiteral("report \"zz\" final");

    // What one run of an open dialog did: the file it opened (empty when
    // cancelled) and the boxes it showed, with the windows they stood over.
    struct Run
    {
        QString opened;
        QStringList boxes;
        bool ownedByTheDialog = true;
        bool openEnabled = true;
    };
    QWidget owner;
    // Types each name in turn into the dialog's name field and confirms it:
    // Enter, or the Open button (the panel's OPEN on the save dialog).
    auto open = [&](const Kind& kind, const QStringList& typed, bool byButton) {
        Run run;
        BoxAnswerer boxes(QMessageBox::Ok);
        auto drive = [&](QWidget* window, QLineEdit* edit, QPushButton* openButton, const std::function<void()>& press) {
            for (const QString& name : typed) {
                if (!window->isVisible())
                    break;
                edit->setFocus();
                edit->clear();
                typeInto(edit, name);
                EXPECT_EQ(edit->text().toStdString(), name.toStdString());
                if (openButton && name.contains(u'"') && !openButton->isEnabled())
                    run.openEnabled = false;
                if (byButton)
                    press();
                else
                    QTest::keyClick(edit, Qt::Key_Return);
                waitFor([&] { return !window->isVisible() || boxes.texts.size() > run.boxes.size(); },
                        std::chrono::milliseconds(2000));
                run.boxes = boxes.texts;
            }
            for (QWidget* boxOwner : boxes.owners)
                run.ownedByTheDialog = run.ownedByTheDialog && boxOwner == window;
        };
        if (kind.pageDialog) {
            QPointer<TypedNameFileDialog> dialog = NewOpenFileDialog(
                &owner, QStringLiteral("Open"), QString::fromUtf8(kind.filter), QString::fromUtf8(kind.ext), dir.path());
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QPushButton* openButton =
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
            QTimer::singleShot(0, dialog, [&] {
                if (waitFor([&] { return dialog->isVisible() && dialog->isActiveWindow(); }))
                    drive(dialog, edit, openButton, [&] { QTest::mouseClick(openButton, Qt::LeftButton); });
                if (dialog->isVisible())
                    dialog->reject();
            });
            if (dialog->exec() == QDialog::Accepted)
                run.opened = dialog->ChosenPath();
            delete dialog;
        } else {
            CFileDialogEx dlg(TRUE, kind.ext, QString(), 0x80026, kind.filter, &owner);
            dlg.GetOFN().lpstrInitialDir = dir.path();
            QTimer::singleShot(0, &dlg, [&] {
                if (waitFor([&] { return dlg.FirstPaintDone() && dlg.isActiveWindow(); }))
                    drive(&dlg, dlg.FileNameEdit(), nullptr, [&] { touchKey(dlg, CFileDialogEx::IDC_OK); });
                if (dlg.isVisible())
                    dlg.OnCancel();
            });
            if (dlg.DoModal() == IDOK)
                run.opened = dlg.GetPathName();
        }
        return run;
    };

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const QString ext = QString::fromUtf8(kind.ext);
        const QString dot = u'.' + ext;
        // Saved as typed, by the save dialog.
        for (const QString& name : {pipe, report}) {
            if (QFileInfo::exists(dir.filePath(name + dot)))
                continue;
            BoxAnswerer boxes(QMessageBox::No);
            CFileDialogEx save(FALSE, ext, QString(), 0, kind.filter, nullptr);
            save.GetOFN().lpstrInitialDir = dir.path();
            QTimer::singleShot(0, &save, [&] {
                if (waitFor([&] { return save.FirstPaintDone(); })) {
                    save.FileNameEdit()->setFocus();
                    save.FileNameEdit()->clear();
                    typeInto(save.FileNameEdit(), name);
                    save.OnOK();
                }
                if (!waitFor([&] { return !save.isVisible(); }, std::chrono::milliseconds(3000)))
                    save.OnCancel();
            });
            ASSERT_EQ(save.DoModal(), IDOK);
            ASSERT_EQ(save.GetPathName().toStdString(), dir.filePath(name + dot).toStdString());
            QString error;
            ASSERT_TRUE(platform::WriteFileAtomically(save.GetPathName(), "saved", &error)) << error.toStdString();
        }
        for (const bool beside : {false, true}) {
            SCOPED_TRACE(beside ? "zz beside" : "no zz beside");
            const QString zz = dir.filePath(QStringLiteral("zz") + dot);
            if (beside)
                touch(zz);
            else
                QFile::remove(zz);
            struct Case
            {
                QStringList typed;   // all but the last are refused
                QString opened;
                bool byButton;
            };
            const Case cases[] = {
                {{QStringLiteral("\"zz\""), report}, report + dot, false},
                {{pipe}, pipe + dot, false},
                {{pipe + dot}, pipe + dot, true},
                {{QStringLiteral("\"zz\""), report + dot}, report + dot, true},
                // A name without quotes is the dialog's own as ever.
                {{QStringLiteral("zz")}, beside ? QStringLiteral("zz") + dot : QString(), false},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.typed.join(u'|').toStdString() + (c.byButton ? " (Open)" : " (Enter)"));
                const Run run = open(kind, c.typed, c.byButton);
                EXPECT_EQ(run.opened.toStdString(),
                          (c.opened.isEmpty() ? QString() : dir.filePath(c.opened)).toStdString());
                QStringList refusals;
                for (qsizetype i = 0; i + 1 < c.typed.size(); ++i)
                    refusals << NoSuchFileText(dir.filePath(c.typed[i] + dot));
                // A plain name that names no file is Qt's to refuse, as ever.
                if (!c.opened.isEmpty())
                    EXPECT_EQ(run.boxes.join(u'|').toStdString(), refusals.join(u'|').toStdString());
                EXPECT_TRUE(run.ownedByTheDialog) << "a box stood over another window than the dialog";
                EXPECT_TRUE(run.openEnabled) << "the Open button was grey for a typed name";
            }
        }
    }
}

} // namespace
TEST_F(SaveDialog, FolderPathPlacesAndColumnsShowWholeOrCutAtTheirStartInBothDialogs)
{
    // The scans four levels down, files of some size, a place with a long
    // name in the side list.
    const QString places = dir.path() + QStringLiteral("/home-mm");
    const QString deep = places + QStringLiteral("/TARVEN Kelmora/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View");
    const QString archive = dir.path() + QStringLiteral("/scans-2026");
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QDir().mkpath(archive));
    for (const char* name : {"SXY00001.sxy", "SXY00002.sxy", "PP-SXY0001.sxy"}) {
        QFile f(deep + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(847000, 'x')), 847000);
    }
    const QString filter = QStringLiteral("C-scan file (*.sxy)|*.sxy||");

    auto check = [&](QFileDialog* pane) {
        // "Look in": the path whole, or cut at its start with the folder's
        // own name in sight.
        auto* lookIn = pane->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        ASSERT_NE(lookIn, nullptr);
        ASSERT_TRUE(waitFor([&] { return lookIn->currentText().endsWith(QStringLiteral("KRT Scan Top View")); }));
        QStyleOptionComboBox option;
        option.initFrom(lookIn);
        const QRect field = lookIn->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                            lookIn);
        const QRect text = field.adjusted(lookIn->iconSize().width() + 4, 0, 0, 0);
        const QString full = lookIn->currentText();
        const QString shown = QFontMetrics(lookIn->font()).elidedText(full, Qt::ElideLeft, text.width());
        EXPECT_TRUE(shown == full || (shown.startsWith(QChar(0x2026)) && full.endsWith(shown.mid(1))))
            << shown.toStdString();
        EXPECT_GE(shown.size(), 10) << "too little of the path in sight";
        const auto ink = testsupport::InkOf(lookIn->palette().color(QPalette::ButtonText).rgb(), 100);
        EXPECT_LT(testsupport::DrawnTextMismatch(lookIn->grab().toImage(), text, shown, lookIn->font(), ink,
                                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                  0.25)
            << shown.toStdString();

        // The side list: every place's name in sight, or cut at its start.
        auto* sidebar = pane->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(sidebar, nullptr);
        EXPECT_EQ(sidebar->textElideMode(), Qt::ElideLeft);
        QAbstractItemModel* places = sidebar->model();
        ASSERT_GE(places->rowCount(), 2);
        for (int row = 0; row < places->rowCount(); ++row) {
            const QModelIndex place = places->index(row, 0);
            SCOPED_TRACE(place.data().toString().toStdString());
            EXPECT_TRUE(waitFor([&] { return sidebar->sizeHintForIndex(place).width() <= sidebar->viewport()->width(); }))
                << sidebar->sizeHintForIndex(place).width() << " in " << sidebar->viewport()->width();
        }

        // The file list: every column in sight, the names whole (the
        // texts of the other columns fit their room: the test above).
        auto* list = pane->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }));
        QHeaderView* header = list->header();
        const int last = header->logicalIndex(header->count() - 1);
        EXPECT_TRUE(waitFor([&] {
            return header->sectionPosition(last) + header->sectionSize(last) <= list->viewport()->width()
                && header->sectionSize(0) >= static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0);
        })) << header->sectionPosition(last) + header->sectionSize(last) << " in " << list->viewport()->width();
    };

    // The save dialog.
    {
        CFileDialogEx dlg(FALSE, "sxy", "SXY00003.sxy", 0, filter, nullptr);
        dlg.GetOFN().lpstrInitialDir = deep;
        dlg.GetOFN().lpstrTitle = QStringLiteral("TARVEN Kelmora Save");
        dlg.SetStandardPrefix(QStringLiteral("SXY"));
        dlg.FilePane()->setSidebarUrls({QUrl::fromLocalFile(places), QUrl::fromLocalFile(archive)});
        QTimer::singleShot(0, &dlg, [&] {
            EXPECT_TRUE(waitFor([&] { return dlg.FirstPaintDone(); }));
            check(dlg.FilePane());
            dlg.OnCancel();
        });
        dlg.DoModal();
    }
    // An open dialog as the pages run it.
    {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(ConvertFileFilter(filter));
        dialog.setDirectory(deep);
        dialog.setSidebarUrls({QUrl::fromLocalFile(places), QUrl::fromLocalFile(archive)});
        OpenFileDialogHookProc(&dialog);
        dialog.show();
        check(&dialog);
    }
}
