#pragma once

#include "platform/WinTypes.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLineEdit;

// Dresses a standard open or save dialog as the pages show it: the Open
// button and the "Files of type" and "File name" labels take the language's
// texts, the dialog is centred on the primary screen (its rectangle kept in
// g_windows.fileDialogRect) and can be moved but not resized (CGlueWnd). The pages
// call it on their QFileDialog just before running it; it makes the dialog
// a non-native one. Returns TRUE.
BOOL OpenFileDialogHookProc(QFileDialog* dialog);

// The file dialog of every open dialog and of the save dialog's pane. Qt
// reads double quotes in the name field as a list of names ("a" "b"): it
// takes the quoted part for the name, and in an open dialog it greys the
// Open button where that part names no file. Here a typed name is one name
// (a quote is an ordinary character of a file name on this system): a
// name with quotes keeps the Open button, and accepting it takes the file
// it names (TypedNamePath), enters the folder it names, or, in an open
// dialog where there is no such file, tells the operator over the dialog,
// which stays. Names without quotes are Qt's.
class TypedNameFileDialog : public QFileDialog
{
public:
    explicit TypedNameFileDialog(QWidget* parent);

    // After the dialog was accepted: the file it was accepted on.
    QString ChosenPath() const;

    // Every way the dialog is confirmed (its Open or Save button, Enter, a
    // double click on a file) comes here.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void keepTypedName(const QString& text);
    void watchAcceptButtons();
    void keepAcceptButton();

    QLineEdit* m_edit = nullptr;
    QString m_typedPath;
};

// A page's open dialog over `owner`: one existing file of the filter's types
// ("Scan files (*.sab)|*.sab||") in `folder`, the default extension added
// to a name typed without a dot, dressed by OpenFileDialogHookProc. The
// caller runs it, reads ChosenPath() once it was accepted, and deletes it.
TypedNameFileDialog* NewOpenFileDialog(QWidget* owner, const QString& title, const QString& filter,
                                       const QString& defaultSuffix, const QString& folder);

// The file a name typed into a file dialog names as one name (double
// quotes and all) in the dialog's folder, with the default extension added
// as the dialog adds it: to a name without a dot.
QString TypedNamePath(const QFileDialog& dialog, const QString& typed);
// What the operator is told when a typed name names no file: the file
// dialog's own words.
QString NoSuchFileText(const QString& path);

// Keeps the texts of a non-native file dialog whole in the width it has,
// or cut at their start so that their end stays in sight: the file list's
// name column is as wide as its names, the size, type and date columns
// share the rest and draw their texts (and the header its labels)
// condensed or smaller where the rest is less than their width
// (FileColumnWidths, ui::FitFont), the date from day to minute; a dialog
// of one file type leaves the type column out where even that is too
// little. The file type's list draws its text so where it is too long for
// it; "Look in" cuts a long folder path at its start; the side list of
// places is as wide as its names (up to a third of the room it shares
// with the file list) and cuts a longer one at its start.
// OpenFileDialogHookProc and the save dialog call it.
void FitFileDialogTexts(QFileDialog* dialog);

// Names the types in the file list of a non-native dialog by its name
// filters: a file of one of the dialog's types by the filter's name, others
// by the system's name or, where the system has none, by the extension
// ("SXY File"). Called once the name filters are set; OpenFileDialogHookProc
// and the save dialog do.
void NameFileTypes(QFileDialog* dialog);

// The widths of a file list's columns in `available` pixels, from the
// widths their texts want and the least they can be drawn in (condensed;
// the name column first). The names come first: while they and the other
// columns fit, the name column takes what the others leave; otherwise the
// others shrink in proportion, none below its least, and the name column
// keeps its width (the list then scrolls sideways when even that does not
// fit).
std::vector<int> FileColumnWidths(int available, const std::vector<int>& wanted, const std::vector<int>& least);

// Converts a filter of the form "Scan files (*.bsc)|*.bsc|All files|*.*||"
// into QFileDialog name filters ("Scan files (*.bsc)", "All files (*.*)").
QStringList ConvertFileFilter(const QString& filter);
