#pragma once

#include "platform/WinTypes.h"

#include <QString>

namespace platform {
class RegistryStore;
}

namespace common {

// The naming state of the save dialog, without any widget: the name in the
// dialog's file-name field, the prefixes it is composed from, the running
// index with its optional minimum and the "_West"/"_East" suffix toggles.
// The dialog keeps the field and this model in step: it hands every typed
// text to SetName() and writes Name() back after each operation.
//
// Names are composed in Folder() as the first free numbered name (a file or
// folder of that name counts as taken), counting from the minimum index when
// it is in use, else from 1.
class SaveNameModel
{
public:
    static constexpr int MinIndexLimit = 2147483647;

    SaveNameModel(const QString& defaultExtension, const QString& proposedName);

    // The prefix used whenever a name is composed without the custom prefix.
    void SetStandardPrefix(const QString& prefix) { m_standardPrefix = prefix; }
    const QString& StandardPrefix() const { return m_standardPrefix; }

    // The proposed name up to its first "0" (all of it when it has none).
    static QString InitialPrefixOf(const QString& proposedName);

    // The first free name with that prefix in the current folder, without
    // the folder. Folder separators in the prefix are left out, so a
    // composed name always stays in the folder.
    QString Compose(const QString& prefix) const;

    // The settings under "Software\TARVEN": read when the key can be opened
    // for reading, stored when it can be opened for writing; the key is
    // never created.
    void LoadNameSettings(platform::RegistryStore& store);
    void SaveNameSettings(platform::RegistryStore& store) const;

    // The dialog has opened a folder (also once while it opens).
    void OnFolderChange(const QString& folder);
    // The first paint of the panel: the name the operator sees first.
    void OnFirstPaint();

    void RecomposeName();
    void ToggleCustomPrefix();
    // The prefix entered with the prefix entry button (the custom prefix is
    // not switched on by it).
    void EnterCustomPrefix(const QString& prefix);
    void SetUseMinIndex(bool on);
    // A value from the keypad, rounded half away from zero and kept within
    // 0..MinIndexLimit.
    void SetMinIndex(double value);
    void ToggleWest();
    void ToggleEast();
    void StepIndex(bool up);

    // An on-screen key other than Shift typed into the field: textBefore is
    // the field's text before the stroke and selectionEnd the end of its
    // selection. Keeps the extension length and the toggles in step with
    // where the stroke falls.
    void OnKey(UINT vk, const QString& textBefore, int selectionEnd);

    void SetName(const QString& name) { m_name = name; }
    const QString& Name() const { return m_name; }
    const QString& Folder() const { return m_folder; }

    const QString& InitialPrefix() const { return m_initialPrefix; }
    const QString& CurrentPrefix() const { return m_currentPrefix; }
    const QString& CustomPrefixText() const { return m_customPrefixText; }
    // The prefix the name in the field was last composed with (the custom
    // prefix while that is on): what the prefix field shows. Before the
    // first composing, the proposed name's.
    const QString& ShownPrefix() const { return m_shownPrefix; }
    bool CustomPrefixOn() const { return m_customPrefixOn; }
    bool UseMinIndex() const { return m_useMinIndex; }
    int MinIndex() const { return m_minIndex; }
    QString MinIndexText() const { return QString::number(m_minIndex); }
    bool West() const { return m_west; }
    bool East() const { return m_east; }
    int ExtensionLength() const { return m_extLength; }

private:
    int startIndex() const { return m_useMinIndex ? m_minIndex : 1; }
    // The name := the first free name with that prefix; the prefix is shown.
    void composeName(const QString& prefix);
    // Name without its extension part and the extension part.
    void splitExtension(const QString& name, QString& base, QString& ext) const;
    // The suffix the toggles stand for ("_West", "_East" or none).
    QString activeSuffix() const;
    void toggleSuffix(bool& flag, const QString& suffix);

    QString m_defaultExtension;
    QString m_proposedName;
    QString m_standardPrefix;
    QString m_initialPrefix;
    QString m_currentPrefix;
    QString m_customPrefixText;
    // The custom prefix came from the settings or from the operator (a
    // prefix only taken over from the proposed name is not stored).
    bool m_customPrefixChosen = false;
    QString m_shownPrefix;
    QString m_name;
    QString m_folder;
    bool m_customPrefixOn = false;
    bool m_useMinIndex = false;
    int m_minIndex = 1;
    int m_extLength = 0;
    bool m_west = false;
    bool m_east = false;
    bool m_firstFolderChange = true;
    bool m_firstPaint = true;
};

// Steps a run of decimal digits as text by one, keeping its width ("0009"
// up -> "0010", "9999" up -> "10000", "0000" down stays); any length, never
// overflowing. An empty run is taken as "0000".
QString StepDigits(const QString& digits, bool up);

} // namespace common
