#pragma once

#include "common/SaveNameModel.h"
#include "platform/MessageWindow.h"

#include <QDialog>
#include <QHash>
#include <QString>

class CSmallButton;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;

// The save dialog of every save that asks the operator for a name: a file
// pane (folders, files, the file-name field and the type) with a touch panel
// around it: an on-screen keyboard that types into the file-name field, and
// a naming panel that composes names from a prefix, a running index with an
// optional minimum and a "_West"/"_East" suffix.
//
//     CFileDialogEx dlg(FALSE, "doc", "DOC00001.doc", 0, "Word document (*.doc)|*.doc||", this);
//     dlg.GetOFN().lpstrInitialDir = g_reportFolder;
//     dlg.GetOFN().lpstrTitle = "TARVEN Kelmora " + LangText(124);
//     dlg.SetStandardPrefix("DOC");
//     if (dlg.DoModal() == IDOK) save(dlg.GetPathName());
//
// A save dialog composes names and confirms a name typed by hand that
// exists already with a Yes/No box (composed names are always free). The
// name in the field is the file's name as it stands, double quotes
// included; the default extension is added to a name without a dot. With
// the open flag it is an open dialog: only an existing file is taken, the
// keyboard types into the name field and the naming panel is hidden. The
// flags and the size are not used. One such dialog is open at a time.
class CFileDialogEx : public QDialog, public platform::MessageWindow
{
public:
    // Panel controls.
    static constexpr int IDC_WEST = 24577;
    static constexpr int IDC_EAST = 24578;
    static constexpr int IDC_ORIENTATION_GROUP = 24579;
    static constexpr int IDC_PREFIX_GROUP = 24580;
    static constexpr int IDC_CUSTOM_PREFIX = 24581;
    static constexpr int IDC_PREFIX_FIELD = 24582;
    static constexpr int IDC_ENTER_PREFIX = 24583;
    static constexpr int IDC_OK = 24584;
    static constexpr int IDC_CANCEL = 24585;
    static constexpr int IDC_INDEX_UP = 24592;
    static constexpr int IDC_INDEX_DOWN = 24593;
    static constexpr int IDC_INDEX_LABEL = 24594;
    static constexpr int IDC_MIN_INDEX_CHECK = 24595;
    static constexpr int IDC_MIN_INDEX_FIELD = 24596;
    static constexpr int IDC_MIN_INDEX_KEYPAD = 24597;
    static constexpr int IDC_LAYOUT_KEY = 1051;

    static constexpr int DialogWidth = 631;
    static constexpr int DialogHeight = 581;
    static constexpr UINT VK_F12 = 123;

    // What the caller sets before DoModal(): the folder the dialog opens and
    // its title. The panel's own hook is always the one in use.
    struct OpenFileName
    {
        QString lpstrInitialDir;
        QString lpstrTitle;
    };

    CFileDialogEx(BOOL openFileDialog, const QString& defaultExtension, const QString& proposedName, DWORD flags,
                  const QString& filter, QWidget* parent, DWORD size = 0);
    ~CFileDialogEx() override;

    OpenFileName& GetOFN() { return m_ofn; }
    // The prefix of names composed without the custom prefix.
    void SetStandardPrefix(const QString& prefix);

    // IDOK when the operator confirmed a name, else IDCANCEL.
    int DoModal();
    // After IDOK: the full path and the name with its extension.
    QString GetPathName() const { return m_pathName; }
    QString GetFileName() const;

    // The parts a test or a caller's screenshot looks at.
    QFileDialog* FilePane() const;
    QLineEdit* FileNameEdit() const { return m_nameEdit; }
    CSmallButton* Button(int id) const { return m_buttons.value(id); }
    QCheckBox* MinIndexCheck() const { return m_minCheck; }
    const common::SaveNameModel& Model() const { return m_model; }
    // Whether the panel has been painted and shows its first name.
    bool FirstPaintDone() const { return m_firstPaintDone; }
    bool IsOpenDialog() const { return m_openMode; }
    // Whether the on-screen Shift is latched.
    bool ShiftLatched() const;

    // The panel's commands, as the buttons send them.
    void OnKey(UINT vk);
    void ToggleWest();
    void ToggleEast();
    void StepIndex(bool up);
    void ToggleCustomPrefix();
    void EnterCustomPrefix();
    void OnMinIndexCheck();
    void OnMinIndexEntry();
    void OnNextLayout();
    void OnOK();
    void OnCancel();

    // What a physical key does to the panel (the keyboard hook): lights or
    // clears its on-screen key; an F12 release confirms.
    void OnPhysicalKey(UINT vk, bool keyUp);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void OnDestroy() override;
    void reject() override;

private:
    class Pane;
    friend class Pane;

    void createPanelControls();
    void subclassKeys();
    void layoutPanel();
    void onFolderChange(const QString& folder);
    void onPaneDone(int result);
    void writeName();
    void focusNameAtStart();
    void showLayoutLanguage();
    void updateKeyCaptions();
    void updateToggles();
    void finish(int result);
    void startFirstLook();

    common::SaveNameModel m_model;
    QString m_defaultExtension;
    QString m_filter;
    OpenFileName m_ofn;
    QString m_pathName;

    Pane* m_pane = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QHash<int, CSmallButton*> m_buttons;
    QLineEdit* m_prefixField = nullptr;
    QCheckBox* m_minCheck = nullptr;
    QLabel* m_minField = nullptr;
    bool m_firstLookStarted = false;
    bool m_firstPaintDone = false;
    bool m_running = false;
    bool m_openMode = false;
    bool m_destroyed = false;
    BOOL m_savedKeyHookOff = 0;
};
